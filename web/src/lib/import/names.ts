// The exercise names Strong, Hevy and FitNotes give their common exercises, each to the
// starter catalogue's German exercise it is. An imported name found here is logged under
// the German one, with its muscle group and weight step, unless the lifter chooses otherwise.
import { STARTER } from '../starter';
import { nameKey } from './name-key';

// One line an exercise: the German name, " = ", then the app names with " | " between them;
// a line that starts with "|" goes on with the one above.
const TABLE_TEXT = `
Bankdrücken = Bench Press (Barbell) | Bench Press | Flat Barbell Bench Press | Barbell Bench Press
Schrägbankdrücken = Incline Bench Press (Barbell) | Incline Barbell Bench Press | Incline Bench Press
Kurzhantel-Bankdrücken = Bench Press (Dumbbell) | Flat Dumbbell Bench Press | Dumbbell Bench Press
Kurzhantel-Schrägbankdrücken = Incline Bench Press (Dumbbell) | Incline Dumbbell Bench Press | Incline Dumbbell Press
Kurzhantel-Fliegende = Chest Fly (Dumbbell) | Flat Dumbbell Fly | Dumbbell Fly
Kabelzug-Fliegende = Cable Crossover | Cable Fly Crossovers | Chest Fly (Cable) | Cable Fly
Butterfly = Chest Fly (Machine) | Butterfly (Pec Deck) | Pec Deck (Machine) | Seated Machine Fly | Pec Deck
Brustpresse = Chest Press (Machine) | Machine Chest Press
Dips = Chest Dip | Triceps Dip | Dip | Parallel Bar Triceps Dip | Chest Dip (Weighted) | Triceps Dip (Weighted)
Liegestütze = Push Up | Push Ups | Push-Up
Klimmzüge = Pull Up | Pull Ups | Pull-Up | Pull Up (Weighted) | Pull Up (Assisted)
Klimmzüge im Untergriff = Chin Up | Chin Ups | Chin-Up | Chin Up (Weighted)
Latziehen = Lat Pulldown (Cable) | Lat Pulldown | Lat Pulldown (Machine) | Wide Grip Lat Pulldown
Langhantelrudern = Bent Over Row (Barbell) | Barbell Row | Bent Over Row | Pendlay Row (Barbell)
Rudern am Kabel = Seated Row (Cable) | Seated Cable Row - V Grip (Cable) | Seated Cable Row | Seated Row (Machine)
Einarmiges Kurzhantelrudern = Dumbbell Row | One-Arm Dumbbell Row | Bent Over One Arm Row (Dumbbell)
  | Dumbbell Row (Single Arm)
T-Bar-Rudern = T Bar Row | T-Bar Row
Kreuzheben = Deadlift (Barbell) | Deadlift | Barbell Deadlift
Sumo-Kreuzheben = Sumo Deadlift (Barbell) | Sumo Deadlift
Kreuzheben mit Trap-Bar = Trap Bar Deadlift | Deadlift (Trap Bar) | Hex Bar Deadlift
Rückenstrecker = Back Extension | Back Extension (Hyperextension) | Hyperextension
Shrugs = Shrug (Dumbbell) | Shrug (Barbell) | Dumbbell Shrug | Barbell Shrug
Schulterdrücken = Overhead Press (Barbell) | Overhead Press | Strict Military Press (Barbell) | Military Press
  | Standing Military Press | Shoulder Press (Standing)
Kurzhantel-Schulterdrücken = Shoulder Press (Dumbbell) | Seated Dumbbell Press | Overhead Press (Dumbbell)
  | Seated Shoulder Press (Dumbbell)
Schulterpresse = Shoulder Press (Machine) | Machine Shoulder Press | Seated Shoulder Press (Machine)
Arnold Press = Arnold Press (Dumbbell) | Arnold Dumbbell Press | Arnold Press
Seitheben = Lateral Raise (Dumbbell) | Lateral Dumbbell Raise | Lateral Raise | Lateral Raise (Cable)
  | Lateral Raise (Machine)
Frontheben = Front Raise (Dumbbell) | Front Dumbbell Raise | Front Raise
Aufrechtes Rudern = Upright Row (Barbell) | Upright Row | Upright Barbell Row
Face Pulls = Face Pull (Cable) | Face Pull | Face Pulls
Reverse Butterfly = Reverse Fly (Machine) | Rear Delt Reverse Fly (Machine) | Reverse Machine Fly
  | Reverse Fly (Dumbbell) | Rear Delt Fly
Langhantel-Curls = Bicep Curl (Barbell) | Barbell Curl | Biceps Curl (Barbell) | EZ Bar Biceps Curl
  | Bicep Curl (EZ Bar)
Kurzhantel-Curls = Bicep Curl (Dumbbell) | Dumbbell Curl | Biceps Curl (Dumbbell) | Alternating Dumbbell Curl
Hammer-Curls = Hammer Curl (Dumbbell) | Hammer Curl | Dumbbell Hammer Curl | Hammer Curl (Cable)
Scott-Curls = Preacher Curl (Barbell) | EZ-Bar Preacher Curl | Preacher Curl (Machine) | Preacher Curl (Dumbbell)
  | Preacher Curl
Kabel-Curls = Bicep Curl (Cable) | Cable Curl | Biceps Curl (Cable)
Konzentrationscurls = Concentration Curl (Dumbbell) | Concentration Curl | Seated Concentration Curl
Trizepsdrücken am Kabel = Triceps Pushdown (Cable - Straight Bar) | Triceps Pushdown | Triceps Rope Pushdown
  | Rope Push Down | Triceps Pushdown (Cable) | V-Bar Push Down
French Press = Skullcrusher (Barbell) | Skullcrusher (Dumbbell) | EZ-Bar Skullcrusher
  | Lying Triceps Extension (Barbell) | Lying Triceps Extension | Skull Crusher
Enges Bankdrücken = Close Grip Bench Press (Barbell) | Bench Press - Close Grip (Barbell)
  | Close Grip Barbell Bench Press | Close Grip Bench Press
Überkopf-Trizepsstrecken = Triceps Extension (Dumbbell) | Overhead Triceps Extension (Dumbbell)
  | Triceps Extension (Cable) | Overhead Triceps Extension (Cable) | Seated Dumbbell Triceps Extension
Trizeps-Kickbacks = Triceps Kickback (Dumbbell) | Dumbbell Triceps Kickback | Triceps Kickback
Kniebeugen = Squat (Barbell) | Barbell Squat | Back Squat | Squat | Back Squat (Barbell) | Full Squat
Frontkniebeugen = Front Squat (Barbell) | Barbell Front Squat | Front Squat
Goblet Squats = Goblet Squat (Kettlebell) | Goblet Squat (Dumbbell) | Goblet Squat
Bulgarische Kniebeugen = Bulgarian Split Squat | Bulgarian Split Squat (Dumbbell) | Split Squat (Dumbbell)
Hackenschmidt-Kniebeugen = Hack Squat | Hack Squat (Machine) | Machine Hack Squat
Beinpresse = Leg Press | Leg Press (Machine) | Horizontal Leg Press
Rumänisches Kreuzheben = Romanian Deadlift (Barbell) | Romanian Deadlift | Romanian Deadlift (Dumbbell)
  | Stiff Leg Deadlift (Barbell) | Stiff-Legged Deadlift
Ausfallschritte = Lunge (Dumbbell) | Dumbbell Lunge | Lunge (Barbell) | Barbell Lunge | Walking Lunge (Dumbbell)
  | Lunge
Beinstrecker = Leg Extension (Machine) | Leg Extension Machine | Leg Extension
Beinbeuger = Lying Leg Curl (Machine) | Lying Leg Curl Machine | Leg Curl | Leg Curl (Machine)
Beinbeuger sitzend = Seated Leg Curl (Machine) | Seated Leg Curl Machine | Seated Leg Curl
Wadenheben = Standing Calf Raise (Machine) | Standing Calf Raise Machine | Calf Raise (Standing) | Standing Calf Raise
  | Calf Raise
Wadenheben sitzend = Seated Calf Raise (Machine) | Seated Calf Raise Machine | Seated Calf Raise
Hip Thrust = Hip Thrust (Barbell) | Barbell Hip Thrust | Hip Thrust | Glute Bridge (Barbell)
Abduktoren = Hip Abductor (Machine) | Hip Abduction (Machine) | Hip Abductor
Adduktoren = Hip Adductor (Machine) | Hip Adduction (Machine) | Hip Adductor
Good Mornings = Good Morning (Barbell) | Good Morning | Barbell Good Morning
Crunches = Crunch | Crunches | Crunch (Machine) | Weighted Crunch
Beinheben hängend = Hanging Leg Raise | Hanging Knee Raise | Knee Raise (Captain’s Chair)
Kabel-Crunches = Cable Crunch | Kneeling Cable Crunch | Crunch (Cable)
Plank = Plank | Front Plank
Russian Twists = Russian Twist | Russian Twist (Weighted)
Ab-Roller = Ab Wheel | Ab Wheel Rollout | Ab Roller
Umsetzen = Power Clean | Clean (Barbell) | Hang Clean (Barbell) | Power Clean (Barbell)
Kettlebell-Swings = Kettlebell Swing | Kettlebell Swings | Russian Kettlebell Swing
Farmer’s Walk = Farmers Walk | Farmer's Walk | Farmer’s Walk | Farmer Carry
Rudergerät = Rowing (Machine) | Rowing Machine | Rowing | Rower
Laufband = Running (Treadmill) | Treadmill | Running | Walking (Treadmill)
Fahrradergometer = Cycling (Indoor) | Stationary Bike | Cycling | Spinning | Bike (Stationary)
`;

