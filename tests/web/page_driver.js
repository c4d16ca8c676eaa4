// Drives the browser build of the viewer (quellspan.html) in the system's
// browsers: chromium headless with WebGL on SwiftShader, and firefox-esr on a
// private Xvfb (it has WebGL there, not headless) over WebDriver BiDi, both
// through puppeteer-core; and WebKitGTK's MiniBrowser on a private Xvfb
// through WebKitWebDriver and selenium-webdriver. Opens the page on a
// "screen" of a given size, reads and closes its message boxes, types,
// clicks, drags with the mouse or a finger, and grabs the canvas's pixels.
// Shared by the tests, the benchmark and the README's picture.
//
// What the tests may ask of a page, in every engine (puppeteer's names):
// evaluate(fn, arg), $(selector), $eval(selector, fn), click(selector),
// title(), keyboard.press/down/up(key), mouse.move(x, y)/down()/up(), close(),
// and the helpers below (WaitFor, WaitForBox, DismissBox, Grab, Drag, ...).
// The WebKit page implements just these; touch, emulated pixel ratios and the
// browser's console are chromium's and Firefox's only.
'use strict';

const { spawn } = require('child_process');
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');
const net = require('net');
const zlib = require('zlib');

// The node modules are installed by scripts/install-web-test-modules.sh
// (test.sh runs it), not by the tests themselves.
let puppeteer;
try {
  puppeteer = require('puppeteer-core');
} catch (e) {
  throw new Error('the browser tests need their node modules (puppeteer-core), which are not installed where ' +
                  `NODE_PATH points (${process.env.NODE_PATH || 'unset'}): run scripts/install-web-test-modules.sh`);
}

// Headless with a working WebGL (SwiftShader through ANGLE), and nothing
// that talks to the network or changes the profile behind the test's back.
const kChromiumArgs = [
  '--no-sandbox',
  '--enable-unsafe-swiftshader',
  '--use-angle=swiftshader',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// WebKitGTK's MiniBrowser: QS_MINIBROWSER, else where Debian's
// libwebkit2gtk-4.1-0 puts it, under the machine's library folder
// (/usr/lib/<arch>/webkit2gtk-4.1).
function MiniBrowserPath() {
  if (process.env.QS_MINIBROWSER) return process.env.QS_MINIBROWSER;
  const kDefault = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
  let folders = [];
  try {
    folders = fs.readdirSync('/usr/lib');
  } catch (e) {
    return kDefault;
  }
  for (const folder of folders) {
    const candidate = path.join('/usr/lib', folder, 'webkit2gtk-4.1', 'MiniBrowser');
    if (fs.existsSync(candidate)) return candidate;
  }
  return kDefault;
}

// The engines, by the name QS_ENGINE gives.
const kEngines = {
  chromium: {
    executable: () => process.env.QS_CHROMIUM || '/usr/bin/chromium',
    options: { browser: 'chrome', headless: true, args: kChromiumArgs, protocol: 'cdp' },
    display: false,
    emulates: true,
  },
  firefox: {
    executable: () => process.env.QS_FIREFOX || '/usr/bin/firefox-esr',
    options: { browser: 'firefox', headless: false, protocol: 'webDriverBiDi',
               extraPrefsFirefox: { 'browser.shell.checkDefaultBrowser': false, 'datareporting.policy.dataSubmissionEnabled': false } },
    display: true,
    emulates: true,
  },
  webkit: {
    executable: MiniBrowserPath,
    webDriver: () => process.env.QS_WEBKIT_DRIVER || 'WebKitWebDriver',
    display: true,
  },
};

function EngineName() {
  return process.env.QS_ENGINE || 'chromium';
}

// The page under test: QS_WEB_PAGE, or the web build's output.
function PagePath() {
  return process.env.QS_WEB_PAGE || path.resolve(__dirname, '../../build/web/quellspan.html');
}

// A private X server for a browser that needs a display; resolves to
// {display, process}. It never resets: a server that resets when its last
// client leaves drops one that is connecting at that moment.
function StartXvfb() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1200x24', '-nolisten', 'tcp', '-noreset'],
                         { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
    let number = '', log = '';
    const timer = setTimeout(() => { server.kill(); reject(new Error('Xvfb did not start in 10 s: ' + log)); }, 10000);
    server.stderr.on('data', (b) => { log += b; });
    server.stdio[3].on('data', (b) => {
      number += b;
      if (number.includes('\n')) {
        clearTimeout(timer);
        resolve({ display: ':' + number.trim(), process: server });
      }
    });
    server.on('exit', (code) => { clearTimeout(timer); reject(new Error(`Xvfb ended (${code}): ${log}`)); });
    server.on('error', (e) => { clearTimeout(timer); reject(e); });
  });
}

