// The web page in a real browser: Debian's Chromium, headless, driven by
// puppeteer-core (no browser download), against the skarnel command.
//   node browser_test.mjs --site build/web --skarnel build/release/cli/skarnel --out DIR
// Exit 77 (skipped) where Chromium or puppeteer-core is not installed. The
// browser gets its own profile folder and HOME, every step a timeout, and
// is ended by its pid. Screenshots at two window sizes are left in DIR.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 && at + 1 < args.length ? path.resolve(args[at + 1]) : fallback;
};
const site = option('--site', path.join(root, 'build/web'));
const skarnel = option('--skarnel', path.join(root, 'build/release/cli/skarnel'));
const out = option('--out', path.join(root, 'build/web-test'));

const chromium = ['/usr/bin/chromium', '/usr/bin/chromium-browser'].find((p) => fs.existsSync(p));
if (!chromium) {
  console.log('no Chromium installed (Debian package chromium): skipped');
  process.exit(77);
}
let puppeteer;
try {
  puppeteer = (await import(path.join(root, 'web/node_modules/puppeteer-core/lib/esm/puppeteer/puppeteer-core.js'))).default;
} catch {
  console.log('no puppeteer-core in web/node_modules (npm ci --prefix web): skipped');
  process.exit(77);
}
const { serve } = await import(path.join(root, 'web/serve.mjs'));

