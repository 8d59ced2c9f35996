// The page: sound sources, live play through the worklet with bypass and
// loop, the eleven controls with the engine's own texts, presets, the
// pictures and the offline render.
import type { CurveAnswer, CurveRequest } from './curve-worker';
import { Engine, kNumAnnounced, kNumParams } from './engine';
import {
  kBypass,
  kMeterBlocks,
  kMeterGain,
  kMeterInLeft,
  kSharedWords,
  kTraceGain,
  kTracePeak,
  kTraceSlots,
  MeterReport,
  SettingsWriter,
} from './shared';
import { kSignalTitles, makeSignal, SignalName } from './signals';
import { encodeWav } from './wav';
import type { ProcessorOptions } from './worklet';

const kLiveRate = 44100;
const kBlock = 128;

interface Source {
  name: string;
  sampleRate: number;
  channels: Float32Array[];
}

const $ = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const status = (text: string) => {
  $('status').textContent = text;
};

// ---------------------------------------------------------------------------
// State.
let module: WebAssembly.Module;
let texts: Engine; // the page's own engine: texts, typed values, responses
let values = new Float32Array(kNumParams);
let defaults = new Float32Array(kNumParams);
let source: Source;
let bypassed = false;

let context: AudioContext | null = null;
let node: AudioWorkletNode | null = null;
let player: AudioBufferSourceNode | null = null;
let shared: SharedArrayBuffer | null = null;
let writer: SettingsWriter | null = null;
let playing = false;
let playStartedAt = 0; // context time when the source's frame 0 would have played
let playOffset = 0;

// Meters as last shown, and the gain reduction trace per block.
const meter = { inLeft: 0, inRight: 0, outLeft: 0, outRight: 0, gain: 1, blocks: 0 };
const trace = { gains: new Float32Array(kTraceSlots).fill(1), peaks: new Float32Array(kTraceSlots), at: 0 };

// ---------------------------------------------------------------------------
// Settings to the worklet: the shared ring where the page is cross-origin
// isolated, else the port.
function send(index: number, value: number): void {
  if (node === null) return;
  if (writer !== null && writer.write(index, value)) return;
  node.port.postMessage([{ index, value }]);
}

function setValue(index: number, value: number): void {
  values[index] = Math.fround(Math.min(1, Math.max(0, value)));
  send(index, values[index]);
  showControl(index);
  scheduleCurves();
}

// ---------------------------------------------------------------------------
// Controls.
interface Control {
  range: HTMLInputElement;
  text: HTMLInputElement;
  unit: HTMLElement;
}
const controls: Control[] = [];

function displayText(index: number): string {
  return texts.displayAt(index, values[index]).trim();
}

function showControl(index: number): void {
  const c = controls[index];
  if (!c) return;
  c.range.value = String(values[index]);
  const text = displayText(index);
  c.range.setAttribute('aria-valuetext', `${text} ${c.unit.textContent ?? ''}`.trim());
  // A value being typed stays until Enter or Escape.
  if (c.text.dataset.edited !== 'true') {
    c.text.value = text;
    c.text.classList.remove('invalid');
  }
}