const TABLE: [german: string, appNames: string[]][] = TABLE_TEXT.replace(/\n *\| /g, ' | ')
  .trim()
  .split('\n')
  .map((line) => {
    const [german, appNames] = line.split(' = ') as [string, string];
    return [german, appNames.split(' | ')];
  });

const STARTER_BY_KEY = new Map(STARTER.map((e) => [nameKey(e.name), e]));

const BY_APP_NAME = new Map<string, string>();
for (const [german, names] of TABLE) {
  for (const n of names) BY_APP_NAME.set(nameKey(n), german);
}

/** How many app names the table knows. */
export const APP_NAME_COUNT = BY_APP_NAME.size;

/** The starter catalogue's exercise a file's name stands for; undefined when none. */
export function starterFor(name: string) {
  const key = nameKey(name);
  return STARTER_BY_KEY.get(key) ?? STARTER_BY_KEY.get(nameKey(BY_APP_NAME.get(key) ?? ''));
}

// The weight step of an exercise the table does not know, from the equipment its name
// gives ("Curl (Dumbbell)", "Flat Dumbbell Fly"), as the starter catalogue steps them.
const EQUIPMENT_STEPS: [RegExp, number][] = [
  [/\b(dumbbells?)\b/i, 2],
  [/\b(cable|band)\b/i, 1.25],
  [/\b(kettlebells?)\b/i, 4],
  [/\b(machine|lever|plate loaded|sled)\b/i, 5],
  [/\b(weighted|assisted|bodyweight)\b/i, 1.25],
];

/** The step for a new exercise of this name: by its equipment, else 2,5 kg (a barbell's). */
export function stepFromName(name: string): number {
  return EQUIPMENT_STEPS.find(([re]) => re.test(name))?.[1] ?? 2.5;
}

/** The table itself, for the check that every German name is in the starter catalogue. */
export const NAME_TABLE: readonly (readonly [string, readonly string[]])[] = TABLE;
