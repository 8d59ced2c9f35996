// The engine compiled to WebAssembly (skarnel.wasm, built from web/wasm):
// one engine per instance, its block buffers and texts in the instance's
// memory. Used by the audio worklet, the worker that draws the curves and the
// page itself (for the texts and the typed values).

export const kNumParams = 13;
export const kNumAnnounced = 11;

interface Exports {
  memory: WebAssembly.Memory;
  _initialize(): void;
  skarnel_max_frames(): number;
  skarnel_input(channel: number): number;
  skarnel_output(channel: number): number;
  skarnel_values(): number;
  skarnel_reset(sampleRate: number, values: number): void;
  skarnel_set_parameter(index: number, value: number): void;
  skarnel_get_parameter(index: number): number;
  skarnel_set_bypass(bypassed: number): void;
  skarnel_process(frames: number): number;
  skarnel_text(index: number, which: number): number;
  skarnel_default(index: number): number;
  skarnel_resolve(index: number, text: number): number;
  skarnel_transfer_level(values: number, sampleRate: number, peakDb: number): number;
  skarnel_detector_response(
    values: number,
    sampleRate: number,
    freqs: number,
    out: number,
    count: number,
  ): void;
}

export class Engine {
  readonly x: Exports;
  readonly maxFrames: number;
  readonly inputs: Float32Array[];
  readonly outputs: Float32Array[];
  readonly values: Float32Array;

  constructor(module: WebAssembly.Module) {
    const instance = new WebAssembly.Instance(module, {
      wasi_snapshot_preview1: {
        proc_exit: (code: number) => {
          throw new Error(`skarnel.wasm ended (${code})`);
        },
      },
    });
    this.x = instance.exports as unknown as Exports;
    this.x._initialize();
    // The memory has a fixed size, so these views stay valid.
    this.maxFrames = this.x.skarnel_max_frames();
    const buffer = this.x.memory.buffer;
    this.inputs = [0, 1].map((c) => new Float32Array(buffer, this.x.skarnel_input(c), this.maxFrames));
    this.outputs = [0, 1].map(
      (c) => new Float32Array(buffer, this.x.skarnel_output(c), this.maxFrames),
    );
    this.values = new Float32Array(buffer, this.x.skarnel_values(), kNumParams);
  }

  defaults(): Float32Array {
    const v = new Float32Array(kNumParams);
    for (let i = 0; i < kNumParams; ++i) v[i] = this.x.skarnel_default(i);
    return v;
  }

  // A fresh engine at the rate with these normalised values.
  reset(sampleRate: number, values: ArrayLike<number>): void {
    this.values.set(values);
    this.x.skarnel_reset(sampleRate, this.x.skarnel_values());
  }

  private string(pointer: number): string {
    const bytes = new Uint8Array(this.x.memory.buffer);
    let end = pointer;
    while (bytes[end] !== 0) ++end;
    let s = '';
    for (let i = pointer; i < end; ++i) s += String.fromCharCode(bytes[i]);
    return s;
  }

  name(index: number): string {
    return this.string(this.x.skarnel_text(index, 0));
  }
  label(index: number): string {
    return this.string(this.x.skarnel_text(index, 1));
  }
  // The display text at the engine's present value of `index`.
  display(index: number): string {
    return this.string(this.x.skarnel_text(index, 2));
  }
  // The display text `index` shows at normalised `value`; the engine's value
  // is put back.
  displayAt(index: number, value: number): string {
    const saved = this.x.skarnel_get_parameter(index);
    this.x.skarnel_set_parameter(index, value);
    const text = this.display(index);
    this.x.skarnel_set_parameter(index, saved);
    return text;
  }

  // The normalised value at which `index` shows `text` (display units, or a
  // normalised value with an "n" suffix), as the command's --param reads
  // it; null where the text names no value of the parameter.
  resolve(index: number, text: string): number | null {
    const normalised = /^\s*(\d*\.?\d+(?:e[-+]?\d+)?)\s*n\s*$/i.exec(text);
    if (normalised) {
      const v = Number(normalised[1]);
      return v >= 0 && v <= 1 ? Math.fround(v) : null;
    }
    const bytes = new TextEncoder().encode(text);
    if (bytes.length > 4 * this.maxFrames - 1) return null;
    const at = this.x.skarnel_input(0);
    const memory = new Uint8Array(this.x.memory.buffer);
    memory.set(bytes, at);
    memory[at + bytes.length] = 0;
    const value = this.x.skarnel_resolve(index, at);
    return Number.isNaN(value) ? null : value;
  }

  transferLevel(values: ArrayLike<number>, sampleRate: number, peakDb: number): number {
    this.values.set(values);
    return this.x.skarnel_transfer_level(this.x.skarnel_values(), sampleRate, peakDb);
  }

  detectorResponse(values: ArrayLike<number>, sampleRate: number, freqs: Float32Array): Float32Array {
    this.values.set(values);
    this.inputs[0].set(freqs);
    this.x.skarnel_detector_response(
      this.x.skarnel_values(),
      sampleRate,
      this.x.skarnel_input(0),
      this.x.skarnel_output(0),
      freqs.length,
    );
    return this.outputs[0].slice(0, freqs.length);
  }
}