function buildControls(): void {
  const list = $('control-list');
  for (let i = 0; i < kNumAnnounced; ++i) {
    const row = document.createElement('div');
    row.className = 'control';
    const name = texts.name(i);
    const id = `control-${i}`;
    const label = document.createElement('label');
    label.htmlFor = id;
    label.textContent = name;
    const range = document.createElement('input');
    range.type = 'range';
    range.id = id;
    range.min = '0';
    range.max = '1';
    range.step = 'any';
    range.dataset.index = String(i);
    const text = document.createElement('input');
    text.type = 'text';
    text.setAttribute('aria-label', `${name} value`);
    text.dataset.index = String(i);
    text.spellcheck = false;
    const unit = document.createElement('span');
    unit.className = 'unit';
    unit.textContent = texts.label(i);
    row.append(label, range, text, unit);
    list.append(row);
    controls.push({ range, text, unit });

    range.addEventListener('input', () => setValue(i, Number(range.value)));
    range.addEventListener('dblclick', () => setValue(i, defaults[i]));
    text.addEventListener('dblclick', () => setValue(i, defaults[i]));
    label.addEventListener('dblclick', () => setValue(i, defaults[i]));
    range.addEventListener('keydown', (event) => {
      const steps: Record<string, number> = {
        ArrowUp: 0.01,
        ArrowRight: 0.01,
        ArrowDown: -0.01,
        ArrowLeft: -0.01,
        PageUp: 0.1,
        PageDown: -0.1,
      };
      if (event.key in steps) {
        setValue(i, values[i] + steps[event.key] * (event.shiftKey ? 0.1 : 1));
      } else if (event.key === 'Home') {
        setValue(i, 0);
      } else if (event.key === 'End') {
        setValue(i, 1);
      } else if (event.key === 'Delete' || event.key === 'Backspace') {
        setValue(i, defaults[i]);
      } else {
        return;
      }
      event.preventDefault();
    });
    text.addEventListener('input', () => {
      text.dataset.edited = 'true';
    });
    const commit = () => {
      text.dataset.edited = 'false';
      const v = texts.resolve(i, text.value);
      if (v === null) {
        text.classList.add('invalid');
        status(`${name}: "${text.value}" is no value of ${name}`);
        return;
      }
      setValue(i, v);
      text.value = displayText(i);
      status(`${name}: ${text.value} ${unit.textContent ?? ''}`.trim());
    };
    text.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        commit();
        event.preventDefault();
      } else if (event.key === 'Escape') {
        text.dataset.edited = 'false';
        showControl(i);
      }
    });
    // Leaving a field takes what was typed in it.
    text.addEventListener('blur', () => {
      if (text.dataset.edited === 'true') commit();
      showControl(i);
    });
    showControl(i);
  }
}

// ---------------------------------------------------------------------------
// Presets: the document `skarnel params --json` prints.
function shortestFloat(v: number): number {
  for (let digits = 1; digits <= 9; ++digits) {
    const candidate = Number(v.toPrecision(digits));
    if (Math.fround(candidate) === v) return candidate;
  }
  return v;
}

function presetJson(): string {
  const parameters = [];
  for (let i = 0; i < kNumParams; ++i) {
    parameters.push({
      index: i,
      name: texts.name(i),
      label: texts.label(i),
      display: texts.displayAt(i, values[i]),
      value: shortestFloat(values[i]),
      announced: i < kNumAnnounced,
    });
  }
  return `${JSON.stringify({ plugin: 'skarnel-web', parameters }, null, 2)}\n`;
}

function loadPreset(text: string, name: string): void {
  let document_: { parameters?: { index: number; name?: string; value: number }[] };
  try {
    document_ = JSON.parse(text);
  } catch {
    status(`${name}: not a preset (JSON as skarnel params --json writes it)`);
    return;
  }
  const list = document_.parameters;
  if (!Array.isArray(list)) {
    status(`${name}: not a preset (no "parameters")`);
    return;
  }
  for (const p of list) {
    if (!Number.isInteger(p.index) || p.index < 0 || p.index >= kNumParams) {
      status(`${name}: holds parameter ${p.index}, which Skarnel does not have`);
      return;
    }
    if (p.name && p.name !== texts.name(p.index)) {
      status(`${name}: parameter ${p.index} is ${p.name} there and ${texts.name(p.index)} here`);
      return;
    }
    if (!(p.value >= 0 && p.value <= 1)) {
      status(`${name}: a value lies outside 0 to 1`);
      return;
    }
  }
  for (const p of list) setValue(p.index, p.value);
  status(`preset: ${name} (${list.length} values)`);
}

