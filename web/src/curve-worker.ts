// A worker that measures the static transfer curve as `skarnel curve` does
// (a steady 1000 Hz sine at -60 to +6 dBFS in 1 dB steps, each on a fresh
// engine until its output settles), away from the page's thread. A newer
// request abandons an older one between levels.
import { Engine } from './engine';

export interface CurveRequest {
  id: number;
  values: Float32Array;
  sampleRate: number;
}
export interface CurveAnswer {
  id: number;
  inputDb: number[];
  outputDb: number[];
  done: boolean;
}

export const kCurveFromDb = -60;
export const kCurveToDb = 6;

let engine: Engine | null = null;
let latest = 0;

function measure(request: CurveRequest): void {
  const inputDb: number[] = [];
  const outputDb: number[] = [];
  let level = kCurveFromDb;
  const step = () => {
    if (request.id !== latest || engine === null) return;
    const until = performance.now() + 30;
    while (level <= kCurveToDb && performance.now() < until) {
      inputDb.push(level);
      outputDb.push(engine.transferLevel(request.values, request.sampleRate, level));
      ++level;
    }
    const done = level > kCurveToDb;
    const answer: CurveAnswer = { id: request.id, inputDb, outputDb, done };
    postMessage(answer);
    if (!done) setTimeout(step, 0);
  };
  step();
}

onmessage = (event: MessageEvent<{ module?: WebAssembly.Module; request?: CurveRequest }>) => {
  if (event.data.module) engine = new Engine(event.data.module);
  if (event.data.request) {
    latest = event.data.request.id;
    measure(event.data.request);
  }
};
