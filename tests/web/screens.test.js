// The page on other screens than a desktop's, in the browser QS_ENGINE names:
// phones held upright and sideways (touch, 3 device pixels per CSS pixel),
// a browser window made smaller and larger again while the figure is still,
// and the WebGL context lost (no frames meanwhile) and given back, or lost
// for good.
'use strict';

const assert = require('assert');
const test = require('node:test');
const d = require('./page_driver');

const kDarkBackground = [26, 13, 13];
const kFogBackground = [128, 64, 64];
const kChangeLimit = 20000;
// A figure is there: this share of the canvas is not background (the
// figure's thin lines and tubes cover 4 to 6 % of it).
const kMinFigureShare = 0.02;

// Waits until the picture in the canvas shows the figure on the given
// background; returns the picture.
async function ExpectFigure(page, background) {
  const deadline = Date.now() + kChangeLimit;
  let picture, share = 0, dominant;
  do {
    picture = await d.Grab(page, await d.CanvasRect(page));
    dominant = d.DominantColour(picture);
    share = d.PixelsUnlike(picture, background) / (picture.width * picture.height);
    if (dominant.join() === background.join() && share >= kMinFigureShare) return picture;
    await d.Sleep(100);
  } while (Date.now() < deadline);
  assert.fail(`no figure on ${background}: the canvas is mostly ${dominant}, ${(100 * share).toFixed(1)} % ` +
              `other colours\n${page.log.join('\n')}`);
}

// The figure has stopped: the picture.
async function WaitUntilStill(page) {
  return d.WaitUntilStill(page, await d.CanvasRect(page), kChangeLimit);
}

// Waits until the picture differs from `before`.
async function ExpectChange(page, before) {
  const seen = await d.PollUntil(kChangeLimit, async () => d.Grab(page, await d.CanvasRect(page)),
                                 (p) => d.DifferingPixels(before, p) > 0, 200);
  assert.ok(seen.held, `the picture does not change in ${kChangeLimit} ms`);
}

// The canvas lies whole inside the page's viewport, and the page is neither
// scrolled, nor zoomed, nor larger than the viewport. The page fits its
// windows at the resize event, which the browser may send a frame after the
// new size shows: waited for until it holds, and `fits(rect)` with it where
// given.
async function ExpectWholeInside(page, fits) {
  const look = () => page.evaluate(() => {
    const e = document.documentElement;
    const vv = window.visualViewport;
    const c = document.querySelector('canvas.qs-window').getBoundingClientRect();
    return {
      v: {
        width: window.innerWidth, height: window.innerHeight, scrollX: window.scrollX, scrollY: window.scrollY,
        scrollWidth: e.scrollWidth, scrollHeight: e.scrollHeight, zoom: vv ? vv.scale : 1,
      },
      r: { x: c.x, y: c.y, width: c.width, height: c.height },
    };
  });
  const inside = ({ v, r }) => r.x >= 0 && r.y >= 0 && r.x + r.width <= v.width && r.y + r.height <= v.height &&
    v.scrollX === 0 && v.scrollY === 0 && v.zoom === 1 && v.scrollWidth <= v.width && v.scrollHeight <= v.height &&
    (!fits || fits(r));
  const { v, r } = (await d.PollUntil(kChangeLimit, look, inside)).last;
  const where = `canvas ${JSON.stringify(r)} on a page ${JSON.stringify(v)}`;
  assert.ok(r.x >= 0 && r.y >= 0 && r.x + r.width <= v.width && r.y + r.height <= v.height, where);
  assert.deepStrictEqual([v.scrollX, v.scrollY, v.zoom], [0, 0, 1], where);
  assert.ok(v.scrollWidth <= v.width && v.scrollHeight <= v.height, where);
  return r;
}

// Where the window is shown on each phone. The program makes it 90 % of the
// screen's height, at (50, 50). Upright: 759 x 759, wider than the screen,
// scaled to 390 less two margins of 8. Sideways: 351 x 351, which fits once
// moved up to 8 above the bottom.
const kPhones = [
  ['a phone held upright', d.kPhoneUpright, { x: 8, y: 50, width: 374, height: 374 }],
  ['a phone held sideways', d.kPhoneSideways, { x: 50, y: 31, width: 351, height: 351 }],
];

for (const screen of kPhones) {
  test(`${screen[0]}: the whole window, sharp, turned by a finger`, async (t) => {
    const session = await d.Launch();
    try {
      const page = await d.OpenPage(session, screen[1]);
      const box = await d.WaitForBox(page);
      assert.ok(box.rect.x >= 0 && box.rect.x + box.rect.width <= screen[1].width,
                `the notice ${JSON.stringify(box.rect)} is wider than the screen`);
      await d.DismissBox(page, 'tap on OK');
      await d.WaitForWindow(page, 1);

      await t.test('the window is whole inside the screen and the figure shows', async () => {
        const r = await ExpectWholeInside(page);
        assert.deepStrictEqual(r, screen[2]);
        await ExpectFigure(page, kDarkBackground);
        // A device pixel of the buffer for each one the canvas covers.
        const buffer = await page.$eval('canvas', (e) => [e.width, e.height]);
        assert.deepStrictEqual(buffer, [Math.round(r.width * 3), Math.round(r.height * 3)]);
      });

      await t.test('the first touch stops the spin; a drag turns the figure, which then stays', async () => {
        const r = await d.CanvasRect(page);
        await d.Drag(page, [[r.x + r.width / 2, r.y + r.height / 2]], true);
        const before = await WaitUntilStill(page);
        const path = [];
        for (let i = 0; i <= 10; ++i) path.push([r.x + r.width * (0.2 + 0.06 * i), r.y + r.height * (0.5 + 0.02 * i)]);
        await d.Drag(page, path, true);
        const after = await WaitUntilStill(page);
        assert.ok(d.DifferingPixels(before, after) > 1000, 'the finger did not turn the figure');
        await d.ExpectStaysStill(page, r, after, 'the figure moves after the finger left');
        await ExpectWholeInside(page);
      });
    } finally {
      await d.Close(session);
    }
  });
}

