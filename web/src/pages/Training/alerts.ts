// The end of a rest, told every way the browser allows: a short tone (Web
// Audio, no sound file), vibration, and a notification where the lifter
// allowed them. And the screen kept on during a session (Wake Lock).

let audio: AudioContext | null = null;

/** Browsers start audio only after a tap: called from the tap that logs a set. */
export function primeAudio(): void {
  try {
    const Ctor =
      window.AudioContext ?? (window as unknown as { webkitAudioContext?: typeof AudioContext }).webkitAudioContext;
    if (!Ctor) return;
    audio ??= new Ctor();
    if (audio.state === 'suspended') void audio.resume();
  } catch {
    audio = null;
  }
}

function beep(): void {
  if (!audio) return;
  const t0 = audio.currentTime;
  for (const start of [0, 0.3]) {
    const osc = audio.createOscillator();
    const gain = audio.createGain();
    osc.type = 'sine';
    osc.frequency.value = 880;
    gain.gain.setValueAtTime(0.0001, t0 + start);
    gain.gain.exponentialRampToValueAtTime(0.4, t0 + start + 0.02);
    gain.gain.exponentialRampToValueAtTime(0.0001, t0 + start + 0.2);
    osc.connect(gain).connect(audio.destination);
    osc.start(t0 + start);
    osc.stop(t0 + start + 0.22);
  }
}

export function canAskForNotifications(): boolean {
  return typeof Notification !== 'undefined' && Notification.permission === 'default';
}

export async function askForNotifications(): Promise<void> {
  if (typeof Notification === 'undefined') return;
  await Notification.requestPermission();
}

async function notify(text: string): Promise<void> {
  if (typeof Notification === 'undefined' || Notification.permission !== 'granted') return;
  if (document.visibilityState === 'visible') return;
  try {
    const reg = await navigator.serviceWorker?.getRegistration();
    if (reg) await reg.showNotification('Ferlavo', { body: text, tag: 'rest' });
    else new Notification('Ferlavo', { body: text, tag: 'rest' });
  } catch {
    // a refused notification leaves the tone and the vibration
  }
}

export function restOver(): void {
  beep();
  navigator.vibrate?.([200, 100, 200]);
  void notify('Pause vorbei: nächster Satz');
}

type Sentinel = { release: () => Promise<void> };

/** Keeps the screen on while mounted; the lock is lost when the tab hides, so it is taken again on return. */
export function holdWakeLock(): () => void {
  const wl = (navigator as unknown as { wakeLock?: { request: (t: 'screen') => Promise<Sentinel> } }).wakeLock;
  if (!wl) return () => undefined;
  let sentinel: Sentinel | null = null;
  let live = true;
  const take = () => {
    if (!live || document.visibilityState !== 'visible') return;
    wl.request('screen').then(
      (s) => {
        if (live) sentinel = s;
        else void s.release();
      },
      () => undefined,
    );
  };
  take();
  document.addEventListener('visibilitychange', take);
  return () => {
    live = false;
    document.removeEventListener('visibilitychange', take);
    void sentinel?.release().catch(() => undefined);
  };
}
