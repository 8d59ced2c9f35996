// What the page and the audio worklet share. Where the page is cross-origin
// isolated, a SharedArrayBuffer holds a single-producer single-consumer ring
// of settings (page to worklet) and the meters (worklet to page), so the
// audio thread never allocates; elsewhere the same records go over the
// worklet's message port.

// A setting: a parameter index and its normalised value, or one of these.
export const kBypass = -1; // value 1: bypassed, 0: processed
export const kReset = -2; // a fresh engine at the present values

export const kRingSlots = 256; // settings in flight at most
export const kTraceSlots = 4096; // gain reduction per block, newest last

// Layout of the shared buffer, in 32-bit words.
export const kRingWrite = 0; // Int32: settings written
export const kRingRead = 1; // Int32: settings read
export const kMeterBlocks = 2; // Int32: blocks processed
export const kMeterInLeft = 3; // Float32: the block's peaks
export const kMeterInRight = 4;
export const kMeterOutLeft = 5;
export const kMeterOutRight = 6;
export const kMeterGain = 7; // Float32: the block's smallest gain factor
export const kRingIndex = 8; // Int32 [kRingSlots]
export const kRingValue = kRingIndex + kRingSlots; // Float32 [kRingSlots]
export const kTraceGain = kRingValue + kRingSlots; // Float32 [kTraceSlots]
export const kTracePeak = kTraceGain + kTraceSlots; // Float32 [kTraceSlots]: input peak
export const kSharedWords = kTracePeak + kTraceSlots;

export interface Setting {
  index: number;
  value: number;
}

// A message-port meter report (the fallback): the same values as the shared
// words, for `count` blocks since the last report.
export interface MeterReport {
  blocks: number;
  peaks: [number, number, number, number];
  gains: Float32Array;
  inputPeaks: Float32Array;
}

export class SettingsWriter {
  private readonly i32: Int32Array;
  private readonly f32: Float32Array;
  constructor(shared: SharedArrayBuffer) {
    this.i32 = new Int32Array(shared);
    this.f32 = new Float32Array(shared);
  }
  // False when the ring is full (the worklet has not run for 256 settings).
  write(index: number, value: number): boolean {
    const w = Atomics.load(this.i32, kRingWrite);
    const r = Atomics.load(this.i32, kRingRead);
    if (w - r >= kRingSlots) return false;
    const slot = w % kRingSlots;
    this.i32[kRingIndex + slot] = index;
    this.f32[kRingValue + slot] = value;
    Atomics.store(this.i32, kRingWrite, w + 1);
    return true;
  }
}