// Whether the engine can show a screen {scale, touch}: chromium and Firefox
// emulate any pixel ratio and a touch screen in each tab; WebKitGTK takes a
// whole number of device pixels per CSS pixel from GDK_SCALE for the whole
// browser (Launch's `scale`), and has no touch screen here.
function CanShow(screen) {
  if (kEngines[EngineName()].emulates) return true;
  return !screen.touch && Number.isInteger(screen.scale || 1);
}

// A browser of the engine QS_ENGINE names (chromium unless given), with a
// fresh profile of its own. options.scale: the device pixels per CSS pixel
// of the pages it will show, for an engine that cannot change them per page.
async function Launch(options) {
  const name = EngineName();
  const engine = kEngines[name];
  if (!engine) throw new Error('QS_ENGINE is chromium, firefox or webkit, not ' + name);
  const executablePath = engine.executable();
  if (!fs.existsSync(executablePath)) throw new Error(`${executablePath} is missing (scripts/ensure-deps.sh web)`);
  let xvfb = null;
  const env = Object.assign({}, process.env);
  if (engine.display) {
    xvfb = await StartXvfb();
    env.DISPLAY = xvfb.display;
  }
  if (!engine.emulates) env.GDK_SCALE = String((options && options.scale) || 1);
  try {
    if (engine.webDriver) {
      return Object.assign(await LaunchWebDriver(engine, executablePath, env), { engine: name, xvfb });
    }
    const browser = await puppeteer.launch(Object.assign({ executablePath, env, defaultViewport: null,
                                                           timeout: 60000 }, engine.options));
    return { browser, engine: name, xvfb };
  } catch (e) {
    if (xvfb) xvfb.process.kill();
    throw e;
  }
}

async function Close(session) {
  try {
    await session.browser.close();
  } finally {
    if (session.server) session.server.kill();
    if (session.xvfb) session.xvfb.process.kill();
  }
}

// Browsers shared by the tests of one file, each started when first asked
// for: one, or for an engine that takes the pixel ratio at its start, one per
// ratio (get's options.scale). A test closes the pages it opened with
// ClosePages; the file closes the browsers after its last test.
function Browsers() {
  const started = new Map();
  return {
    get(options) {
      const scale = kEngines[EngineName()].emulates ? 1 : (options && options.scale) || 1;
      if (!started.has(scale)) started.set(scale, Launch({ scale }));
      return started.get(scale);
    },
    async close() {
      const all = [...started.values()];
      started.clear();
      for (const session of all) await Close(await session);
    },
  };
}

// Closes the pages opened on the browser that are still open.
async function ClosePages(session) {
  const pages = session.pages || [];
  session.pages = [];
  for (const page of pages) {
    if (!page.isClosed()) await page.close();
  }
}

// --- WebKit through WebDriver ------------------------------------------------

// A TCP port that nothing listens on just now.
function FreePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const port = server.address().port;
      server.close(() => resolve(port));
    });
  });
}

