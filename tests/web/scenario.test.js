// The viewer's end-to-end scenario (as tests/e2e runs it on X11 and Wine),
// against the page in the browser QS_ENGINE names (chromium headless, or
// firefox-esr on a private Xvfb): the notice first, nothing drawn before it is
// closed, the spinning figure on its background, f and F, the trackball, and
// Esc ending the program.
'use strict';

const assert = require('assert');
const test = require('node:test');
const d = require('./page_driver');

const kNoticeCaption = 'soft by Ostrel - quellspan@example.org ';
const kNoticeText = ' mouse: touch the window image for movement----- ';
const kWindowTitle = 'VARNIS & OSTREL - Quellspan';
const kDarkBackground = [26, 13, 13];
const kFogBackground = [128, 64, 64];
const kScreenHeight = 800;  // window 720 x 720
const kChangeLimit = 20000;

const Sleep = d.Sleep;

// Waits until the canvas's main colour is the given one.
async function ExpectBackground(page, rect, colour) {
  const deadline = Date.now() + kChangeLimit;
  let seen;
  do {
    seen = d.DominantColour(await d.Grab(page, rect));
    if (seen.join() === colour.join()) return;
    await Sleep(50);
  } while (Date.now() < deadline);
  assert.fail(`background is ${seen}, expected ${colour}\n${page.log.join('\n')}`);
}

// The figure has stopped: the picture.
function WaitUntilStill(page, rect) {
  return d.WaitUntilStill(page, rect, kChangeLimit);
}

// Presses the left button at the first point, moves through the others and
// releases at the last one; canvas coordinates.
function Drag(page, rect, path) {
  return d.Drag(page, path.map(([x, y]) => [rect.x + x, rect.y + y]));
}

// Opens the page and checks the notice; returns the page, still at the notice.
async function OpenAtNotice(browser) {
  const page = await d.OpenPage(browser, kScreenHeight);
  const box = await d.WaitForBox(page);
  assert.strictEqual(box.caption, kNoticeCaption);
  assert.strictEqual(box.text, kNoticeText);
  return page;
}

// One browser for the file; each test opens a page of its own in it.
const browsers = d.Browsers();
test.after(() => browsers.close());

test('the notice comes first; nothing is drawn before it is closed', async () => {
  const browser = await browsers.get();
  try {
    const page = await OpenAtNotice(browser);
    const pageTitle = await page.title();
    // Looked at again and again for a second while the notice is up.
    const end = Date.now() + 1000;
    do {
      await Sleep(100);
      assert.strictEqual(await page.$('canvas'), null, 'a canvas exists while the notice is shown');
      assert.strictEqual(await d.Frames(page), 0, 'frames were drawn while the notice is shown');
    } while (Date.now() < end);
    assert.notStrictEqual(pageTitle, kWindowTitle, 'the window exists while the notice is shown');
    await d.DismissBox(page);
    const rect = await d.WaitForWindow(page, 1);
    // The tab's title is the window's caption while the window exists.
    assert.strictEqual(await page.title(), kWindowTitle);
    // 90 % of the page's height, both sides, at the window's place.
    assert.deepStrictEqual(rect, { x: 50, y: 50, width: 720, height: 720 });
    await page.keyboard.press('Escape');
    await d.WaitFor(page, () => window.quellspanPage.ended(), null, kChangeLimit);
    assert.strictEqual(await page.title(), pageTitle, 'the tab keeps the caption of a window that is gone');
  } finally {
    await d.ClosePages(browser);
  }
});

test('Alt+F4 closes the window and ends the program, as on a desktop', async () => {
  const browser = await browsers.get();
  try {
    const page = await OpenAtNotice(browser);
    await d.DismissBox(page);
    await d.WaitForWindow(page, 1);
    await page.keyboard.down('Alt');
    await page.keyboard.press('F4');
    await page.keyboard.up('Alt');
    await d.WaitFor(page, () => window.quellspanPage.ended(), null, kChangeLimit);
    assert.strictEqual(await page.evaluate(() => window.quellspanPage.exitCode()), 0);
  } finally {
    await d.ClosePages(browser);
  }
});

for (const how of Object.keys(d.kDismissals).filter((h) => h !== 'tap on OK')) {
  test(`the notice closed by ${how} brings the window`, async () => {
    const browser = await browsers.get();
    try {
      const page = await OpenAtNotice(browser);
      await d.DismissBox(page, how);
      await d.WaitForWindow(page, 1);
    } finally {
      await d.ClosePages(browser);
    }
  });
}