function download(bytes: Uint8Array | string, name: string, type: string): void {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// ---------------------------------------------------------------------------
// Sources.
function useSource(s: Source): void {
  source = s;
  const seconds = s.channels[0].length / s.sampleRate;
  $('source-name').textContent = `Playing from: ${s.name}, ${seconds.toFixed(1)} s at ${s.sampleRate} Hz.`;
  ($('loop-start') as HTMLInputElement).value = '0';
  ($('loop-end') as HTMLInputElement).value = seconds.toFixed(1);
  trace.gains.fill(1);
  trace.peaks.fill(0);
  if (playing) {
    stop();
    play();
  }
  drawTrace();
}

async function decodeFile(file: File): Promise<void> {
  status(`decoding ${file.name}…`);
  try {
    const bytes = await file.arrayBuffer();
    // Decoded at the file's own rate: an offline context of the file's
    // rate does not resample.
    const probe = new OfflineAudioContext(1, 1, 44100);
    const first = await probe.decodeAudioData(bytes.slice(0));
    const rate = wavRate(new Uint8Array(bytes)) ?? first.sampleRate;
    const buffer =
      rate === first.sampleRate ? first : await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    const channels = [buffer.getChannelData(0), buffer.getChannelData(buffer.numberOfChannels > 1 ? 1 : 0)];
    useSource({ name: file.name, sampleRate: buffer.sampleRate, channels: channels.map((c) => c.slice()) });
    status(`${file.name}: ${buffer.numberOfChannels} channel(s), ${buffer.sampleRate} Hz`);
  } catch (error) {
    status(`${file.name}: the browser cannot decode it (${String(error)})`);
  }
}

// The sample rate a WAV file's fmt chunk gives (other formats: null).
function wavRate(bytes: Uint8Array): number | null {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at: number) => String.fromCharCode(...bytes.subarray(at, at + 4));
  if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  for (let at = 12; at + 8 <= bytes.length; ) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === 'fmt ' && at + 16 <= bytes.length) return view.getUint32(at + 12, true);
    at += 8 + size + (size & 1);
  }
  return null;
}

function useSignal(name: SignalName): void {
  useSource({ name: kSignalTitles[name], sampleRate: kLiveRate, channels: makeSignal(name, kLiveRate) });
}

// ---------------------------------------------------------------------------
// The worklet in a context.
function processorOptions(
  bypass: boolean,
  isolated: SharedArrayBuffer | null,
  offlineSource: Source | null,
): ProcessorOptions {
  return {
    module,
    values: values.slice(),
    bypassed: bypass,
    shared: isolated,
    reportBlocks: 8,
    source: offlineSource ? offlineSource.channels : null,
  };
}

function sourceBuffer(ctx: BaseAudioContext, s: Source): AudioBuffer {
  const buffer = ctx.createBuffer(2, s.channels[0].length, s.sampleRate);
  buffer.copyToChannel(s.channels[0], 0);
  buffer.copyToChannel(s.channels[1], 1);
  return buffer;
}

async function ensureContext(): Promise<void> {
  if (context !== null && context.sampleRate === source.sampleRate) return;
  if (context !== null) await context.close();
  context = new AudioContext({ sampleRate: source.sampleRate, latencyHint: 'interactive' });
  await context.audioWorklet.addModule('worklet.js');
  shared = window.crossOriginIsolated ? new SharedArrayBuffer(kSharedWords * 4) : null;
  writer = shared ? new SettingsWriter(shared) : null;
  if (shared) new Float32Array(shared)[kMeterGain] = 1;
  node = new AudioWorkletNode(context, 'skarnel', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCount: 2,
    channelCountMode: 'explicit',
    channelInterpretation: 'speakers',
    processorOptions: processorOptions(bypassed, shared, null),
  });
  node.port.onmessage = (event: MessageEvent<MeterReport>) => takeReport(event.data);
  node.connect(context.destination);
}

function loopRegion(): [number, number] {
  const seconds = source.channels[0].length / source.sampleRate;
  let from = Number(($('loop-start') as HTMLInputElement).value) || 0;
  let to = Number(($('loop-end') as HTMLInputElement).value) || seconds;
  from = Math.min(Math.max(0, from), seconds);
  to = Math.min(Math.max(from + 0.05, to), seconds);
  return [from, to];
}

async function play(): Promise<void> {
  await ensureContext();
  if (context === null || node === null) return;
  await context.resume();
  const [from, to] = loopRegion();
  const p = context.createBufferSource();
  p.buffer = sourceBuffer(context, source);
  p.loop = ($('loop') as HTMLInputElement).checked;
  p.loopStart = from;
  p.loopEnd = to;
  p.connect(node);
  p.onended = () => {
    if (player === p) stop();
  };
  p.start(context.currentTime, from);
  playStartedAt = context.currentTime - from;
  playOffset = from;
  player = p;
  playing = true;
  $('play').textContent = 'Stop';
}