// Starts WebKitWebDriver on the display in env and a MiniBrowser session
// through it; resolves to {browser (a WebDriverBrowser), server}.
async function LaunchWebDriver(engine, executablePath, env) {
  let selenium;
  try {
    selenium = require('selenium-webdriver');
  } catch (e) {
    throw new Error('the WebKit tests need their node modules (selenium-webdriver), which are not installed where ' +
                    `NODE_PATH points (${process.env.NODE_PATH || 'unset'}): run scripts/install-web-test-modules.sh`);
  }
  const port = await FreePort();
  const server = spawn(engine.webDriver(), ['--port=' + port, '--host=127.0.0.1'],
                       { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  server.stderr.on('data', (b) => { log += b; });
  server.on('error', (e) => { log += e.message; });
  try {
    // The server answers /status once it listens.
    const url = `http://127.0.0.1:${port}`;
    const ready = await PollUntil(15000, async () => {
      if (server.exitCode !== null) return 'ended';
      try {
        return (await fetch(url + '/status')).ok;
      } catch (e) {
        return false;
      }
    }, (r) => r === true || r === 'ended', 100);
    if (ready.last !== true) throw new Error(`WebKitWebDriver did not answer on port ${port} in 15 s: ${log}`);
    const driver = await new selenium.Builder().usingServer(url).withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: executablePath, args: ['--automation'] },
    }).build();
    const browser = new WebDriverBrowser(driver, selenium, await driver.getWindowHandle());
    return { browser, server };
  } catch (e) {
    server.kill();
    throw e;
  }
}

// WebDriver's codes for the keys the tests press, by puppeteer's names.
function WebDriverKey(selenium, key) {
  const named = { Escape: 'ESCAPE', Enter: 'ENTER', Shift: 'SHIFT', Alt: 'ALT', Control: 'CONTROL', Tab: 'TAB',
                  Backspace: 'BACK_SPACE', ArrowLeft: 'ARROW_LEFT', ArrowRight: 'ARROW_RIGHT', ArrowUp: 'ARROW_UP',
                  ArrowDown: 'ARROW_DOWN' };
  if (named[key]) return selenium.Key[named[key]];
  if (/^F([1-9]|1[0-2])$/.test(key)) return selenium.Key[key];
  if (key.length === 1) return key;
  throw new Error('no WebDriver code for the key ' + key);
}

// One MiniBrowser; each page is a window of its own. The first window stays
// blank for the session's life: WebDriver ends the session with its last
// window.
class WebDriverBrowser {
  constructor(driver, selenium, home) {
    this.driver = driver;
    this.selenium = selenium;
    this.home = home;
    this.current = home;
  }

  async newPage() {
    await this.Focus(this.home);
    await this.driver.switchTo().newWindow('window');
    const handle = await this.driver.getWindowHandle();
    this.current = handle;
    return new WebDriverPage(this, handle);
  }

  // Makes the window the one WebDriver's commands go to.
  async Focus(handle) {
    if (this.current !== handle) {
      await this.driver.switchTo().window(handle);
      this.current = handle;
    }
  }

  async close() {
    await this.driver.quit();
  }
}

// A page in one MiniBrowser window, with the part of puppeteer's Page that
// the tests use (see the top of this file). Page coordinates are CSS pixels.
class WebDriverPage {
  constructor(browser, handle) {
    this.browser = browser;
    this.handle = handle;
    this.closed = false;
    this.log = [];
    const page = this;
    this.keyboard = {
      down: (key) => page.Actions((a) => a.keyDown(WebDriverKey(browser.selenium, key))),
      up: (key) => page.Actions((a) => a.keyUp(WebDriverKey(browser.selenium, key))),
      press: (key) => page.Actions((a) => a.keyDown(WebDriverKey(browser.selenium, key))
        .keyUp(WebDriverKey(browser.selenium, key))),
    };
    // WebDriver's pointer moves to whole CSS pixels of the viewport.
    this.mouse = {
      move: (x, y) => page.Actions((a) => a.move({ x: Math.round(x), y: Math.round(y),
                                                   origin: browser.selenium.Origin.VIEWPORT, duration: 0 })),
      down: () => page.Actions((a) => a.press()),
      up: () => page.Actions((a) => a.release()),
    };
  }

