// The cross-binary sessions on the WebAssembly engine under Node: each
// session (a sample rate and parameter values, those of the plug-in suite's
// fingerprint) renders a test signal through skarnel.wasm and through the
// native plug-in (skarnel render --warm-up 0 --no-dither --bit-depth 32f, in
// blocks of 512), and the two must agree bit for bit. And the bypass, the
// plug-ins' fade.
//   node sessions_test.mjs --wasm build/release/wasm/skarnel.wasm --skarnel build/release/cli/skarnel
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  if (at < 0 || at + 1 >= args.length) throw new Error(`${name} is missing`);
  return path.resolve(args[at + 1]);
};
const wasm = option('--wasm');
const skarnel = option('--skarnel');

const module = new WebAssembly.Module(fs.readFileSync(wasm));
function engine() {
  const instance = new WebAssembly.Instance(module, {
    wasi_snapshot_preview1: { proc_exit: (code) => { throw new Error(`exit ${code}`); } },
  });
  const x = instance.exports;
  x._initialize();
  return x;
}

const working = [0.3, 0.2, 0.7, 0.1, 0.6, 0.8, 0.2, 0.4, 0.7, 0.8, 0.5, 0.25, 0.0];
const sessions = [
  { name: 'defaults', rate: 44100, values: {} },
  { name: 'working', rate: 44100, values: Object.fromEntries(working.map((v, i) => [i, v])) },
  { name: 'linked-atan', rate: 44100, values: { 4: 0.55, 10: 1.0, 12: 1.0, 9: 0.1 } },
  { name: 'sinus-96k', rate: 96000, values: { 4: 0.5, 0: 0.9, 1: 0.0, 10: 0.3 } },
  { name: 'wrap-22k', rate: 22050, values: { 4: 0.4, 3: 1.0, 10: 0.45, 8: 1.0 } },
];

// Noise bursts over a low tone, then silence; left and right different.
function signal(rate) {
  const n = rate;
  const channels = [new Float32Array(n), new Float32Array(n)];
  let state = 99;
  const noise = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return (state | 0) / 2147483648;
  };
  for (let i = 0; i < n; ++i) {
    const t = i / rate;
    const on = t < 0.7 ? 1 : 0;
    const burst = t % 0.2 < 0.05 ? 0.8 : 0.1;
    channels[0][i] = on * (burst * noise() + 0.3 * Math.sin(2 * Math.PI * 97 * t));
    channels[1][i] = on * (0.9 * burst * noise() + 0.2 * Math.sin(2 * Math.PI * 151 * t));
  }
  return channels;
}

function wav(channels, rate) {
  const frames = channels[0].length;
  const b = Buffer.alloc(44 + frames * 8);
  b.write('RIFF', 0);
  b.writeUInt32LE(36 + frames * 8, 4);
  b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16);
  b.writeUInt16LE(3, 20);
  b.writeUInt16LE(2, 22);
  b.writeUInt32LE(rate, 24);
  b.writeUInt32LE(rate * 8, 28);
  b.writeUInt16LE(8, 32);
  b.writeUInt16LE(32, 34);
  b.write('data', 36);
  b.writeUInt32LE(frames * 8, 40);
  for (let f = 0; f < frames; ++f) {
    b.writeFloatLE(channels[0][f], 44 + 8 * f);
    b.writeFloatLE(channels[1][f], 48 + 8 * f);
  }
  return b;
}