function stop(): void {
  if (player !== null) {
    player.onended = null;
    player.stop();
    player.disconnect();
    player = null;
  }
  playing = false;
  $('play').textContent = 'Play';
}

function setBypass(on: boolean): void {
  bypassed = on;
  $('bypass').setAttribute('aria-pressed', String(on));
  send(kBypass, on ? 1 : 0);
  status(on ? 'bypassed: the input as it came' : 'processing');
}

// The whole source through the worklet in an offline context, at the
// present values (and bypassed if asked): the channels rendered.
async function renderOffline(bypass = false): Promise<Float32Array[]> {
  const s = source;
  const frames = s.channels[0].length;
  const offline = new OfflineAudioContext(2, frames, s.sampleRate);
  await offline.audioWorklet.addModule('worklet.js');
  const worklet = new AudioWorkletNode(offline, 'skarnel', {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    channelCount: 2,
    channelCountMode: 'explicit',
    channelInterpretation: 'speakers',
    processorOptions: processorOptions(bypass, null, s),
  });
  worklet.connect(offline.destination);
  const rendered = await offline.startRendering();
  return [rendered.getChannelData(0).slice(), rendered.getChannelData(1).slice()];
}

async function renderAndDownload(): Promise<void> {
  status('rendering…');
  const started = performance.now();
  const channels = await renderOffline(false);
  const ms = performance.now() - started;
  const base = source.name.replace(/\.[^.]*$/, '').replace(/[^A-Za-z0-9._-]+/g, '-') || 'render';
  download(encodeWav(channels, source.sampleRate), `${base}-skarnel.wav`, 'audio/wav');
  const seconds = channels[0].length / source.sampleRate;
  status(`rendered ${seconds.toFixed(1)} s in ${(ms / 1000).toFixed(2)} s: ${base}-skarnel.wav`);
}

// ---------------------------------------------------------------------------
// Meters and the trace.
function takeReport(r: MeterReport): void {
  meter.inLeft = Math.max(meter.inLeft, r.peaks[0]);
  meter.inRight = Math.max(meter.inRight, r.peaks[1]);
  meter.outLeft = Math.max(meter.outLeft, r.peaks[2]);
  meter.outRight = Math.max(meter.outRight, r.peaks[3]);
  for (let i = 0; i < r.blocks; ++i) {
    meter.gain = Math.min(meter.gain, r.gains[i]);
    pushTrace(r.gains[i], r.inputPeaks[i]);
  }
  meter.blocks += r.blocks;
}

function pushTrace(gain: number, peak: number): void {
  trace.at = (trace.at + 1) % kTraceSlots;
  trace.gains[trace.at] = gain;
  trace.peaks[trace.at] = peak;
}

let sharedBlocksSeen = 0;
function readShared(): void {
  if (shared === null) return;
  const i32 = new Int32Array(shared);
  const f32 = new Float32Array(shared);
  const blocks = Atomics.load(i32, kMeterBlocks);
  meter.inLeft = Math.max(meter.inLeft, f32[kMeterInLeft]);
  meter.inRight = Math.max(meter.inRight, f32[kMeterInLeft + 1]);
  meter.outLeft = Math.max(meter.outLeft, f32[kMeterInLeft + 2]);
  meter.outRight = Math.max(meter.outRight, f32[kMeterInLeft + 3]);
  meter.gain = Math.min(meter.gain, f32[kMeterGain]);
  f32.fill(0, kMeterInLeft, kMeterInLeft + 4);
  f32[kMeterGain] = 1;
  for (let b = Math.max(sharedBlocksSeen + 1, blocks - kTraceSlots + 1); b <= blocks; ++b) {
    const slot = b % kTraceSlots;
    pushTrace(f32[kTraceGain + slot], f32[kTracePeak + slot]);
  }
  meter.blocks += blocks - sharedBlocksSeen;
  sharedBlocksSeen = blocks;
}

