// Frames per second of the browser build in headless chromium (WebGL on
// SwiftShader) with the frame pacing off (each frame finished before the
// next, as a driver's SwapBuffers holds a program back), against the viewer
// itself (one
// round of quellspan-bench: the spinning viewer on X with Mesa) and against
// the same program's frames drawn offscreen by quellspan-snapshot (each frame
// finished before the next), alternating, on a window of 972 x 972. Also
// where the page's frame time goes, timed inside the page (?profile=1), the
// bytes the page hands to WebGL per frame while the figure spins, the page's
// main-thread time per frame (chromium's TaskDuration, WebAssembly included,
// and the part of it on a CPU) and the time from a tab starting to open the page to the notice: the first
// open in a new browser, and the median of five more in that warm browser.
//
// Usage: node bench.js --viewer QUELLSPAN-BENCH --snapshot PATH [--page PATH]
//                      [--trials N] [--seconds S] [--display]
'use strict';

const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');
const d = require('./page_driver');

const kScreenHeight = 1080;  // window 972 x 972
const kSize = 972;
const kWarmUpFrames = 10;
const kNativeFrames = 60;
const kWarmOpens = 5;  // opens of the page in a warm browser, after the first

function Options(argv) {
  const o = { trials: 3, seconds: 5, snapshot: null, viewer: null, display: false };
  for (let i = 0; i < argv.length; ++i) {
    const a = argv[i];
    if (a === '--trials') o.trials = parseInt(argv[++i], 10);
    else if (a === '--seconds') o.seconds = parseFloat(argv[++i]);
    else if (a === '--snapshot') o.snapshot = argv[++i];
    else if (a === '--viewer') o.viewer = argv[++i];
    else if (a === '--display') o.display = true;
    else if (a === '--page') process.env.QS_WEB_PAGE = argv[++i];
    else throw new Error('unknown option ' + a);
  }
  if (!o.snapshot) throw new Error('--snapshot PATH (quellspan-snapshot) is needed');
  if (!o.viewer) throw new Error('--viewer PATH (quellspan-bench) is needed');
  return o;
}

// The time the main threads of the browser's page renderers (the processes
// under the browser's that run with --type=renderer, the browser's own UI
// left out) have spent on a CPU, in ms, from Linux's /proc (schedstat, in
// ns). Unlike TaskDuration, which is the wall time of the main thread's
// tasks, it leaves out the time the thread waited for a CPU that other
// processes held, so it stays put on a busy machine.
function RendererCpuMs(browserPid) {
  let rows;
  try {
    rows = execFileSync('ps', ['-e', '-o', 'pid=,ppid=,args='], { encoding: 'utf8' }).split('\n')
      .map((line) => line.trim().split(/\s+/)).filter((r) => r.length > 2);
  } catch (e) {
    return NaN;
  }
  const under = new Set([String(browserPid)]);
  for (let grew = true; grew;) {
    grew = false;
    for (const r of rows) {
      if (under.has(r[1]) && !under.has(r[0])) {
        under.add(r[0]);
        grew = true;
      }
    }
  }
  let ns = 0;
  for (const r of rows) {
    const args = r.slice(2);
    if (!under.has(r[0]) || !args.includes('--type=renderer') || args.includes('--top-chrome-webui')) continue;
    try {
      ns += Number(fs.readFileSync(`/proc/${r[0]}/task/${r[0]}/schedstat`, 'utf8').split(' ')[0]);
    } catch (e) {
      // The process has ended meanwhile.
    }
  }
  return ns / 1e6;
}

function Median(values) {
  const v = values.slice().sort((a, b) => a - b);
  return v[Math.floor(v.length / 2)];
}

// Notes in the tab when the notice opens, in ms since the tab started to open
// the page (window.qsNoticeShownAt).
function WatchNotice(tab) {
  return tab.evaluateOnNewDocument(() => {
    new MutationObserver(function (changes, observer) {
      if (document.querySelector('dialog.qs-box[open]')) {
        window.qsNoticeShownAt = performance.now();
        observer.disconnect();
      }
    }).observe(document, { subtree: true, childList: true, attributes: true, attributeFilter: ['open'] });
  });
}