// ---------------------------------------------------------------------------
// Helpers.
const failures = [];
function check(condition, what) {
  if (condition) {
    console.log(`ok: ${what}`);
  } else {
    console.log(`FAILED: ${what}`);
    failures.push(what);
  }
}
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(what, test, ms = 15000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

function run(argv) {
  return execFileSync(skarnel, argv, {
    encoding: 'utf8',
    timeout: 60000,
    env: { ...process.env, HOME: work },
  });
}
const paramsJson = (requests) =>
  JSON.parse(run(['params', '--json', ...requests.flatMap((r) => ['-p', r])]));

function writeWav(file, channels, rate) {
  const frames = channels[0].length;
  const bytes = Buffer.alloc(44 + frames * 8);
  bytes.write('RIFF', 0);
  bytes.writeUInt32LE(36 + frames * 8, 4);
  bytes.write('WAVEfmt ', 8);
  bytes.writeUInt32LE(16, 16);
  bytes.writeUInt16LE(3, 20);
  bytes.writeUInt16LE(2, 22);
  bytes.writeUInt32LE(rate, 24);
  bytes.writeUInt32LE(rate * 8, 28);
  bytes.writeUInt16LE(8, 32);
  bytes.writeUInt16LE(32, 34);
  bytes.write('data', 36);
  bytes.writeUInt32LE(frames * 8, 40);
  for (let f = 0; f < frames; ++f) {
    bytes.writeFloatLE(channels[0][f], 44 + 8 * f);
    bytes.writeFloatLE(channels[1][f], 48 + 8 * f);
  }
  fs.writeFileSync(file, bytes);
}

// The data chunk's bytes and the format of a WAV file.
function wavData(file) {
  const b = fs.readFileSync(file);
  let format = null;
  for (let at = 12; at + 8 <= b.length; ) {
    const id = b.toString('latin1', at, at + 4);
    const size = b.readUInt32LE(at + 4);
    if (id === 'fmt ') format = { tag: b.readUInt16LE(at + 8), channels: b.readUInt16LE(at + 10), bits: b.readUInt16LE(at + 22) };
    if (id === 'data') return { format, data: b.subarray(at + 8, at + 8 + size) };
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}
// Channels given as the bits of their samples, interleaved into bytes.
const interleaved = (channels) => {
  const b = Buffer.alloc(channels[0].length * 8);
  for (let f = 0; f < channels[0].length; ++f) {
    b.writeUInt32LE(channels[0][f], 8 * f);
    b.writeUInt32LE(channels[1][f], 8 * f + 4);
  }
  return b;
};
function firstDifference(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i += 4) if (a.readUInt32LE(i) !== b.readUInt32LE(i)) return i / 4;
  return a.length === b.length ? -1 : n / 4;
}

// The test file: noise bursts and a low tone at changing levels, then
// silence, left and right different.
function testSignal(rate, seconds) {
  const n = Math.round(rate * seconds);
  const left = new Float32Array(n);
  const right = new Float32Array(n);
  let state = 12345;
  const noise = () => {
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
    return (state | 0) / 2147483648;
  };
  for (let i = 0; i < n; ++i) {
    const t = i / rate;
    const burst = t % 0.25 < 0.06 ? Math.exp(-(t % 0.25) * 40) : 0;
    const level = t < 1.5 ? 0.3 + 0.6 * Math.abs(Math.sin(t * 3)) : 0;
    left[i] = level * (0.7 * burst * noise() + 0.3 * Math.sin(2 * Math.PI * 110 * t));
    right[i] = level * (0.6 * burst * noise() + 0.35 * Math.sin(2 * Math.PI * 165 * t));
  }
  return [left, right];
}

// ---------------------------------------------------------------------------
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'skarnel-web-test-'));
const profile = path.join(work, 'profile');
const downloads = path.join(work, 'downloads');
fs.mkdirSync(profile);
fs.mkdirSync(downloads);
fs.mkdirSync(out, { recursive: true });
const server = await serve(site, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
const browserArgs = ['--autoplay-policy=no-user-gesture-required', '--no-first-run', '--no-default-browser-check', '--disable-gpu', '--mute-audio'];
// Chromium's sandbox refuses to run as root; elsewhere it stays on.
if (process.getuid && process.getuid() === 0) browserArgs.push('--no-sandbox');
let browser = null;
let pid = 0;
const watchdog = setTimeout(() => {
  console.log('FAILED: the whole test took longer than 150 s');
  if (pid) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  process.exit(1);
}, 150000);

try {
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: profile,
    args: browserArgs,
    env: { ...process.env, HOME: work },
    timeout: 30000,
    protocolTimeout: 60000,
  });
  pid = browser.process().pid;
  const page = await browser.newPage();
  page.setDefaultTimeout(20000);
  const errors = [];
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  page.on('pageerror', (e) => errors.push(e.message));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForSelector('body[data-ready="true"]');
  check(await page.evaluate(() => window.skarnel.isolated()), 'the page is cross-origin isolated (settings through shared memory)');

  const statusText = () => page.$eval('#status', (e) => e.textContent ?? '');
  const shown = () =>
    page.$$eval('.control', (rows) =>
      rows.map((r) => ({
        name: r.querySelector('label').textContent,
        display: r.querySelector('input[type="text"]').value,
        unit: r.querySelector('.unit').textContent,
      })),
    );
  const controlsMatch = async (requests) => {
    const expected = paramsJson(requests).parameters.filter((p) => p.announced);
    const got = await shown();
    const bad = expected.filter(
      (p, i) => !got[i] || got[i].name !== p.name || got[i].display !== p.display.trim() || got[i].unit !== p.label,
    );
    if (bad.length) console.log('  differ:', JSON.stringify(bad), JSON.stringify(got));
    return got.length === expected.length && bad.length === 0;
  };
  check(await controlsMatch([]), 'the eleven controls show the names, units and texts of skarnel params (defaults)');

  // Typed values give the normalised value the command's --param gives.
  const typed = [
    ['Threshold', '-12'],
    ['Ratio', '4'],
    ['Attack', '10'],
    ['Gain', '+3 dB'],
    ['Big freq.', '200'],
    ['0 dB clip', 'atan'],
    ['Affect lows', '-7.5'],
  ];
  for (const [name, value] of typed) {
    const index = await page.$$eval('.control label', (ls, n) => ls.findIndex((l) => l.textContent === n), name);
    const field = (await page.$$('.control input[type="text"]'))[index];
    await field.click({ clickCount: 3 });
    await field.type(value);
    await field.press('Enter');
    const got = (await page.evaluate(() => window.skarnel.values()))[index];
    const want = Math.fround(paramsJson([`${name}=${value}`]).parameters[index].value);
    check(got === want, `typing ${name} ${value} sets ${want} as --param does (page: ${got})`);
  }
  check(await controlsMatch(typed.map(([n, v]) => `${n}=${v}`)), 'the controls show the texts of skarnel params at the typed values');

  // Double click resets to the default.
  const threshold = (await page.$$('.control input[type="range"]'))[4];
  await threshold.click({ clickCount: 2 });
  check((await page.evaluate(() => window.skarnel.values()))[4] === 1, 'a double click resets Threshold to its default');

  // The keyboard moves a control: the arrows by a hundredth, Home to 0.
  await threshold.focus();
  await page.keyboard.press('ArrowDown');
  const afterArrow = (await page.evaluate(() => window.skarnel.values()))[4];
  await page.keyboard.press('Home');
  const afterHome = (await page.evaluate(() => window.skarnel.values()))[4];
  const homeText = await page.$$eval('.control input[type="text"]', (fields) => fields[4].value);
  check(afterArrow === Math.fround(0.99) && afterHome === 0 && homeText === paramsJson(['Threshold=0n']).parameters[4].display.trim(),
    `the arrow keys and Home move Threshold (${afterArrow}, ${afterHome}, "${homeText}")`);
  await threshold.click({ clickCount: 2 });

  // Offline renders of a test file at three settings, bit for bit the
  // command's render; each downloaded WAV equals the page's offline render.
  const input = path.join(work, 'test-input.wav');
  const rate = 44100;
  writeWav(input, testSignal(rate, 2), rate);
  await (await page.$('#file')).uploadFile(input);
  await until('the test file to load', async () => (await statusText()).startsWith('test-input.wav:'));
  const settings = [
    ['Threshold=-20', 'Ratio=4', 'Attack=1', 'Release=50'],
    ['Threshold=-30', 'Affect lows=+12', 'Affect highs=-6', 'Big freq.=200', '0 dB clip=Atan', 'Gain=+6', 'Curve shape=40'],
    ['Threshold=-12', 'Ratio=inf', 'Affect mids=+15', 'Release=500', '0 dB clip=Sinus wrap', 'Curve shape=-60'],
  ];
  for (const [k, requests] of settings.entries()) {
    const preset = path.join(work, `preset-${k}.json`);
    fs.writeFileSync(preset, run(['params', '--json', ...requests.flatMap((r) => ['-p', r])]));
    const expected = path.join(work, `expected-${k}.wav`);
    run(['render', input, '-o', expected, '--warm-up', '0', '--no-dither', '--bit-depth', '32f', '-q', '--no-loudness', '--preset', preset]);
    await (await page.$('#preset-file')).uploadFile(preset);
    await until('the preset', async () => (await statusText()).startsWith(`preset: preset-${k}.json`));
    for (const f of fs.readdirSync(downloads)) fs.rmSync(path.join(downloads, f));
    await page.click('#render');
    const file = await until('the download', async () => {
      const done = fs.readdirSync(downloads).filter((f) => f.endsWith('.wav'));
      return done.length ? path.join(downloads, done[0]) : null;
    });
    await sleep(200);
    const page32 = wavData(file);
    const native = wavData(expected);
    const at = firstDifference(page32.data, native.data);
    check(page32.format.tag === 3 && page32.format.bits === 32 && at < 0,
      `setting ${k + 1} (${requests.join(' ')}): the page's render equals skarnel render${at >= 0 ? `; first difference at sample ${at}` : ''}`);
    const offline = interleaved(await page.evaluate(() => window.skarnel.renderOffline(false)));
    const od = firstDifference(offline, page32.data);
    check(od < 0, `setting ${k + 1}: the downloaded WAV equals the offline render${od >= 0 ? ` (first difference at sample ${od}: ${offline.readUInt32LE(4 * od).toString(16)} against ${page32.data.readUInt32LE(4 * od).toString(16)})` : ''}`);
    if (k === 0) fs.copyFileSync(file, path.join(out, 'render-setting-1.wav'));
  }
  check(await controlsMatch(settings[2]), 'after loading a preset the controls show its texts');

  // Bypass passes the input exactly.
  const bypassed = interleaved(await page.evaluate(() => window.skarnel.renderOffline(true)));
  const source = interleaved((await page.evaluate(() => window.skarnel.source())).channels);
  check(firstDifference(bypassed, source) < 0, 'bypassed, the worklet passes the input exactly');

  // Live: meters and trace move on a loud signal and rest in silence.
  await page.select('#signal', 'drums');
  for (const [index, value] of [[4, '-30'], [7, '100']]) {
    const field = (await page.$$('.control input[type="text"]'))[index];
    await field.click({ clickCount: 3 });
    await field.type(value);
    await field.press('Enter');
  }
  await page.click('#play');
  await sleep(1500);
  const loud = await page.evaluate(() => window.skarnel.meters());
  const loudTrace = await page.evaluate(() => window.skarnel.traceGains(200));
  check(loud.inLeft > -20 && loud.outLeft > -30 && loud.gr > 3, `meters move on loud signal (${JSON.stringify(loud)})`);
  check(Math.min(...loudTrace) < 0.7, `the trace shows gain reduction (smallest gain ${Math.min(...loudTrace).toFixed(3)})`);
  await page.setViewport({ width: 1280, height: 900 });
  await sleep(300);
  await page.screenshot({ path: path.join(out, 'page-1280x900.png'), fullPage: true });
  await page.setViewport({ width: 640, height: 900, deviceScaleFactor: 2 });
  await sleep(300);
  await page.screenshot({ path: path.join(out, 'page-640x900-at-2x.png'), fullPage: true });
  await page.setViewport({ width: 1280, height: 900 });
  await page.click('#play'); // stop
  // The fastest release, so that the gain is back at unity within the wait.
  const release = (await page.$$('.control input[type="text"]'))[7];
  await release.click({ clickCount: 3 });
  await release.type('0n');
  await release.press('Enter');
  await sleep(3500);
  const quiet = await page.evaluate(() => window.skarnel.meters());
  const quietTrace = await page.evaluate(() => window.skarnel.traceGains(20));
  check(quiet.inLeft <= -90 && quiet.outLeft <= -90 && quiet.gr < 0.05, `meters rest in silence (${JSON.stringify(quiet)})`);
  check(Math.min(...quietTrace) > 0.999, `the trace rests at no gain reduction in silence (${quietTrace.slice(-5).join(' ')})`);

  // Served without cross-origin isolation (any static host): settings and
  // meters go over the message port.
  const plain = await serve(site, 0, { isolated: false });
  try {
    await page.goto(`http://127.0.0.1:${plain.address().port}/`, { waitUntil: 'load' });
    await page.waitForSelector('body[data-ready="true"]');
    check(!(await page.evaluate(() => window.skarnel.isolated())), 'a page that is not cross-origin isolated starts');
    const field = (await page.$$('.control input[type="text"]'))[4];
    await field.click({ clickCount: 3 });
    await field.type('-30');
    await field.press('Enter');
    await page.click('#play');
    await sleep(1200);
    const m = await page.evaluate(() => window.skarnel.meters());
    check(m.blocks > 100 && m.inLeft > -20 && m.gr > 1, `without isolation the meters move through the port (${JSON.stringify(m)})`);
    await page.click('#play');
  } finally {
    plain.close();
  }

  check(errors.length === 0, `no console error${errors.length ? `: ${errors.join(' | ')}` : ''}`);
} catch (error) {
  console.log(`FAILED: ${error.stack ?? error}`);
  failures.push(String(error));
} finally {
  clearTimeout(watchdog);
  if (browser) await Promise.race([browser.close().catch(() => {}), sleep(5000)]);
  if (pid) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {}
  }
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(failures.length ? `${failures.length} failed` : 'all passed');
process.exit(failures.length ? 1 : 0);