// What the meters show: peak dBFS with a fall-back of 30 dB a second.
const shown = { inLeft: -90, inRight: -90, outLeft: -90, outRight: -90, gr: 0 };
const toDb = (x: number) => (x > 0 ? 20 * Math.log10(x) : -Infinity);

function fitCanvas(canvas: HTMLCanvasElement): CanvasRenderingContext2D {
  const ratio = window.devicePixelRatio || 1;
  const w = Math.max(1, Math.round(canvas.clientWidth * ratio));
  const h = Math.max(1, Math.round(canvas.clientHeight * ratio));
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const g = canvas.getContext('2d') as CanvasRenderingContext2D;
  g.setTransform(ratio, 0, 0, ratio, 0, 0);
  return g;
}

let lastFrame = performance.now();
function drawMeters(): void {
  const now = performance.now();
  const fall = ((now - lastFrame) / 1000) * 30;
  lastFrame = now;
  const update = (key: 'inLeft' | 'inRight' | 'outLeft' | 'outRight') => {
    const db = Math.max(-90, toDb(meter[key]));
    shown[key] = Math.max(db, shown[key] - fall);
    meter[key] = 0;
  };
  update('inLeft');
  update('inRight');
  update('outLeft');
  update('outRight');
  const grDb = -toDb(meter.gain);
  shown.gr = Math.max(Number.isFinite(grDb) ? grDb : 0, shown.gr - fall);
  meter.gain = 1;

  const canvas = $<HTMLCanvasElement>('meters');
  const g = fitCanvas(canvas);
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  g.clearRect(0, 0, w, h);
  const rows: [string, number, string][] = [
    ['In L', shown.inLeft, '#f2a93b'],
    ['In R', shown.inRight, '#f2a93b'],
    ['Out L', shown.outLeft, '#5cc8ff'],
    ['Out R', shown.outRight, '#5cc8ff'],
  ];
  const left = 48;
  const right = 64;
  const barH = (h - 22) / 5;
  g.font = '12px system-ui, sans-serif';
  g.textBaseline = 'middle';
  const x = (db: number) => left + ((Math.max(-60, Math.min(6, db)) + 60) / 66) * (w - left - right);
  rows.forEach(([name, db, color], k) => {
    const y = 4 + k * barH;
    g.fillStyle = '#2a2f35';
    g.fillRect(left, y, w - left - right, barH - 3);
    g.fillStyle = db > 0 ? '#ff6b6b' : color;
    g.fillRect(left, y, x(db) - left, barH - 3);
    g.fillStyle = '#e8e6e3';
    g.fillText(name, 4, y + barH / 2);
    g.fillText(db <= -90 ? '-inf' : db.toFixed(1), w - right + 6, y + barH / 2);
  });
  const y = 4 + 4 * barH;
  const grX = left + (Math.min(shown.gr, 30) / 30) * (w - left - right);
  g.fillStyle = '#2a2f35';
  g.fillRect(left, y, w - left - right, barH - 3);
  g.fillStyle = '#c792ea';
  g.fillRect(left, y, grX - left, barH - 3);
  g.fillStyle = '#e8e6e3';
  g.fillText('GR', 4, y + barH / 2);
  g.fillText(`${shown.gr.toFixed(1)} dB`, w - right + 6, y + barH / 2);
  g.fillStyle = '#a9b1ba';
  g.textBaseline = 'top';
  for (const db of [-60, -40, -20, -6, 0]) g.fillText(String(db), x(db) - 8, h - 14);
}