// Frames per second of the page over `seconds`, after a warm-up, with the
// page's own timing of the frames' parts over the same span and its
// main-thread time per frame. paced: the frames follow the display, as
// they do for a user; with the pacing off, the page waits at each frame's
// end for the GL to finish it (the part timed as rasterising).
async function PageRate(seconds, paced) {
  const browser = await d.Launch();
  try {
    const query = paced ? '?profile=1' : '?pacing=off&profile=1';
    const opened = await d.OpenPage(browser, kScreenHeight, query);
    await d.WaitForBox(opened);
    await d.DismissBox(opened);
    await d.WaitForWindow(opened, kWarmUpFrames, 60000);
    const cdp = await opened.createCDPSession();
    await cdp.send('Performance.enable');
    const taskTime = async () => (await cdp.send('Performance.getMetrics')).metrics
      .find((m) => m.name === 'TaskDuration').value;
    const look = () => opened.evaluate(() => [performance.now(), window.quellspanPage.frames(),
                                             window.quellspanPage.profile(false)]);
    await opened.evaluate(() => window.quellspanPage.profile(true));
    const browserPid = browser.browser.process().pid;
    const start = await look();
    const task0 = await taskTime();
    const cpu0 = RendererCpuMs(browserPid);
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const task1 = await taskTime();
    const cpu1 = RendererCpuMs(browserPid);
    const end = await look();
    const size = await d.CanvasRect(opened);
    if (size.width !== kSize) throw new Error(`the page's window is ${size.width} wide, not ${kSize}`);
    const frames = end[1] - start[1];
    return { rate: frames / ((end[0] - start[0]) / 1000), profile: end[2], mainThreadMs: (task1 - task0) * 1000 / frames,
             mainThreadCpuMs: (cpu1 - cpu0) / frames };
  } finally {
    await d.Close(browser);
  }
}

// ms from a tab starting to open the page (from disk) to the notice, for
// `opens` tabs one after another in one new browser: the first open, then
// opens in a warm browser. Each tab is closed before the next opens.
async function OpeningTimes(opens) {
  const browser = await d.Launch();
  try {
    const times = [];
    for (let i = 0; i < opens; ++i) {
      const tab = await d.OpenPage(browser, kScreenHeight, '', WatchNotice);
      await d.WaitForBox(tab);
      times.push(await tab.evaluate(() => window.qsNoticeShownAt));
      await tab.close();
    }
    return times;
  } finally {
    await d.Close(browser);
  }
}

