DROP TABLE IF EXISTS set_exercises;
DROP TABLE IF EXISTS training_sets;
