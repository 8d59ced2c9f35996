// The audio worklet: the engine compiled to WebAssembly, one 128-frame
// render quantum at a time, with the engine's bypass and the meters. The
// process() path allocates nothing and takes no lock: settings come from a
// lock-free ring in shared memory (or, where the page is not cross-origin
// isolated, from the message port, whose messages the port itself makes),
// and the meters go back the same way.
import { Engine, kNumParams } from './engine';
import {
  kBypass,
  kMeterBlocks,
  kMeterGain,
  kMeterInLeft,
  kReset,
  kRingIndex,
  kRingRead,
  kRingSlots,
  kRingValue,
  kRingWrite,
  kTraceGain,
  kTracePeak,
  kTraceSlots,
  MeterReport,
  Setting,
} from './shared';

// The worklet's globals (AudioWorkletGlobalScope).
declare const sampleRate: number;
declare class AudioWorkletProcessor {
  readonly port: MessagePort;
}
declare function registerProcessor(name: string, processor: unknown): void;

export interface ProcessorOptions {
  module: WebAssembly.Module;
  values: Float32Array;
  bypassed: boolean;
  shared: SharedArrayBuffer | null;
  // Meter reports over the port every this many blocks (no shared buffer).
  reportBlocks: number;
  // For offline renders: the source itself, read in place of the input, so
  // that no node between the file and the engine can touch a bit.
  source: Float32Array[] | null;
}

class SkarnelProcessor extends AudioWorkletProcessor {
  private readonly engine: Engine;
  private readonly values: Float32Array;
  private readonly i32: Int32Array | null;
  private readonly f32: Float32Array | null;
  private readonly pending: Setting[] = [];
  // Port reports (fallback only).
  private readonly reportBlocks: number;
  private reportCount = 0;
  private readonly reportGains: Float32Array;
  private readonly reportPeaks: Float32Array;
  private readonly peaks = new Float32Array(4);
  private blocks = 0;
  private readonly source: Float32Array[] | null;
  private sourceAt = 0;

  constructor(options: { processorOptions: ProcessorOptions }) {
    super();
    const o = options.processorOptions;
    this.engine = new Engine(o.module);
    this.values = new Float32Array(kNumParams);
    this.values.set(o.values);
    // Bypassed from the first frame: the reset finishes the fade.
    this.engine.x.skarnel_set_bypass(o.bypassed ? 1 : 0);
    this.engine.reset(sampleRate, this.values);
    this.i32 = o.shared ? new Int32Array(o.shared) : null;
    this.f32 = o.shared ? new Float32Array(o.shared) : null;
    this.reportBlocks = Math.max(1, o.reportBlocks);
    this.source = o.source;
    this.reportGains = new Float32Array(this.reportBlocks);
    this.reportPeaks = new Float32Array(this.reportBlocks);
    this.port.onmessage = (event: MessageEvent<Setting[]>) => {
      for (const s of event.data) this.pending.push(s);
    };
  }

  private apply(index: number, value: number): void {
    if (index === kBypass) {
      this.engine.x.skarnel_set_bypass(value > 0 ? 1 : 0);
    } else if (index === kReset) {
      this.engine.reset(sampleRate, this.values);
    } else if (index >= 0 && index < kNumParams) {
      this.values[index] = value;
      this.engine.x.skarnel_set_parameter(index, value);
    }
  }

  private takeSettings(): void {
    if (this.i32 !== null && this.f32 !== null) {
      const w = Atomics.load(this.i32, kRingWrite);
      let r = Atomics.load(this.i32, kRingRead);
      while (r !== w) {
        const slot = r % kRingSlots;
        this.apply(this.i32[kRingIndex + slot], this.f32[kRingValue + slot]);
        ++r;
      }
      Atomics.store(this.i32, kRingRead, r);
    }
    while (this.pending.length > 0) {
      const s = this.pending.shift() as Setting;
      this.apply(s.index, s.value);
    }
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    this.takeSettings();
    const input = inputs[0];
    const output = outputs[0];
    const frames = output[0].length;
    const e = this.engine;
    const inL = e.inputs[0];
    const inR = e.inputs[1];
    // No input connected, or a mono one: silence, or the one channel twice.
    if (this.source !== null) {
      const l = this.source[0];
      const r = this.source[1];
      for (let i = 0, at = this.sourceAt; i < frames; ++i, ++at) {
        inL[i] = at < l.length ? l[at] : 0;
        inR[i] = at < r.length ? r[at] : 0;
      }
      this.sourceAt += frames;
    } else if (input.length === 0) {
      inL.fill(0, 0, frames);
      inR.fill(0, 0, frames);
    } else {
      inL.set(input[0]);
      inR.set(input.length > 1 ? input[1] : input[0]);
    }
    const smallestGain = e.x.skarnel_process(frames);
    const outL = e.outputs[0];
    const outR = e.outputs[1];
    const left = output[0];
    const right = output.length > 1 ? output[1] : output[0];
    let pil = 0;
    let pir = 0;
    for (let i = 0; i < frames; ++i) {
      pil = Math.max(pil, Math.abs(inL[i]));
      pir = Math.max(pir, Math.abs(inR[i]));
    }
    // Copied sample by sample: a subarray would be garbage on this thread.
    for (let i = 0; i < frames; ++i) {
      left[i] = outL[i];
      right[i] = outR[i];
    }
    let pol = 0;
    let por = 0;
    for (let i = 0; i < frames; ++i) {
      pol = Math.max(pol, Math.abs(left[i]));
      por = Math.max(por, Math.abs(right[i]));
    }
    this.meter(pil, pir, pol, por, smallestGain);
    return true;
  }

  private meter(pil: number, pir: number, pol: number, por: number, gain: number): void {
    ++this.blocks;
    const inputPeak = Math.max(pil, pir);
    if (this.i32 !== null && this.f32 !== null) {
      const f = this.f32;
      const slot = this.blocks % kTraceSlots;
      f[kTraceGain + slot] = gain;
      f[kTracePeak + slot] = inputPeak;
      f[kMeterInLeft] = Math.max(f[kMeterInLeft], pil);
      f[kMeterInLeft + 1] = Math.max(f[kMeterInLeft + 1], pir);
      f[kMeterInLeft + 2] = Math.max(f[kMeterInLeft + 2], pol);
      f[kMeterInLeft + 3] = Math.max(f[kMeterInLeft + 3], por);
      f[kMeterGain] = Math.min(f[kMeterGain], gain);
      Atomics.store(this.i32, kMeterBlocks, this.blocks);
      return;
    }
    const p = this.peaks;
    p[0] = Math.max(p[0], pil);
    p[1] = Math.max(p[1], pir);
    p[2] = Math.max(p[2], pol);
    p[3] = Math.max(p[3], por);
    this.reportGains[this.reportCount] = gain;
    this.reportPeaks[this.reportCount] = inputPeak;
    if (++this.reportCount < this.reportBlocks) return;
    const report: MeterReport = {
      blocks: this.reportCount,
      peaks: [p[0], p[1], p[2], p[3]],
      gains: this.reportGains.slice(),
      inputPeaks: this.reportPeaks.slice(),
    };
    this.port.postMessage(report);
    this.reportCount = 0;
    p.fill(0);
  }
}

registerProcessor('skarnel', SkarnelProcessor);