test('spin, fog, trackball and Esc', async (t) => {
  const browser = await browsers.get();
  try {
    const page = await OpenAtNotice(browser);
    await d.DismissBox(page);
    const rect = await d.WaitForWindow(page, 1);

    await t.test('the figure turns on the dark background', async () => {
      await ExpectBackground(page, rect, kDarkBackground);
      let before = await d.Grab(page, rect);
      for (let i = 0; i < 2; ++i) {
        const deadline = Date.now() + kChangeLimit;
        let after, changed = 0;
        do {
          await Sleep(200);
          after = await d.Grab(page, rect);
          changed = d.DifferingPixels(before, after);
        } while (changed === 0 && Date.now() < deadline);
        assert.ok(changed > 0, 'the picture stopped changing while the figure should spin');
        before = after;
      }
    });

    await t.test('f switches the fog background; F does nothing', async () => {
      await page.keyboard.press('f');
      await ExpectBackground(page, rect, kFogBackground);
      await page.keyboard.press('f');
      await ExpectBackground(page, rect, kDarkBackground);
      // Were F taken for f, the pair would end where it started.
      await d.PressShifted(page, 'F');
      await page.keyboard.press('f');
      await ExpectBackground(page, rect, kFogBackground);
      // A fog frame drawn between the two keys would show fog as well: the
      // fog must hold until the program has drawn frames after both.
      await d.ExpectBackgroundHolds(page, rect, kFogBackground, 'F changed the fog', kChangeLimit);
      await page.keyboard.press('f');
      await ExpectBackground(page, rect, kDarkBackground);
      // Alt+f is a system key, which the program leaves alone; f then fogs,
      // so the Alt+f had to come through without changing the fog.
      await page.keyboard.down('Alt');
      await page.keyboard.press('f');
      await page.keyboard.up('Alt');
      await page.keyboard.press('f');
      await ExpectBackground(page, rect, kFogBackground);
      await page.keyboard.press('f');
      await ExpectBackground(page, rect, kDarkBackground);
    });

    await t.test('a click stops the spin for good', async () => {
      await Drag(page, rect, [[rect.width / 2, rect.height / 2]]);
      const still = await WaitUntilStill(page, rect);
      await d.ExpectStaysStill(page, rect, still, 'the figure turns again');
    });

    await t.test('a drag turns the figure; after the release it stays still', async () => {
      const before = await WaitUntilStill(page, rect);
      // Across the middle, left to right, and beyond the canvas's right edge
      // while the button is held (but inside the page: WebDriver moves no
      // pointer outside the viewport).
      const right = (await page.evaluate(() => window.innerWidth)) - rect.x - 1;
      const path = [];
      for (let i = 0; i <= 14; ++i) {
        path.push([Math.min(right, rect.width / 4 + i * rect.width / 16), rect.height / 2]);
      }
      await Drag(page, rect, path);
      const after = await WaitUntilStill(page, rect);
      assert.ok(d.DifferingPixels(before, after) > 1000, 'the drag did not turn the figure');
      assert.deepStrictEqual(d.DominantColour(after), kDarkBackground);
      await d.ExpectStaysStill(page, rect, after, 'the figure moves after the release');
    });

    await t.test('while the button is held, moves outside the canvas still turn the figure', async () => {
      // Pressed just inside the left edge, then only moves left of the canvas
      // (negative client coordinates) and the release there. NOTE: chromium
      // itself keeps a pressed mouse's moves on the canvas; for touch and pen
      // that is the pointer capture that SetCapture takes.
      const before = await WaitUntilStill(page, rect);
      const path = [[3, rect.height / 2]];
      for (let i = 1; i <= 6; ++i) path.push([-7 * i, rect.height / 2 - 40 * i]);
      await Drag(page, rect, path);
      const after = await WaitUntilStill(page, rect);
      assert.ok(d.DifferingPixels(before, after) > 1000, 'moves outside the canvas did not reach the program');
    });

    await t.test('a drag released outside the canvas at once: the figure stays still after the release',
                 async () => {
      // Pressed inside, moved out and released there straight away, before
      // the program has had its turn to handle the press. Were the release
      // missed, the program would go on tracking, and the moves over the
      // canvas that follow (no button held) would turn the figure.
      const before = await WaitUntilStill(page, rect);
      await page.mouse.move(rect.x + rect.width / 2, rect.y + rect.height / 2);
      await page.mouse.down();
      await page.mouse.move(rect.x + rect.width + 20, rect.y + rect.height / 2);
      await page.mouse.up();
      const after = await WaitUntilStill(page, rect);
      for (let i = 1; i <= 8; ++i) await page.mouse.move(rect.x + i * rect.width / 10, rect.y + rect.height / 3);
      const later = await WaitUntilStill(page, rect);
      assert.strictEqual(d.DifferingPixels(after, later), 0, 'moves without the button turned the figure: the ' +
                         `release outside the canvas was missed (the drag itself changed ${d.DifferingPixels(before, after)} pixels)`);
    });

    await t.test('Esc ends the program', async () => {
      await page.keyboard.press('Escape');
      await d.WaitFor(page, () => window.quellspanPage.ended(), null, kChangeLimit);
      assert.strictEqual(await page.evaluate(() => window.quellspanPage.exitCode()), 0);
      assert.strictEqual(await page.$('canvas'), null, 'the canvas is still there');
      assert.match(await page.$eval('p.qs-ended', (e) => e.textContent), /Quellspan has ended/);
      assert.strictEqual(await page.evaluate(() => document.body.dataset.exitCode), '0');
    });
  } finally {
    await d.ClosePages(browser);
  }
});
