// The worklet keeps up: the page's offline render (the engine compiled to
// WebAssembly in an audio worklet, Debian's Chromium, headless) against the
// native plug-in (skarnel bench, the Linux .so) in one run, both in ns per
// frame of stereo audio at 44100 Hz with every stage on (skarnel bench's
// settings), on white noise. Prints the two figures and their ratio, and
// the render time per second of audio.
//   node bench/web/run.mjs [--site build/release/web] [--skarnel build/release/cli/skarnel]
//                          [--seconds 30] [--rounds 5]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? args[at + 1] : fallback;
};
const site = path.resolve(option('--site', path.join(root, 'build/release/web')));
const skarnel = path.resolve(option('--skarnel', path.join(root, 'build/release/cli/skarnel')));
const seconds = Number(option('--seconds', '30'));
const rounds = Number(option('--rounds', '5'));
const rate = 44100;
// skarnel bench's "every stage on"
const settings = [0.4, 0.2, 0.7, 0.3, 0.6, 0.9, 0.2, 0.4, 0.562342, 0.8, 1];

const puppeteer = (await import(path.join(root, 'web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js'))).default;
const { serve } = await import(path.join(root, 'web/serve.mjs'));
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skarnel-web-bench-'));
const server = await serve(site, 0);
const browserArgs = ['--no-first-run', '--disable-gpu', '--mute-audio'];
if (process.getuid && process.getuid() === 0) browserArgs.push('--no-sandbox');
let browser = null;
let pid = 0;
let browserNs = 0;
try {
  browser = await puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    userDataDir: path.join(work, 'profile'),
    args: browserArgs,
    env: { ...process.env, HOME: work },
    timeout: 30000,
    protocolTimeout: 300000,
  });
  pid = browser.process().pid;
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
  await page.evaluate(
    (s, secs, r) => {
      s.forEach((v, i) => window.skarnel.setValue(i, v));
      window.skarnel.useNoise(secs, r);
    },
    settings,
    seconds,
    rate,
  );
  const times = [];
  for (let k = 0; k < rounds; ++k) times.push(await page.evaluate(() => window.skarnel.timeRender()));
  browserNs = (median(times) * 1e6) / (seconds * rate);
} finally {
  if (browser) await Promise.race([browser.close().catch(() => {}), new Promise((r) => setTimeout(r, 5000))]);
  if (pid) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}

// The native plug-in in blocks of 128, the worklet's render quantum.
const report = execFileSync(skarnel, ['bench', '--blocks', '128', '--seconds', '1', '--rounds', String(rounds)], {
  encoding: 'utf8',
  timeout: 300000,
});
const line = report.split('\n').find((l) => /^Skarnel\S*\s.*\bnoise\b/.test(l) || /^Skarnel v[\d.]+\s+noise\s/.test(l));
const nativeNs = Number(line.trim().split(/\s+/)[3]);
console.log(`browser (WebAssembly in an audio worklet, offline render): ${browserNs.toFixed(1)} ns per frame, ` +
  `${((browserNs * rate) / 1e6).toFixed(1)} ms per second of audio`);
console.log(`native .so (skarnel bench, block 128): ${nativeNs.toFixed(1)} ns per frame, ` +
  `${((nativeNs * rate) / 1e6).toFixed(1)} ms per second of audio`);
console.log(`browser / native: ${(browserNs / nativeNs).toFixed(2)}`);