// Frames per second of the spinning viewer itself: one round of
// quellspan-bench (on its private Xvfb, or $DISPLAY with --display; its
// sway variant is left out).
function ViewerRate(o) {
  const args = ['--trials', '1', '--seconds', String(o.seconds), '--no-wayland'].concat(o.display ? ['--display'] : []);
  const out = execFileSync(o.viewer, args, { encoding: 'utf8', env: Object.assign({}, process.env, { vblank_mode: '0' }) });
  const m = /round 1: program ([0-9.]+)/.exec(out);
  if (!m) throw new Error('quellspan-bench gave no program time:\n' + out);
  return 1000 / parseFloat(m[1]);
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
  const web = [], viewer = [], native = [], profiles = [], mainThread = [], firstOpens = [], warmOpens = [];
  const paced = [], pacedMainThread = [], pacedMainThreadCpu = [];
  for (let t = 0; t < o.trials; ++t) {
    viewer.push(ViewerRate(o));
    const page = await PageRate(o.seconds);
    web.push(page.rate);
    profiles.push(page.profile);
    mainThread.push(page.mainThreadMs);
    const opening = await OpeningTimes(1 + kWarmOpens);
    firstOpens.push(opening[0]);
    warmOpens.push(Median(opening.slice(1)));
    native.push(NativeRate(o.snapshot));
    const shown = await PageRate(o.seconds, true);
    paced.push(shown.rate);
    pacedMainThread.push(shown.mainThreadMs);
    pacedMainThreadCpu.push(shown.mainThreadCpuMs);
    process.stderr.write(`trial ${t + 1}: page ${web[t].toFixed(1)} fps, viewer ${viewer[t].toFixed(1)} fps, ` +
                         `snapshot ${native[t].toFixed(1)} fps\n`);
  }
  const w = Median(web), v = Median(viewer), n = Median(native);
  const ms = (rate) => (1000 / rate).toFixed(1);
  console.log(`Browser page (headless chromium, SwiftShader WebGL, ${kSize}x${kSize}, pacing off), ` +
              `medians of ${o.trials} alternating trials:`);
  console.log(`  page      ${w.toFixed(1)} frames/s  (${ms(w)} ms per frame)`);
  console.log(`  viewer    ${v.toFixed(1)} frames/s  (${ms(v)} ms per frame, the spinning viewer on X, Mesa)`);
  console.log(`  snapshot  ${n.toFixed(1)} frames/s  (${ms(n)} ms per frame, quellspan-snapshot: offscreen, ` +
              'each frame finished before the next)');
  const perTrial = (others) => web.map((x, i) => (x / others[i]).toFixed(2)).join(' ');
  console.log(`  page / viewer    ${(w / v).toFixed(2)}  (per trial ${perTrial(viewer)})`);
  console.log(`  page / snapshot  ${(w / n).toFixed(2)}  (per trial ${perTrial(native)})`);
  const part = (list, key) => Median(list.map((p) => p[key])).toFixed(2);
  const pages = profiles;
  console.log(`  bytes handed to WebGL per spinning frame  ${Math.round(Median(pages.map((p) => p.uploadBytes + p.uniformBytes)))} ` +
              `(buffers ${Math.round(Median(pages.map((p) => p.uploadBytes)))}, ` +
              `uniforms ${Math.round(Median(pages.map((p) => p.uniformBytes)))})`);
  console.log(`  page main-thread time per frame (TaskDuration), frames paced by the display  ` +
              `${Median(pacedMainThread).toFixed(2)} ms  (per trial ${pacedMainThread.map((x) => x.toFixed(2)).join(' ')}; ` +
              `${Median(paced).toFixed(1)} frames/s)`);
  console.log(`    of it on a CPU (the renderer's main thread, /proc's schedstat: without the waits for a CPU that ` +
              `other processes held)  ${Median(pacedMainThreadCpu).toFixed(2)} ms  ` +
              `(per trial ${pacedMainThreadCpu.map((x) => x.toFixed(2)).join(' ')})`);
  console.log(`  the same with the pacing off (waits for the GPU process included)  ${Median(mainThread).toFixed(2)} ms  ` +
              `(per trial ${mainThread.map((x) => x.toFixed(2)).join(' ')})`);
  const pageBytes = fs.statSync(d.PagePath()).size;
  console.log(`  the page file  ${pageBytes} bytes (${(zlib.gzipSync(fs.readFileSync(d.PagePath())).length / 1000).toFixed(0)} kB gzipped)`);
  console.log(`  from a tab starting to open the page (from disk) to the notice, median of ${kWarmOpens} opens ` +
              `in a warm browser  ${Median(warmOpens).toFixed(0)} ms  (per trial ${warmOpens.map((x) => x.toFixed(0)).join(' ')}); ` +
              `the first open in a new browser  ${Median(firstOpens).toFixed(0)} ms  ` +
              `(per trial ${firstOpens.map((x) => x.toFixed(0)).join(' ')})`);
  console.log('  where the page\'s frame goes (ms per frame, timed inside the page):');
  console.log(`    program (WebAssembly: the frame, comparing the runs with the last frame's)  ${part(profiles, 'program')}`);
  console.log(`    page draw calls (${Math.round(Median(profiles.map((p) => p.indices)))} ` +
              `indices in ${Median(profiles.map((p) => p.draws))} draws)  ${part(profiles, 'draw')}, of which ` +
              `uploads ${part(profiles, 'upload')} and drawElements ${part(profiles, 'drawCalls')}`);
  console.log(`    rasterising (waiting for the GL to finish the frame)  ${part(profiles, 'finish')}`);
  console.log(`    waiting for the browser between frames  ${part(profiles, 'wait')}`);
}

Main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