// Waveform of the recent input (peak per block) with the gain reduction
// drawn down from the top, newest at the right.
function drawTrace(): void {
  const canvas = $<HTMLCanvasElement>('trace');
  const g = fitCanvas(canvas);
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  g.clearRect(0, 0, w, h);
  const columns = Math.min(kTraceSlots, Math.floor(w));
  const mid = h / 2;
  g.fillStyle = '#3b4b5a';
  for (let c = 0; c < columns; ++c) {
    const slot = (trace.at - (columns - 1 - c) + kTraceSlots) % kTraceSlots;
    const a = Math.min(1, trace.peaks[slot]) * (mid - 2);
    g.fillRect(c, mid - a, 1, 2 * a);
  }
  g.strokeStyle = '#c792ea';
  g.lineWidth = 2;
  g.beginPath();
  for (let c = 0; c < columns; ++c) {
    const slot = (trace.at - (columns - 1 - c) + kTraceSlots) % kTraceSlots;
    const gr = Math.min(30, Math.max(0, -toDb(trace.gains[slot]) || 0));
    const y = (gr / 30) * (h - 4) + 2;
    if (c === 0) g.moveTo(c, y);
    else g.lineTo(c, y);
  }
  g.stroke();
  g.fillStyle = '#a9b1ba';
  g.font = '12px system-ui, sans-serif';
  g.textBaseline = 'top';
  g.fillText('0 dB', 4, 4);
  g.textBaseline = 'bottom';
  g.fillText('-30 dB gain reduction', 4, h - 4);
  if (source && playing && context !== null) {
    const [from, to] = loopRegion();
    const total = source.channels[0].length / source.sampleRate;
    g.fillStyle = 'rgba(242,169,59,0.25)';
    g.fillRect((from / total) * w, h - 6, ((to - from) / total) * w, 6);
    let t = context.currentTime - playStartedAt;
    if (($('loop') as HTMLInputElement).checked && t > to) t = from + ((t - from) % (to - from));
    g.fillStyle = '#f2a93b';
    g.fillRect((t / total) * w - 1, h - 8, 3, 8);
  }
  void playOffset;
}

// ---------------------------------------------------------------------------
// The transfer curve (from the worker) and the detector response.
let worker: Worker | null = null;
let curveId = 0;
let curve: CurveAnswer | null = null;
let curveTimer = 0;

function scheduleCurves(): void {
  clearTimeout(curveTimer);
  curveTimer = window.setTimeout(() => {
    if (worker === null) return;
    const request: CurveRequest = { id: ++curveId, values: values.slice(), sampleRate: kLiveRate };
    worker.postMessage({ request });
    drawResponse();
  }, 150);
}

function axes(g: CanvasRenderingContext2D, w: number, h: number, pad: number): void {
  g.strokeStyle = '#3a4048';
  g.lineWidth = 1;
  g.strokeRect(pad, 4, w - pad - 4, h - pad - 4);
}

function drawCurve(): void {
  const canvas = $<HTMLCanvasElement>('curve');
  const g = fitCanvas(canvas);
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  const pad = 34;
  g.clearRect(0, 0, w, h);
  axes(g, w, h, pad);
  const x = (db: number) => pad + ((db + 60) / 66) * (w - pad - 4);
  const y = (db: number) => 4 + ((6 - Math.max(-66, Math.min(6, db))) / 66) * (h - pad - 4);
  g.font = '11px system-ui, sans-serif';
  g.fillStyle = '#a9b1ba';
  for (const db of [-60, -40, -20, 0]) {
    g.textBaseline = 'top';
    g.fillText(String(db), x(db) - 8, h - pad + 4);
    g.textBaseline = 'middle';
    g.fillText(String(db), 2, y(db));
  }
  g.fillText('in dBFS', w / 2 - 20, h - 12);
  g.save();
  g.translate(12, h / 2);
  g.rotate(-Math.PI / 2);
  g.fillText('out', -8, 0);
  g.restore();
  g.strokeStyle = '#555d66';
  g.setLineDash([4, 4]);
  g.beginPath();
  g.moveTo(x(-60), y(-60));
  g.lineTo(x(6), y(6));
  g.stroke();
  g.setLineDash([]);
  if (curve !== null && curve.inputDb.length > 0) {
    g.strokeStyle = '#f2a93b';
    g.lineWidth = 2;
    g.beginPath();
    curve.inputDb.forEach((db, k) => {
      const out = curve!.outputDb[k];
      if (k === 0) g.moveTo(x(db), y(out));
      else g.lineTo(x(db), y(out));
    });
    g.stroke();
  }
  // The operating point: the input's peak level now, on the curve.
  const inDb = Math.max(shown.inLeft, shown.inRight);
  if (curve !== null && inDb > -60 && curve.inputDb.length > 1) {
    const k = Math.min(curve.inputDb.length - 2, Math.max(0, Math.floor(inDb + 60)));
    const f = Math.min(1, Math.max(0, inDb - curve.inputDb[k]));
    const out = curve.outputDb[k] + f * (curve.outputDb[k + 1] - curve.outputDb[k]);
    g.fillStyle = '#5cc8ff';
    g.beginPath();
    g.arc(x(inDb), y(out), 5, 0, 2 * Math.PI);
    g.fill();
  }
}