test('a browser window made smaller after the start, then larger: the window stays whole', async () => {
  const session = await d.Launch();
  try {
    const page = await d.OpenPage(session, 1080);
    await d.WaitForBox(page);
    await d.DismissBox(page);
    const first = await d.WaitForWindow(page, 1);
    assert.deepStrictEqual(first, { x: 50, y: 50, width: 972, height: 972 });
    // Still, so that only a repaint after the change can bring the figure back.
    const r0 = await d.CanvasRect(page);
    await d.Drag(page, [[r0.x + r0.width / 2, r0.y + r0.height / 2]]);
    await WaitUntilStill(page);
    const sizes = [[700, 500, 'smaller'], [1600, 1150, 'larger'], [500, 900, 'narrow']];
    for (const [width, height, name] of sizes) {
      await d.SetScreen(page, { width, height });
      await d.WaitFor(page, (w) => window.innerWidth === w, width);
      const refitted = name === 'larger' ? (r) => JSON.stringify(r) === JSON.stringify(first)
        : (r) => r.width < 972 && r.width === r.height;
      const r = await ExpectWholeInside(page, refitted);
      if (name === 'larger') assert.deepStrictEqual(r, first, 'back at its place and size');
      else assert.ok(refitted(r), `${name}: ${JSON.stringify(r)}`);
      await ExpectFigure(page, kDarkBackground);
    }
  } finally {
    await d.Close(session);
  }
});

// Loses the canvas's WebGL context as a GPU reset would; keeps the extension
// for giving it back.
async function LoseContext(page) {
  await page.evaluate(() => {
    window.testLoser = document.querySelector('canvas.qs-window').getContext('webgl').getExtension('WEBGL_lose_context');
    window.testLoser.loseContext();
  });
}

async function RestoreContext(page) {
  await page.evaluate(() => window.testLoser.restoreContext());
}

test('the WebGL context lost and given back, or lost for good', async (t) => {
  const session = await d.Launch();
  try {
    const page = await d.OpenPage(session, 800);
    await d.WaitForBox(page);
    await d.DismissBox(page);
    await d.WaitForWindow(page, 1);

    await t.test('lost while spinning with fog: no frames until it is given back; the fog stays, the figure turns on',
                 async () => {
      await page.keyboard.press('f');
      await ExpectFigure(page, kFogBackground);
      await LoseContext(page);
      // The frames the program had computed when the page saw the loss.
      const seen = await d.PollUntil(kChangeLimit, () => page.evaluate(() => [window.quellspanPage.lost(),
                                                                               window.quellspanPage.frames()]),
                                     (s) => s[0], 50);
      assert.ok(seen.held, 'the page did not see the context lost');
      const frames = seen.last[1];
      // Watched for a second: a frame computed meanwhile is one too many.
      const end = Date.now() + 1000;
      do {
        await d.Sleep(100);
        const now = await d.Frames(page);
        assert.strictEqual(now, frames, `${now - frames} frames computed while the context is lost`);
      } while (Date.now() < end);
      await RestoreContext(page);
      const drawn = await d.PollUntil(kChangeLimit, () => d.Frames(page), (n) => n > frames + 1, 100);
      assert.ok(drawn.held, `${drawn.last - frames} frames in ${kChangeLimit} ms after the context came back`);
      const back = await ExpectFigure(page, kFogBackground);
      await ExpectChange(page, back);
    });

    await t.test('given back while still: the same picture, still', async () => {
      const r = await d.CanvasRect(page);
      await d.Drag(page, [[r.x + r.width / 2, r.y + r.height / 2]]);
      const before = await WaitUntilStill(page);
      await LoseContext(page);
      await d.Sleep(1000);
      await RestoreContext(page);
      await ExpectFigure(page, kFogBackground);
      const after = await WaitUntilStill(page);
      assert.strictEqual(d.DifferingPixels(before, after), 0, 'the figure came back turned or changed');
    });

    await t.test('lost for good: the page says so in place of the canvas', async () => {
      await LoseContext(page);
      const note = await page.waitForSelector('p.qs-lost', { visible: true, timeout: kChangeLimit });
      assert.match(await note.evaluate((e) => e.textContent), /Reload the page/);
      const r = await note.boundingBox();
      assert.ok(r.x >= 50 && r.y >= 50 && r.width > 100, JSON.stringify(r));
      assert.strictEqual(await page.$eval('canvas.qs-window', (e) => getComputedStyle(e).visibility), 'hidden');
    });
  } finally {
    await d.Close(session);
  }
});
