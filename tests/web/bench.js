// Frames per second of the browser build in headless chromium (WebGL on
// SwiftShader) with the frame pacing off, against the same program's frames
// drawn natively with Mesa (quellspan-snapshot, offscreen, each frame
// finished before the next), alternating, on a window of 972 x 972.
//
// Usage: node bench.js --snapshot PATH [--page PATH] [--trials N] [--seconds S]
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const d = require('./page_driver');

const kScreenHeight = 1080;  // window 972 x 972
const kSize = 972;
const kWarmUpFrames = 10;
const kNativeFrames = 60;

function Options(argv) {
  const o = { trials: 3, seconds: 5, snapshot: null };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--trials') o.trials = parseInt(argv[++i], 10);
    else if (a === '--seconds') o.seconds = parseFloat(argv[++i]);
    else if (a === '--snapshot') o.snapshot = argv[++i];
    else if (a === '--page') process.env.QS_WEB_PAGE = argv[++i];
    else throw new Error('unknown option ' + a);
  }
  if (!o.snapshot) throw new Error('--snapshot PATH (quellspan-snapshot) is needed');
  return o;
}

function Median(values) {
  const v = values.slice().sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

// Frames per second of the page over `seconds`, after a warm-up.
async function PageRate(seconds) {
  const browser = await d.Launch();
  try {
    const page = await d.OpenPage(browser, kScreenHeight, '?pacing=off');
    await d.WaitForBox(page);
    await d.DismissBox(page);
    await d.WaitForWindow(page, kWarmUpFrames, 60000);
    const start = await page.evaluate(() => [performance.now(), window.quellspanPage.frames()]);
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const end = await page.evaluate(() => [performance.now(), window.quellspanPage.frames()]);
    return (end[1] - start[1]) / ((end[0] - start[0]) / 1000);
  } finally {
    await d.Close(browser);
  }
}

// Frames per second of the native drawing: the time of K + 1 frames less the
// time of one, so start-up does not count.
function NativeRate(snapshot) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quellspan-bench-'));
  const run = (frames) => {
    const t0 = process.hrtime.bigint();
    execFileSync(snapshot, ['--size', String(kSize), '--frames', String(frames), '-o', path.join(dir, 'f.png')]);
    return Number(process.hrtime.bigint() - t0) / 1e9;
  };
  try {
    const one = run(0);
    const many = run(kNativeFrames);
    return kNativeFrames / Math.max(many - one, 1e-6);
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

async function Main() {
  const o = Options(process.argv.slice(2));
  const web = [], native = [];
  for (let t = 0; t < o.trials; ++t) {
    native.push(NativeRate(o.snapshot));
    web.push(await PageRate(o.seconds));
    process.stderr.write(`trial ${t + 1}: page ${web[t].toFixed(1)} fps, native ${native[t].toFixed(1)} fps\n`);
  }
  const w = Median(web), n = Median(native);
  console.log(`Browser page (headless chromium, SwiftShader WebGL, ${kSize}x${kSize}, pacing off):`);
  console.log(`  page    ${w.toFixed(1)} frames/s  (${(1000 / w).toFixed(1)} ms per frame)`);
  console.log(`  native  ${n.toFixed(1)} frames/s  (${(1000 / n).toFixed(1)} ms per frame, Mesa, quellspan-snapshot)`);
  const ratios = web.map((x, i) => x / native[i]);
  console.log(`  page / native  ${(w / n).toFixed(2)}  (medians of ${o.trials} alternating trials; ` +
              `per trial ${ratios.map((r) => r.toFixed(2)).join(' ')}, median ${Median(ratios).toFixed(2)})`);
}

Main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