const kResponsePoints = 200;
const responseFreqs = new Float32Array(kResponsePoints).map((_, k) =>
  Math.fround(20 * Math.pow(1000, k / (kResponsePoints - 1))),
);
let response: Float32Array | null = null;

function drawResponse(): void {
  response = texts.detectorResponse(values, kLiveRate, responseFreqs);
  const canvas = $<HTMLCanvasElement>('response');
  const g = fitCanvas(canvas);
  const w = canvas.clientWidth;
  const h = canvas.clientHeight;
  const pad = 34;
  g.clearRect(0, 0, w, h);
  axes(g, w, h, pad);
  const x = (k: number) => pad + (k / (kResponsePoints - 1)) * (w - pad - 4);
  const y = (db: number) => 4 + ((24 - Math.max(-36, Math.min(24, db))) / 60) * (h - pad - 4);
  g.font = '11px system-ui, sans-serif';
  g.fillStyle = '#a9b1ba';
  g.textBaseline = 'top';
  for (const [label, f] of [
    ['100', 100],
    ['1k', 1000],
    ['10k', 10000],
  ] as [string, number][]) {
    g.fillText(label, x((Math.log(f / 20) / Math.log(1000)) * (kResponsePoints - 1)) - 8, h - pad + 4);
  }
  g.fillText('Hz', w / 2, h - 12);
  g.textBaseline = 'middle';
  for (const db of [12, 0, -12, -24]) g.fillText(String(db), 2, y(db));
  g.strokeStyle = '#555d66';
  g.beginPath();
  g.moveTo(pad, y(0));
  g.lineTo(w - 4, y(0));
  g.stroke();
  g.strokeStyle = '#5cc8ff';
  g.lineWidth = 2;
  g.beginPath();
  response.forEach((db, k) => {
    if (k === 0) g.moveTo(x(k), y(db));
    else g.lineTo(x(k), y(db));
  });
  g.stroke();
}

function frame(): void {
  readShared();
  drawMeters();
  drawTrace();
  drawCurve();
  requestAnimationFrame(frame);
}

// ---------------------------------------------------------------------------
// Wiring.
function wire(): void {
  $('signal').addEventListener('change', (e) => useSignal((e.target as HTMLSelectElement).value as SignalName));
  $<HTMLInputElement>('file').addEventListener('change', (e) => {
    const f = (e.target as HTMLInputElement).files?.[0];
    if (f) void decodeFile(f);
  });
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    const f = e.dataTransfer?.files?.[0];
    if (f) void decodeFile(f);
  });
  $('play').addEventListener('click', () => (playing ? stop() : void play()));
  $('bypass').addEventListener('click', () => setBypass(!bypassed));
  for (const id of ['loop', 'loop-start', 'loop-end']) {
    $(id).addEventListener('change', () => {
      if (player !== null) {
        const [from, to] = loopRegion();
        player.loop = ($('loop') as HTMLInputElement).checked;
        player.loopStart = from;
        player.loopEnd = to;
      }
    });
  }
  $('render').addEventListener('click', () => void renderAndDownload());
  $('preset-save').addEventListener('click', () => download(presetJson(), 'skarnel-preset.json', 'application/json'));
  $<HTMLInputElement>('preset-file').addEventListener('change', async (e) => {
    const input = e.target as HTMLInputElement;
    const f = input.files?.[0];
    if (f) loadPreset(await f.text(), f.name);
    input.value = '';
  });
  document.addEventListener('keydown', (e) => {
    const t = e.target as HTMLElement;
    if (t.tagName === 'INPUT' || t.tagName === 'SELECT' || t.tagName === 'BUTTON') return;
    if (e.key === ' ') {
      e.preventDefault();
      if (playing) stop();
      else void play();
    } else if (e.key === 'b' || e.key === 'B') {
      setBypass(!bypassed);
    }
  });
  // Drag across the trace to choose the loop region.
  const traceCanvas = $<HTMLCanvasElement>('trace');
  let dragFrom: number | null = null;
  const at = (e: PointerEvent) => {
    const r = traceCanvas.getBoundingClientRect();
    return (Math.min(Math.max(0, e.clientX - r.left), r.width) / r.width) * (source.channels[0].length / source.sampleRate);
  };
  traceCanvas.addEventListener('pointerdown', (e) => {
    dragFrom = at(e);
    traceCanvas.setPointerCapture(e.pointerId);
  });
  traceCanvas.addEventListener('pointerup', (e) => {
    if (dragFrom === null) return;
    const to = at(e);
    const [a, b] = [Math.min(dragFrom, to), Math.max(dragFrom, to)];
    dragFrom = null;
    if (b - a < 0.05) return;
    ($('loop-start') as HTMLInputElement).value = a.toFixed(2);
    ($('loop-end') as HTMLInputElement).value = b.toFixed(2);
    $('loop-end').dispatchEvent(new Event('change'));
  });
  window.addEventListener('resize', () => drawResponse());
}