  // WebDriver classic reports no console messages.
  on() {}

  async Driver() {
    await this.browser.Focus(this.handle);
    return this.browser.driver;
  }

  // Sends one sequence of input; keys and buttons held stay held for the
  // next one, as they do on a keyboard and a mouse.
  async Actions(build) {
    const driver = await this.Driver();
    await build(driver.actions({ async: true })).perform();
  }

  // Runs fn(arg) in the page and returns its result (awaited, when it is a
  // promise).
  async evaluate(fn, arg) {
    const driver = await this.Driver();
    return await driver.executeScript(`return (${fn.toString()}).apply(null, arguments);`, arg);
  }

  async $(selector) {
    const found = await this.evaluate((s) => document.querySelector(s) !== null, selector);
    return found ? { selector } : null;
  }

  async $eval(selector, fn) {
    const driver = await this.Driver();
    return await driver.executeScript(`const e = document.querySelector(arguments[0]);
      if (!e) throw new Error('no element matches ' + arguments[0]);
      return (${fn.toString()})(e);`, selector);
  }

  // A click of the left button in the middle of the element, as puppeteer
  // clicks: WebDriver's own element click refuses an element that another
  // covers in the middle (the OK label lies on the OK button).
  async click(selector) {
    const [x, y] = await this.$eval(selector, (e) => {
      const r = e.getBoundingClientRect();
      return [r.x + r.width / 2, r.y + r.height / 2];
    });
    await this.mouse.move(x, y);
    await this.mouse.down();
    await this.mouse.up();
  }

  async title() {
    return await (await this.Driver()).getTitle();
  }

  async goto(url) {
    await (await this.Driver()).get(url);
  }

  // Sizes the window so that its viewport is width x height CSS pixels.
  // WebKitGTK takes its pixel ratio from the display, and has no touch
  // screen here.
  async setViewport(screen) {
    if (screen.hasTouch) throw new Error('WebKit here has no touch screen');
    const driver = await this.Driver();
    const ratio = await driver.executeScript('return window.devicePixelRatio;');
    if ((screen.deviceScaleFactor || 1) !== ratio) {
      throw new Error(`WebKit here shows ${ratio} device pixels per CSS pixel, not ${screen.deviceScaleFactor}: ` +
                      'give Launch that scale');
    }
    const inner = () => driver.executeScript('return [window.innerWidth, window.innerHeight];');
    const want = [screen.width, screen.height];
    let seen = await inner();
    for (let i = 0; i < 4 && seen.join() !== want.join(); ++i) {
      const rect = await driver.manage().window().getRect();
      await driver.manage().window().setRect({ width: rect.width + want[0] - seen[0],
                                               height: rect.height + want[1] - seen[1] });
      seen = (await PollUntil(5000, inner, (s) => s.join() === want.join())).last;
    }
    if (seen.join() !== want.join()) {
      throw new Error(`the WebKit window shows ${seen.join(' x ')}, not ${want.join(' x ')}`);
    }
  }

