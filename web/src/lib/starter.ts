// A starting catalogue for an empty database: common exercises of a German
// gym over all nine muscle groups, each with the step its weights come in
// (barbells 2,5 kg, dumbbells 2 kg, cable stacks 1,25 kg, machines 5 kg).
import type { CreateExerciseRequest, MuscleGroup } from '../api/types';

type Row = [name: string, group: MuscleGroup, stepKg: number, description?: string];

const ROWS: Row[] = [
  ['Bankdrücken', 'brust', 2.5, 'Langhantel, flache Bank'],
  ['Schrägbankdrücken', 'brust', 2.5, 'Langhantel, Bank auf 30 Grad'],
  ['Kurzhantel-Bankdrücken', 'brust', 2],
  ['Butterfly', 'brust', 2.5, 'Maschine'],
  ['Dips', 'brust', 1.25, 'Barren, Zusatzgewicht'],
  ['Klimmzüge', 'ruecken', 1.25, 'Zusatzgewicht am Gürtel'],
  ['Latziehen', 'ruecken', 2.5],
  ['Langhantelrudern', 'ruecken', 2.5],
  ['Rudern am Kabel', 'ruecken', 2.5, 'enger Griff'],
  ['Einarmiges Kurzhantelrudern', 'ruecken', 2],
  ['Kreuzheben', 'ruecken', 5, 'konventionell'],
  ['Schulterdrücken', 'schultern', 2.5, 'Langhantel, stehend'],
  ['Kurzhantel-Schulterdrücken', 'schultern', 2, 'sitzend'],
  ['Seitheben', 'schultern', 1],
  ['Face Pulls', 'schultern', 1.25, 'Seil am Kabelzug'],
  ['Reverse Butterfly', 'schultern', 2.5, 'Maschine'],
  ['Langhantel-Curls', 'bizeps', 2.5],
  ['Kurzhantel-Curls', 'bizeps', 1, 'abwechselnd'],
  ['Hammer-Curls', 'bizeps', 1],
  ['Scott-Curls', 'bizeps', 2.5, 'SZ-Stange'],
  ['Trizepsdrücken am Kabel', 'trizeps', 1.25, 'Seil'],
  ['French Press', 'trizeps', 2.5, 'SZ-Stange'],
  ['Enges Bankdrücken', 'trizeps', 2.5],
  ['Überkopf-Trizepsstrecken', 'trizeps', 2, 'Kurzhantel'],
  ['Kniebeugen', 'beine', 2.5, 'Langhantel'],
  ['Beinpresse', 'beine', 5],
  ['Rumänisches Kreuzheben', 'beine', 2.5],
  ['Ausfallschritte', 'beine', 2, 'Kurzhanteln'],
  ['Beinstrecker', 'beine', 2.5, 'Maschine'],
  ['Beinbeuger', 'beine', 2.5, 'Maschine, liegend'],
  ['Wadenheben', 'beine', 5, 'stehend'],
  ['Hip Thrust', 'beine', 2.5, 'Langhantel'],
  ['Crunches', 'bauch', 1.25],
  ['Beinheben hängend', 'bauch', 1],
  ['Kabel-Crunches', 'bauch', 1.25, 'kniend'],
  ['Plank', 'bauch', 1, 'Wiederholungen als Sekunden'],
  ['Kreuzheben mit Trap-Bar', 'ganzkoerper', 5],
  ['Umsetzen', 'ganzkoerper', 2.5, 'Power Clean'],
  ['Kettlebell-Swings', 'ganzkoerper', 4],
  ['Farmer’s Walk', 'ganzkoerper', 2, 'Wiederholungen als Meter'],
  ['Rudergerät', 'sonstiges', 1, 'Wiederholungen als Minuten'],
];

export const STARTER: readonly CreateExerciseRequest[] = ROWS.map(([name, muscle_group, weight_step_kg, d]) => ({
  name,
  muscle_group,
  weight_step_kg,
  description: d ?? '',
}));