// For the tests and for anyone at the console.
interface PageApi {
  values(): number[];
  setValue(index: number, value: number): void;
  // Channels as the bits of their samples (the protocol a test reads them
  // through keeps no -0).
  renderOffline(bypass: boolean): Promise<number[][]>;
  source(): { name: string; sampleRate: number; channels: number[][] };
  meters(): { inLeft: number; inRight: number; outLeft: number; outRight: number; gr: number; blocks: number };
  traceGains(count: number): number[];
  isolated(): boolean;
  curveDone(): boolean;
  // White noise at -6 dBFS as the source, for the speed measurement.
  useNoise(seconds: number, sampleRate: number): void;
  // Milliseconds an offline render of the whole source takes.
  timeRender(): Promise<number>;
}

const bits = (c: Float32Array) => Array.from(new Uint32Array(c.buffer, c.byteOffset, c.length));

async function start(): Promise<void> {
  const bytes = await (await fetch('skarnel.wasm')).arrayBuffer();
  module = await WebAssembly.compile(bytes);
  texts = new Engine(module);
  defaults = texts.defaults();
  values = defaults.slice();
  texts.reset(kLiveRate, values);
  buildControls();
  wire();
  useSignal('drums');
  worker = new Worker('curve-worker.js');
  worker.onmessage = (e: MessageEvent<CurveAnswer>) => {
    if (e.data.id === curveId) curve = e.data;
  };
  worker.postMessage({ module });
  scheduleCurves();
  requestAnimationFrame(frame);
  const api: PageApi = {
    values: () => Array.from(values),
    setValue,
    renderOffline: async (bypass) => (await renderOffline(bypass)).map(bits),
    source: () => ({ name: source.name, sampleRate: source.sampleRate, channels: source.channels.map(bits) }),
    meters: () => ({ ...shown, blocks: meter.blocks }),
    traceGains: (count) => {
      const out: number[] = [];
      for (let k = count - 1; k >= 0; --k) out.push(trace.gains[(trace.at - k + kTraceSlots) % kTraceSlots]);
      return out;
    },
    isolated: () => window.crossOriginIsolated,
    curveDone: () => curve !== null && curve.done,
    useNoise: (seconds, sampleRate) => {
      const n = Math.round(seconds * sampleRate);
      const channels = [new Float32Array(n), new Float32Array(n)];
      let state = 1;
      for (const c of channels) {
        for (let i = 0; i < n; ++i) {
          state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
          c[i] = (0.5 * (state | 0)) / 2147483648;
        }
      }
      useSource({ name: 'white noise', sampleRate, channels });
    },
    timeRender: async () => {
      const started = performance.now();
      await renderOffline(false);
      return performance.now() - started;
    },
  };
  (window as unknown as { skarnel: PageApi }).skarnel = api;
  document.body.dataset.ready = 'true';
  status(`ready${window.crossOriginIsolated ? '' : ' (settings over the message port: the page is not cross-origin isolated)'}`);
}

start().catch((error) => {
  status(`Skarnel could not start: ${String(error)}`);
  console.error(error);
});
