// The built-in test signals, made here (no recordings): stereo, at the
// context's sample rate, from a seeded generator so that each is the same
// every time.

export type SignalName = 'drums' | 'sweep' | 'speech';

export const kSignalTitles: Record<SignalName, string> = {
  drums: 'Drum-like bursts',
  sweep: 'Sine sweep 20 Hz to 20 kHz',
  speech: 'Speech-like noise',
};

// 32-bit linear congruential generator, uniform in [-1, 1).
class Noise {
  private state: number;
  constructor(seed: number) {
    this.state = seed >>> 0;
  }
  next(): number {
    this.state = (Math.imul(this.state, 1664525) + 1013904223) >>> 0;
    return (this.state | 0) / 2147483648;
  }
}

export function makeSignal(name: SignalName, sampleRate: number, seconds = 8): Float32Array[] {
  const n = Math.round(seconds * sampleRate);
  const left = new Float32Array(n);
  const right = new Float32Array(n);
  if (name === 'drums') drums(left, right, sampleRate);
  if (name === 'sweep') sweep(left, right, sampleRate);
  if (name === 'speech') speech(left, right, sampleRate);
  return [left, right];
}

// Kick, snare and hat hits on a 120 bpm grid with accents, each a decaying
// tone or noise burst.
function drums(left: Float32Array, right: Float32Array, rate: number): void {
  const noise = new Noise(7);
  const beat = Math.round(rate * 0.25); // eighths at 120 bpm
  for (let start = 0, step = 0; start < left.length; start += beat, ++step) {
    const kick = step % 4 === 0;
    const snare = step % 8 === 4;
    const accent = step % 16 === 0 ? 1 : 0.7;
    const length = Math.min(beat, left.length - start);
    for (let i = 0; i < length; ++i) {
      const t = i / rate;
      let l = 0;
      let r = 0;
      if (kick) {
        const f = 50 + 100 * Math.exp(-t * 30);
        const k = 0.9 * accent * Math.exp(-t * 9) * Math.sin(2 * Math.PI * f * t);
        l += k;
        r += k;
      }
      if (snare) {
        const s = 0.5 * Math.exp(-t * 18);
        l += s * noise.next() + 0.2 * Math.exp(-t * 25) * Math.sin(2 * Math.PI * 190 * t);
        r += s * noise.next() + 0.2 * Math.exp(-t * 25) * Math.sin(2 * Math.PI * 190 * t);
      }
      const h = 0.12 * Math.exp(-t * 60);
      l += h * noise.next();
      r += 0.8 * h * noise.next();
      // About -3 dBFS at the loudest hits.
      left[start + i] = 0.55 * l;
      right[start + i] = 0.55 * r;
    }
  }
}

// Logarithmic sweep over the whole length at -6 dBFS, right a little lower.
function sweep(left: Float32Array, right: Float32Array, rate: number): void {
  const seconds = left.length / rate;
  const k = Math.log(20000 / 20);
  for (let i = 0; i < left.length; ++i) {
    const t = i / rate;
    const phase = ((2 * Math.PI * 20 * seconds) / k) * (Math.exp((k * t) / seconds) - 1);
    left[i] = 0.5 * Math.sin(phase);
    right[i] = 0.45 * Math.sin(phase);
  }
}

// Noise shaped by moving formant-like resonances, in syllables of varying
// loudness with pauses between words.
function speech(left: Float32Array, right: Float32Array, rate: number): void {
  const noise = new Noise(11);
  const formants = [
    [700, 1200],
    [300, 2300],
    [500, 900],
    [400, 1900],
  ];
  const states = [
    [0, 0],
    [0, 0],
  ];
  const syllable = Math.round(rate * 0.18);
  for (let i = 0; i < left.length; ++i) {
    const s = Math.floor(i / syllable);
    const inWord = s % 7 !== 6;
    const pos = (i % syllable) / syllable;
    const envelope = inWord ? Math.sin(Math.PI * pos) ** 2 * (0.4 + 0.6 * ((s * 37) % 5) / 4) : 0;
    const [f1, f2] = formants[s % formants.length];
    let y = 0;
    for (let b = 0; b < 2; ++b) {
      // Two-pole resonator around the formant.
      const f = b === 0 ? f1 : f2;
      const radius = 0.995;
      const c = 2 * radius * Math.cos((2 * Math.PI * f) / rate);
      const x = noise.next();
      const out = x + c * states[b][0] - radius * radius * states[b][1];
      states[b][1] = states[b][0];
      states[b][0] = out;
      y += out * (b === 0 ? 0.02 : 0.012);
    }
    left[i] = envelope * y;
    right[i] = 0.9 * envelope * y;
  }
}