  // The viewport's pixels, from WebDriver's screenshot, cut to the clip.
  // NOTE: WebKit's screenshot shows what the page last handed to the screen:
  // a WebGL frame drawn since is not in it until the page's next rendering
  // update (puppeteer's screenshot makes one first). Two animation frames
  // make sure one has happened.
  async Grab(rect) {
    const driver = await this.Driver();
    await driver.executeAsyncScript('const done = arguments[arguments.length - 1];' +
                                    'requestAnimationFrame(() => requestAnimationFrame(() => done()));');
    const whole = DecodePng(Buffer.from(await driver.takeScreenshot(), 'base64'));
    const ratio = await driver.executeScript('return window.devicePixelRatio;');
    const x0 = Math.round(rect.x * ratio), y0 = Math.round(rect.y * ratio);
    const width = Math.round(rect.width * ratio), height = Math.round(rect.height * ratio);
    if (x0 < 0 || y0 < 0 || x0 + width > whole.width || y0 + height > whole.height) {
      throw new Error(`the rectangle ${[x0, y0, width, height]} lies outside the ${whole.width} x ${whole.height} ` +
                      'screenshot');
    }
    const data = Buffer.alloc(width * height * 4);
    for (let y = 0; y < height; ++y) {
      const from = ((y0 + y) * whole.width + x0) * 4;
      whole.data.copy(data, y * width * 4, from, from + width * 4);
    }
    return { width, height, data };
  }

  // Closes the window; keys and buttons still held are let go.
  async close() {
    const driver = await this.Driver();
    this.closed = true;
    await driver.actions().clear();
    await driver.close();
    this.browser.current = null;
    await this.browser.Focus(this.browser.home);
  }

  isClosed() {
    return this.closed;
  }
}

// A desktop screen whose height gives a window of 90 % of it, with room
// beside it: the window fits at its place, unscaled.
function Desktop(height, scale) {
  return { width: Math.floor(height * 0.9) + 100, height, scale: scale || 1 };
}

// A phone: CSS pixels, 3 device pixels to each, touch.
const kPhoneUpright = { width: 390, height: 844, scale: 3, touch: true };
const kPhoneSideways = { width: 844, height: 390, scale: 3, touch: true };

// Opens the page on a screen {width, height, scale, touch} (CSS pixels;
// a number is a desktop screen that high). query: e.g. '?hold=1'; prepare,
// if given, is awaited with the new tab before the page loads.
async function OpenPage(session, screen, query, prepare) {
  if (typeof screen === 'number') screen = Desktop(screen);
  const page = await session.browser.newPage();
  (session.pages = session.pages || []).push(page);
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('page error: ' + (e.message || e)));
  page.log = log;
  await SetScreen(page, screen);
  if (prepare) await prepare(page);
  await page.goto(pathToFileURL(PagePath()).href + (query || ''));
  return page;
}

// Changes the page's screen: the size of the browser's viewport, its pixel
// ratio and whether it is a touch screen (a phone's, as the browser sees it).
async function SetScreen(page, screen) {
  await page.setViewport({
    width: screen.width, height: screen.height, deviceScaleFactor: screen.scale || 1,
    isMobile: !!screen.touch, hasTouch: !!screen.touch,
  });
}

// Waits until fn(arg) is true in the page; fails after timeout ms (30 s
// unless given), naming the condition.
async function WaitFor(page, fn, arg, timeout) {
  const limit = timeout || 30000;
  const r = await PollUntil(limit, () => page.evaluate(fn, arg), (held) => held);
  if (!r.held) throw new Error(`waited ${limit} ms in vain for ${fn.toString()}\n${(page.log || []).join('\n')}`);
}

// Waits for a message box; returns its caption and text as the page shows them.
async function WaitForBox(page, timeout) {
  await WaitFor(page, () => document.querySelector('dialog.qs-box[open]') !== null, null, timeout);
  return await page.$eval('dialog.qs-box[open]', (box) => {
    const r = box.getBoundingClientRect();
    return {
      caption: box.querySelector('.qs-box-caption').textContent,
      text: box.querySelector('.qs-box-text').textContent,
      rect: { x: r.x, y: r.y, width: r.width, height: r.height },
    };
  });
}

// The middle of an element, in CSS pixels of the page.
async function Middle(page, selector) {
  const r = await (await page.$(selector)).boundingBox();
  return [r.x + r.width / 2, r.y + r.height / 2];
}

