// Drives the browser build of the viewer (quellspan.html) in the system's
// chromium, headless, with WebGL on SwiftShader: opens the page, reads and
// closes its message boxes, types, drags and grabs the canvas's pixels.
// Shared by the tests, the benchmark and the README's picture.
'use strict';

const path = require('path');
const { pathToFileURL } = require('url');
const zlib = require('zlib');
const { chromium } = require('playwright-core');

const kChromium = process.env.QS_CHROMIUM || '/usr/bin/chromium';

// Headless with a working WebGL (SwiftShader through ANGLE), and nothing
// that talks to the network or changes the profile behind the test's back.
const kChromiumArgs = [
  '--headless=new',
  '--no-sandbox',
  '--enable-unsafe-swiftshader',
  '--use-angle=swiftshader',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// The page under test: QS_WEB_PAGE, or the web build's output.
function PagePath() {
  return process.env.QS_WEB_PAGE || path.resolve(__dirname, '../../build/web/quellspan.html');
}

// A browser with a fresh profile of its own (playwright gives chromium a new
// --user-data-dir and removes it again). scale: device pixels per CSS pixel
// of the pages it opens (1 unless given).
async function Launch(scale) {
  const browser = await chromium.launch({
    executablePath: kChromium,
    headless: true,
    ignoreDefaultArgs: ['--headless'],
    args: kChromiumArgs,
  });
  return { browser, scale: scale || 1 };
}

async function Close(browser) {
  await browser.browser.close();
}

// Opens the page on a "screen" screenHeight CSS pixels high (the window is
// 90 % of it). query: e.g. '?hold=1'.
async function OpenPage(browser, screenHeight, query) {
  const context = await browser.browser.newContext({
    viewport: { width: Math.floor(screenHeight * 0.9) + 100, height: screenHeight },
    deviceScaleFactor: browser.scale,
  });
  const page = await context.newPage();
  const log = [];
  page.on('console', (m) => log.push(m.text()));
  page.on('pageerror', (e) => log.push('page error: ' + e.message));
  page.log = log;
  await page.goto(pathToFileURL(PagePath()).href + (query || ''));
  return page;
}

// Waits for a message box; returns its caption and text as the page shows them.
async function WaitForBox(page, timeout) {
  const box = await page.waitForSelector('dialog.qs-box[open]', { timeout: timeout || 30000 });
  return {
    caption: await box.$eval('.qs-box-caption', (e) => e.textContent),
    text: await box.$eval('.qs-box-text', (e) => e.textContent),
  };
}

// The ways a user closes a message box, and how each is done here.
const kDismissals = {
  'OK button': (page) => page.click('dialog.qs-box[open] .qs-box-ok'),
  Enter: (page) => page.keyboard.press('Enter'),
  Space: (page) => page.keyboard.press(' '),
  Esc: (page) => page.keyboard.press('Escape'),
};

async function DismissBox(page, how) {
  await kDismissals[how || 'OK button'](page);
  await page.waitForSelector('dialog.qs-box', { state: 'detached', timeout: 10000 });
}

// Waits until the window's canvas is shown and has drawn `frames` frames;
// returns its place on the page in CSS pixels.
async function WaitForWindow(page, frames, timeout) {
  await page.waitForFunction((n) => window.quellspanPage.frames() >= n, frames || 1, { timeout: timeout || 30000 });
  const canvas = await page.$('canvas.qs-window');
  return await canvas.boundingBox();
}

function Frames(page) {
  return page.evaluate(() => window.quellspanPage.frames());
}

// Decodes a PNG of 8-bit RGB or RGBA pixels (what chromium and libpng write)
// into {width, height, data} with 4 bytes per pixel.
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

// The canvas's pixels as the page shows them.
async function Grab(page, rect) {
  const png = await page.screenshot({
    clip: { x: rect.x, y: rect.y, width: rect.width, height: rect.height },
    animations: 'allow',
  });
  return DecodePng(png);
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

function DifferingPixels(a, b) {
  if (a.width !== b.width || a.height !== b.height) return a.width * a.height;
  let n = 0;
  for (let i = 0; i < a.width * a.height; ++i) {
    if (a.data[i * 4] !== b.data[i * 4] || a.data[i * 4 + 1] !== b.data[i * 4 + 1] ||
        a.data[i * 4 + 2] !== b.data[i * 4 + 2]) ++n;
  }
  return n;
}

module.exports = {
  PagePath, Launch, Close, OpenPage, WaitForBox, DismissBox, kDismissals, WaitForWindow, Frames,
  DecodePng, Grab, DominantColour, DifferingPixels,
};
