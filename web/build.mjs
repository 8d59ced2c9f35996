// Builds the static site: the page's TypeScript bundled by esbuild (no
// type-checking, no framework), the HTML, the style sheet and skarnel.wasm.
// The site is made in a temporary folder beside OUT and renamed into place,
// so OUT is whole or absent.
//   node web/build.mjs --wasm build/wasm/skarnel.wasm --out build/web
import { build } from 'esbuild';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  if (at < 0 || at + 1 >= args.length) throw new Error(`build.mjs: ${name} is missing`);
  return path.resolve(args[at + 1]);
};
const wasm = option('--wasm');
const out = option('--out');

const temporary = `${out}.tmp-${process.pid}`;
fs.rmSync(temporary, { recursive: true, force: true });
fs.mkdirSync(temporary, { recursive: true });
try {
  const common = { bundle: true, minify: false, sourcemap: false, target: 'es2020', logLevel: 'warning' };
  await build({ ...common, entryPoints: [path.join(here, 'src/app.ts')], format: 'esm', outfile: path.join(temporary, 'app.js') });
  await build({ ...common, entryPoints: [path.join(here, 'src/worklet.ts')], format: 'esm', outfile: path.join(temporary, 'worklet.js') });
  await build({ ...common, entryPoints: [path.join(here, 'src/curve-worker.ts')], format: 'iife', outfile: path.join(temporary, 'curve-worker.js') });
  for (const file of ['index.html', 'style.css']) fs.copyFileSync(path.join(here, 'src', file), path.join(temporary, file));
  fs.copyFileSync(wasm, path.join(temporary, 'skarnel.wasm'));
  for (const file of fs.readdirSync(temporary)) {
    const fd = fs.openSync(path.join(temporary, file), 'r');
    fs.fsyncSync(fd);
    fs.closeSync(fd);
  }
  const old = `${out}.old-${process.pid}`;
  if (fs.existsSync(out)) fs.renameSync(out, old);
  fs.renameSync(temporary, out);
  fs.rmSync(old, { recursive: true, force: true });
} catch (error) {
  fs.rmSync(temporary, { recursive: true, force: true });
  throw error;
}