// The ways a user closes a message box, and how each is done here.
const kDismissals = {
  'OK button': (page) => page.click('dialog.qs-box[open] .qs-box-ok'),
  'tap on OK': async (page) => {
    const [x, y] = await Middle(page, 'dialog.qs-box[open] .qs-box-ok');
    await page.touchscreen.tap(x, y);
  },
  Enter: (page) => page.keyboard.press('Enter'),
  Space: (page) => page.keyboard.press(' '),
  Esc: (page) => page.keyboard.press('Escape'),
};

async function DismissBox(page, how) {
  await kDismissals[how || 'OK button'](page);
  // Gone, or shown nowhere.
  await WaitFor(page, () => {
    const box = document.querySelector('dialog.qs-box');
    if (!box) return true;
    const r = box.getBoundingClientRect();
    return getComputedStyle(box).visibility === 'hidden' || (r.width === 0 && r.height === 0);
  }, null, 10000);
}

// Waits until the window's canvas is shown and has drawn `frames` frames;
// returns its place on the page in CSS pixels.
async function WaitForWindow(page, frames, timeout) {
  await WaitFor(page, (n) => window.quellspanPage.frames() >= n, frames || 1, timeout);
  return await CanvasRect(page);
}

// Closes the notice the usual way and waits for the window's first frame;
// returns where the window is.
async function OpenViewer(page, how) {
  await DismissBox(page, how);
  return await WaitForWindow(page, 1);
}

// A browser of its own with the page open on a screen and its notice up:
// runs body(page), then closes the browser, whatever body did.
async function WithNotice(screen, body) {
  const session = await Launch();
  try {
    const page = await OpenPage(session, screen);
    await WaitForBox(page);
    return await body(page);
  } finally {
    await Close(session);
  }
}

// Opens the page held after its first frame (?hold=1, and the options in
// `more`, such as '&lighting=vertex') on a screen, closes the notice and
// waits for that frame; returns the page and where its window is.
async function OpenHeld(session, screen, more) {
  const page = await OpenPage(session, screen, '?hold=1' + (more || ''));
  await WaitForBox(page);
  await DismissBox(page);
  const rect = await WaitForWindow(page, 1);
  return { page, rect };
}

// Where the canvas is on the page, in CSS pixels.
async function CanvasRect(page) {
  return await page.$eval('canvas.qs-window', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height };
  });
}

function Frames(page) {
  return page.evaluate(() => window.quellspanPage.frames());
}

// Presses the left button at the first point, moves through the others and
// releases at the last one; page coordinates. With touch, the same with one
// finger.
async function Drag(page, points, touch) {
  const [x0, y0] = points[0];
  if (touch) await page.touchscreen.touchStart(x0, y0);
  else {
    await page.mouse.move(x0, y0);
    await page.mouse.down();
  }
  for (const [x, y] of points.slice(1)) {
    if (touch) await page.touchscreen.touchMove(x, y);
    else await page.mouse.move(x, y);
    await Sleep(30);
  }
  if (touch) await page.touchscreen.touchEnd();
  else await page.mouse.up();
}

// Types a key with Shift held.
async function PressShifted(page, key) {
  await page.keyboard.down('Shift');
  await page.keyboard.press(key);
  await page.keyboard.up('Shift');
}

function Sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// Decodes a PNG of 8-bit RGB or RGBA pixels (what the browsers and libpng
// write) into {width, height, data} with 4 bytes per pixel.
function DecodePng(buffer) {
  let offset = 8;
  let width = 0, height = 0, colourType = 0;
  const chunks = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('ascii', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || body[12] !== 0) throw new Error('only 8-bit, non-interlaced PNGs');
      colourType = body[9];
    } else if (type === 'IDAT') {
      chunks.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const channels = { 2: 3, 6: 4 }[colourType];
  if (!channels) throw new Error('only RGB and RGBA PNGs, not colour type ' + colourType);
  const raw = zlib.inflateSync(Buffer.concat(chunks));
  const stride = width * channels;
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rows.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rows.subarray((y - 1) * stride, y * stride) : null;
    for (let x = 0; x < stride; ++x) {
      const a = x >= channels ? out[x - channels] : 0;
      const b = up ? up[x] : 0;
      const c = up && x >= channels ? up[x - channels] : 0;
      let predictor = 0;
      switch (filter) {
        case 0: predictor = 0; break;
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) >> 1; break;
        case 4: {
          const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: throw new Error('bad PNG filter ' + filter);
      }
      out[x] = (line[x] + predictor) & 0xFF;
    }
  }
  const data = Buffer.alloc(width * height * 4);
  for (let i = 0; i < width * height; ++i) {
    data[i * 4] = rows[i * channels];
    data[i * 4 + 1] = rows[i * channels + 1];
    data[i * 4 + 2] = rows[i * channels + 2];
    data[i * 4 + 3] = channels === 4 ? rows[i * channels + 3] : 255;
  }
  return { width, height, data };
}

// The pixels of a rectangle of the page (CSS pixels) as the screen shows
// them, in device pixels.
async function Grab(page, rect) {
  if (page instanceof WebDriverPage) return await page.Grab(rect);
  const png = await page.screenshot({
    clip: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
    type: 'png',
  });
  return DecodePng(Buffer.from(png));
}

// The colour most pixels have, as [r, g, b].
function DominantColour(picture) {
  const counts = new Map();
  let best = 0, colour = 0;
  for (let i = 0; i < picture.width * picture.height; ++i) {
    const key = (picture.data[i * 4] << 16) | (picture.data[i * 4 + 1] << 8) | picture.data[i * 4 + 2];
    const n = (counts.get(key) || 0) + 1;
    counts.set(key, n);
    if (n > best) { best = n; colour = key; }
  }
  return [colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF];
}

// How many pixels are not of the given colour.
function PixelsUnlike(picture, colour) {
  let n = 0;
  for (let i = 0; i < picture.width * picture.height; ++i) {
    if (picture.data[i * 4] !== colour[0] || picture.data[i * 4 + 1] !== colour[1] ||
        picture.data[i * 4 + 2] !== colour[2]) ++n;
  }
  return n;
}

function DifferingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height;
  let n = 0;
  for (let i = 0; i < a.width * a.height; ++i) {
    if (a.data[i * 4] !== b.data[i * 4] || a.data[i * 4 + 1] !== b.data[i * 4 + 1] ||
        a.data[i * 4 + 2] !== b.data[i * 4 + 2]) ++n;
  }
  return n;
}

// Looks with look() until wanted(seen) holds or timeout ms have passed;
// looks at least once, and once more at the deadline, so that a machine that
// stalled through the whole wait still gets its look. Returns the last look
// and whether it was the one wanted: { last, held }.
async function PollUntil(timeout, look, wanted, pause) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const late = Date.now() >= deadline;
    const last = await look();
    const held = !!wanted(last);
    if (held || late) return { last, held };
    await Sleep(pause || 50);
  }
}

// Three pictures in a row alike, 250 ms apart: the figure has stopped (a
// frame held up by a busy machine is not taken for the end of the motion).
// Returns the last picture; fails after limit ms, saying how much the last
// two pictures differed.
async function WaitUntilStill(page, rect, limit) {
  const deadline = Date.now() + limit;
  let last = await Grab(page, rect);
  let alike = 1, lastChange = -1;
  while (alike < 3) {
    await Sleep(250);
    const next = await Grab(page, rect);
    const changed = DifferingPixels(last, next);
    alike = changed === 0 ? alike + 1 : 1;
    if (changed !== 0) lastChange = changed;
    last = next;
    if (alike < 3 && Date.now() >= deadline) {
      throw new Error(`the picture keeps changing: after ${limit} ms the last two pictures 250 ms apart differ in ` +
                      `${lastChange} pixels\n${(page.log || []).join('\n')}`);
    }
  }
  return last;
}