function dataChunk(file) {
  const b = fs.readFileSync(file);
  for (let at = 12; at + 8 <= b.length; ) {
    const size = b.readUInt32LE(at + 4);
    if (b.toString('latin1', at, at + 4) === 'data') return b.subarray(at + 8, at + 8 + size);
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// The page's bypass is the plug-ins' (skarnel::Bypass): switched on, the
// output fades to the input over 10 ms (441 frames at 44100 Hz), frame k of
// the fade wet (1 - g) + dry g in double rounded to float with g = k / 441,
// and is the input exactly once faded; switched off, it fades back as long.
// The engine runs on while bypassed, so the wet signal is a plain render's.
function bypassFaults() {
  const rate = 44100;
  const fade = Math.floor(rate * 0.01);
  const on = 8 * 512;
  const off = 24 * 512;
  const dry = signal(rate);
  const render = (switches) => {
    const x = engine();
    const values = new Float32Array(x.memory.buffer, x.skarnel_values(), 13);
    for (let i = 0; i < 13; ++i) values[i] = x.skarnel_default(i);
    values[4] = 0.4; // compressing, so that wet and dry differ
    x.skarnel_reset(rate, x.skarnel_values());
    const ins = [0, 1].map((c) => new Float32Array(x.memory.buffer, x.skarnel_input(c), 512));
    const outs = [0, 1].map((c) => new Float32Array(x.memory.buffer, x.skarnel_output(c), 512));
    const out = [new Float32Array(rate), new Float32Array(rate)];
    for (let at = 0; at < rate; at += 512) {
      if (at in switches) x.skarnel_set_bypass(switches[at]);
      const n = Math.min(512, rate - at);
      for (let c = 0; c < 2; ++c) ins[c].set(dry[c].subarray(at, at + n));
      x.skarnel_process(n);
      for (let c = 0; c < 2; ++c) out[c].set(outs[c].subarray(0, n), at);
    }
    return out;
  };
  const wet = render({});
  const bypassed = render({ [on]: 1, [off]: 0 });
  // The dry share at each frame: rising from `on`, falling from `off`.
  const share = (f) => (f < on ? 0 : f < off ? Math.min(fade, f - on + 1) : Math.max(0, fade - (f - off + 1)));
  let faults = 0;
  let differs = 0;
  for (let c = 0; c < 2; ++c) {
    for (let f = 0; f < rate; ++f) {
      const k = share(f);
      const g = k / fade;
      const expected = k === 0 ? wet[c][f] : k === fade ? dry[c][f] : Math.fround(wet[c][f] * (1 - g) + dry[c][f] * g);
      if (bypassed[c][f] !== expected) ++faults;
      if (wet[c][f] !== dry[c][f] && f >= on && f < on + fade - 1) ++differs;
    }
  }
  console.log(`${faults === 0 ? 'ok' : 'FAILED'}: the bypass fades over ${fade} frames${faults ? `: ${faults} samples differ` : ''}`);
  if (differs === 0) console.log('FAILED: the bypass test\'s wet signal is its dry one');
  return faults + (differs === 0 ? 1 : 0);
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skarnel-sessions-'));
let failed = bypassFaults();
try {
  for (const session of sessions) {
    const x = engine();
    const values = new Float32Array(x.memory.buffer, x.skarnel_values(), 13);
    for (let i = 0; i < 13; ++i) values[i] = x.skarnel_default(i);
    for (const [i, v] of Object.entries(session.values)) values[Number(i)] = v;
    const preset = path.join(work, `${session.name}.json`);
    const parameters = Array.from(values, (v, index) => ({ index, value: v }));
    fs.writeFileSync(preset, JSON.stringify({ parameters }));
    const channels = signal(session.rate);
    const input = path.join(work, `${session.name}-in.wav`);
    const output = path.join(work, `${session.name}-out.wav`);
    fs.writeFileSync(input, wav(channels, session.rate));
    execFileSync(skarnel, ['render', input, '-o', output, '--warm-up', '0', '--no-dither', '--bit-depth', '32f', '--block', '512', '-q', '--no-loudness', '--preset', preset], {
      timeout: 60000,
      env: { ...process.env, HOME: work },
    });

    x.skarnel_reset(session.rate, x.skarnel_values());
    const frames = channels[0].length;
    const ins = [0, 1].map((c) => new Float32Array(x.memory.buffer, x.skarnel_input(c), 512));
    const outs = [0, 1].map((c) => new Float32Array(x.memory.buffer, x.skarnel_output(c), 512));
    const rendered = Buffer.alloc(frames * 8);
    for (let at = 0; at < frames; at += 512) {
      const n = Math.min(512, frames - at);
      for (let c = 0; c < 2; ++c) ins[c].set(channels[c].subarray(at, at + n));
      x.skarnel_process(n);
      for (let f = 0; f < n; ++f) {
        rendered.writeFloatLE(outs[0][f], 8 * (at + f));
        rendered.writeFloatLE(outs[1][f], 8 * (at + f) + 4);
      }
    }
    const native = dataChunk(output);
    let first = -1;
    for (let i = 0; i < native.length && first < 0; i += 4) if (native.readUInt32LE(i) !== rendered.readUInt32LE(i)) first = i / 4;
    const same = first < 0 && native.length === rendered.length;
    console.log(`${same ? 'ok' : 'FAILED'}: ${session.name} at ${session.rate} Hz${same ? '' : `: first difference at sample ${first}`}`);
    if (!same) ++failed;
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