// Watches the still picture for half a second: a frame drawn in that time is
// one the program should not draw. `what` names the fault.
async function ExpectStaysStill(page, rect, still, what) {
  const kWatch = 500;
  const end = Date.now() + kWatch;
  do {
    await Sleep(50);
    const changed = DifferingPixels(still, await Grab(page, rect));
    if (changed !== 0) {
      throw new Error(`${what}: a picture taken within ${kWatch} ms of the still one differs from it in ${changed} ` +
                      'pixels');
    }
  } while (Date.now() < end);
}

// Watches the spinning figure until the program has drawn two more frames,
// and for half a second at least: it draws a frame only while no input
// waits, so input sent before the call has been handled then. The
// background must stay `colour` throughout; `what` names the fault.
async function ExpectBackgroundHolds(page, rect, colour, what, limit) {
  const start = Date.now();
  const first = await Frames(page);
  for (;;) {
    const frames = (await Frames(page)) - first;
    const seen = DominantColour(await Grab(page, rect));
    if (seen.join() !== colour.join()) {
      throw new Error(`${what}: the background is ${seen} after ${frames} frames, expected ${colour}`);
    }
    if (frames >= 2 && Date.now() - start >= 500) return;
    if (Date.now() - start >= limit) {
      throw new Error(`the program drew ${frames} frames in ${limit} ms instead of two: the figure stopped spinning`);
    }
    await Sleep(50);
  }
}

module.exports = {
  PollUntil, WaitUntilStill, ExpectStaysStill, ExpectBackgroundHolds,
  EngineName, PagePath, CanShow, Launch, Close, Browsers, ClosePages, Desktop, kPhoneUpright, kPhoneSideways,
  OpenPage, SetScreen, WaitFor, WaitForBox, DismissBox, kDismissals, WaitForWindow, OpenViewer, WithNotice, OpenHeld, CanvasRect, Frames, Drag, PressShifted, Sleep, DecodePng,
  Grab, DominantColour, PixelsUnlike, DifferingPixels,
};

// --- Accessibility checks ---------------------------------------------------

// The rules axe-core checks the page against: WCAG 2.0, 2.1 and 2.2 at A and
// AA, and Deque's best practices.
const kAxeTags = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

let axeSource = null;

// axe-core's violations on the page as it is now: [{id, impact, help,
// nodes: [{target, summary}]}]. Loads axe-core (npm, installed with the other
// node modules) into the page the first time.
async function AxeViolations(page) {
  if (axeSource === null) {
    let file;
    try {
      file = require.resolve('axe-core/axe.min.js');
    } catch (e) {
      throw new Error('the accessibility tests need axe-core, which is not installed where NODE_PATH points ' +
                      `(${process.env.NODE_PATH || 'unset'}): run scripts/install-web-test-modules.sh`);
    }
    axeSource = fs.readFileSync(file, 'utf8');
  }
  if (!(await page.evaluate(() => typeof window.axe === 'object'))) await page.evaluate(axeSource);
  return await page.evaluate(async (tags) => {
    const results = await window.axe.run(document, { runOnly: { type: 'tag', values: tags },
                                                     resultTypes: ['violations'] });
    return results.violations.map((v) => ({
      id: v.id, impact: v.impact, help: v.help,
      nodes: v.nodes.map((n) => ({ target: n.target.join(' '), summary: n.failureSummary })),
    }));
  }, kAxeTags);
}

// The violations, one per line with the elements at fault, for a message.
function DescribeViolations(violations) {
  return violations.map((v) => `${v.id} (${v.impact}): ${v.help}\n` +
                        v.nodes.map((n) => `    ${n.target}: ${(n.summary || '').replace(/\s+/g, ' ')}`).join('\n'))
    .join('\n');
}

module.exports.kAxeTags = kAxeTags;
module.exports.AxeViolations = AxeViolations;
module.exports.DescribeViolations = DescribeViolations;
