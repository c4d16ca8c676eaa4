// What a screen reader and a keyboard user meet on the page, in the browser
// QS_ENGINE names (chromium headless, or firefox-esr on a private Xvfb):
// axe-core's WCAG 2.2 A and AA rules and its best practices at each of the
// page's states (the notice, the viewer, the note that the graphics are gone
// for good, the end), the notice as a modal dialog whose OK button has the
// focus and keeps it, OK's own action whatever the mouse did before, the
// figure's text alternative, and the announcements of what changes without a
// click (a browser that cannot start the program too). In chromium, the
// browser's own accessibility tree too: the notice's text in it once.
'use strict';

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const test = require('node:test');
const d = require('./page_driver');

const kNoticeCaption = 'soft by Ostrel - quellspan@example.org ';
const kNoticeText = ' mouse: touch the window image for movement----- ';
const kChangeLimit = 20000;
// What a live region is, for a screen reader.
const kLiveRegions = '[aria-live="polite"], [aria-live="assertive"], [role="status"], [role="alert"], [role="log"]';

const isChromium = d.EngineName() === 'chromium';

// A screen wider than the window: axe-core takes an element covering most of
// the viewport for a modal dialog and then lets the page-wide rules (a main
// landmark, a level-one heading) pass, so the window must leave room.
const kScreen = { width: 1600, height: 800 };

// The words software centres describe the program with: those of the
// AppStream description.
function AppStreamWords() {
  const xml = fs.readFileSync(path.resolve(__dirname, '../../packaging/quellspan.metainfo.xml.in'), 'utf8');
  return new Set(Words(/<description>([\s\S]*?)<\/description>/.exec(xml)[1].replace(/<[^>]*>/g, ' ')));
}

// The words of a text, in lower case; a formula's letters and numbers
// (y = -1) are no words.
function Words(text) {
  return text.toLowerCase().split(/[^a-z0-9=-]+/).filter((w) => /^[a-z]{2,}$/.test(w));
}

function Normalized(text) {
  return text.replace(/\s+/g, ' ').trim();
}

// Fails with axe-core's findings unless there are none.
async function ExpectNoViolations(page, where) {
  const violations = await d.AxeViolations(page);
  assert.strictEqual(violations.length, 0,
                     `${violations.length} axe-core violations ${where} (${d.EngineName()}):\n` +
                     d.DescribeViolations(violations));
}

// Loses the canvas's WebGL context, as a GPU reset would, for good.
async function LoseContextForGood(page) {
  await page.evaluate(() => {
    document.querySelector('canvas.qs-window').getContext('webgl').getExtension('WEBGL_lose_context').loseContext();
  });
  await page.waitForSelector('p.qs-lost', { visible: true, timeout: kChangeLimit });
}

// Notes the live regions the page has now; LiveRegionHolds then tells
// whether one of those (a region that was there before the change, so that a
// screen reader hears what comes into it) holds an element.
function NoteLiveRegions(page) {
  return page.evaluate((selector) => { window.testLiveRegions = Array.from(document.querySelectorAll(selector)); },
                       kLiveRegions);
}

function LiveRegionHolds(page, selector) {
  return page.evaluate((s) => {
    const e = document.querySelector(s);
    return !!e && window.testLiveRegions.some((r) => r.isConnected && r.contains(e));
  }, selector);
}

// Chromium's accessibility tree, every node; the nodes where want(node) holds.
async function TreeNodes(page, want) {
  const found = [];
  (function Walk(node) {
    if (!node) return;
    if (want(node)) found.push(node);
    (node.children || []).forEach(Walk);
  })(await page.accessibility.snapshot({ interestingOnly: false }));
  return found;
}

// What has the keyboard focus: its tag, its text, and whether it lies in the
// open box.
function FocusedElement(page) {
  return page.evaluate(() => {
    const e = document.activeElement;
    return { tag: e ? e.tagName.toLowerCase() : null, text: e ? e.textContent : null,
             inBox: !!(e && e.closest('dialog.qs-box[open]')) };
  });
}

test('axe-core finds nothing at the notice, in the viewer, with the lost-context note and after the end',
     (t) => d.WithNotice(kScreen, async (page) => {
  await t.test('at the notice', () => ExpectNoViolations(page, 'at the notice'));
  await d.OpenViewer(page);
  await t.test('in the viewer', () => ExpectNoViolations(page, 'in the viewer'));
  await NoteLiveRegions(page);
  await LoseContextForGood(page);
  await t.test('with the lost-context note', () => ExpectNoViolations(page, 'with the lost-context note'));
  await t.test('the note is announced: it came into a live region', async () => {
    assert.ok(await LiveRegionHolds(page, 'p.qs-lost'), 'the lost-context note is in no live region');
  });
  await NoteLiveRegions(page);
  await page.keyboard.press('Escape');
  await d.WaitFor(page, () => window.quellspanPage.ended(), null, kChangeLimit);
  await t.test('after the end', () => ExpectNoViolations(page, 'after the program ends'));
  await t.test('the end is announced: it came into a live region', async () => {
    assert.ok(await LiveRegionHolds(page, 'p.qs-ended'), 'the end is in no live region');
  });
}));

test('axe-core finds nothing after the program ends from the viewer', () => d.WithNotice(kScreen, async (page) => {
  await d.OpenViewer(page);
  await NoteLiveRegions(page);
  await page.keyboard.press('Escape');
  await d.WaitFor(page, () => window.quellspanPage.ended(), null, kChangeLimit);
  await ExpectNoViolations(page, 'after the program ends');
  assert.ok(await LiveRegionHolds(page, 'p.qs-ended'), 'the end is in no live region');
}));

test('the notice: a modal dialog, OK a focused button with a ring, Tab stays on it',
     (t) => d.WithNotice(kScreen, async (page) => {
  await t.test('a modal dialog named by its caption and described by its text', async () => {
    const dialog = await page.$eval('dialog.qs-box[open]', (e) => {
      const text = (attribute) => (e.getAttribute(attribute) || '').split(/\s+/).filter(Boolean)
        .map((id) => { const r = document.getElementById(id); return r ? r.textContent : null; }).join(' ');
      return { modal: e.matches(':modal'), role: e.getAttribute('role'), labelledBy: text('aria-labelledby'),
               describedBy: text('aria-describedby') };
    });
    assert.ok(dialog.modal, 'the box is not a modal dialog');
    assert.ok(dialog.role === null || dialog.role === 'alertdialog', `the dialog's role is ${dialog.role}`);
    assert.strictEqual(dialog.labelledBy, kNoticeCaption);
    assert.strictEqual(Normalized(dialog.describedBy), Normalized(kNoticeText));
    if (isChromium) {
      const found = await TreeNodes(page, (n) => n.role === 'dialog' || n.role === 'alertdialog');
      assert.strictEqual(found.length, 1, JSON.stringify(found.map((n) => [n.role, n.name])));
      assert.strictEqual(found[0].name, kNoticeCaption);
      assert.strictEqual(Normalized(found[0].description || ''), Normalized(kNoticeText));
      assert.strictEqual(found[0].modal, true, 'chromium does not take the dialog for modal');
      // Said once, as the description: not again as something the dialog
      // holds (what Orca reading the page said a second time).
      const again = await TreeNodes(page, (n) => n.role !== 'dialog' && n.role !== 'alertdialog' &&
                                    Normalized(n.name || '').includes(Normalized(kNoticeText)));
      assert.deepStrictEqual(again.map((n) => [n.role, n.name]), [], 'the text is in the tree twice');
    }
  });

  await t.test('OK is a button named OK, and it has the focus', async () => {
    assert.deepStrictEqual(await FocusedElement(page), { tag: 'button', text: 'OK', inBox: true });
    if (isChromium) {
      const buttons = await TreeNodes(page, (n) => n.role === 'button');
      assert.deepStrictEqual(buttons.map((n) => [n.name, !!n.focused]), [['OK', true]]);
    }
  });

  await t.test('the focus ring shows', async () => {
    // The button's surroundings with the focus, and without it.
    const r = await page.$eval('dialog.qs-box[open] button', (e) => {
      const b = e.getBoundingClientRect();
      return { x: b.x - 6, y: b.y - 6, width: b.width + 12, height: b.height + 12 };
    });
    const focused = await d.Grab(page, r);
    await page.$eval('dialog.qs-box[open] button', (e) => e.blur());
    await d.WaitFor(page, () => !document.activeElement || document.activeElement.tagName !== 'BUTTON');
    const plain = await d.Grab(page, r);
    await page.$eval('dialog.qs-box[open] button', (e) => e.focus());
    const changed = d.DifferingPixels(focused, plain);
    // A ring around a button of about 88 x 28: a line of some hundred pixels.
    assert.ok(changed >= 100, `the focus shows in only ${changed} pixels`);
  });

  await t.test('Tab and Shift+Tab leave the focus on OK, and the box up', async () => {
    for (const shifted of [false, true, false, false, true, true]) {
      if (shifted) await d.PressShifted(page, 'Tab');
      else await page.keyboard.press('Tab');
      assert.deepStrictEqual(await FocusedElement(page), { tag: 'button', text: 'OK', inBox: true },
                             `after ${shifted ? 'Shift+Tab' : 'Tab'}`);
    }
    assert.ok(await page.$('dialog.qs-box[open]'), 'Tab ended the box');
  });
}));

// The middle of the first element the selector finds, in CSS pixels of the
// page.
function MiddleOf(page, selector) {
  return page.$eval(selector, (e) => {
    const r = e.getBoundingClientRect();
    return [r.x + r.width / 2, r.y + r.height / 2];
  });
}

// What the mouse may have done on the notice before a screen reader clicks
// OK: the box is still up after each, and the click ends it all the same.
const kBeforeTheClick = {
  'nothing': async () => {},
  'a click on the text': async (page) => {
    const [x, y] = await MiddleOf(page, 'dialog.qs-box[open] .qs-box-text');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.up();
  },
  'a press on OK released on the text': async (page) => {
    const [x, y] = await MiddleOf(page, 'dialog.qs-box[open] .qs-box-ok');
    const [tx, ty] = await MiddleOf(page, 'dialog.qs-box[open] .qs-box-text');
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(tx, ty);
    await page.mouse.up();
  },
};

test("OK's own action (a click without a pointer, as a screen reader gives it) ends the notice, whatever " +
     'the mouse did before', async (t) => {
  const session = await d.Launch();
  try {
    for (const [before, act] of Object.entries(kBeforeTheClick)) {
      await t.test(`after ${before}`, async () => {
        const page = await d.OpenPage(session, kScreen);
        try {
          await d.WaitForBox(page);
          await act(page);
          // The mouse's release has been handled, and the notice is up: the
          // program has drawn nothing yet.
          assert.ok(await page.$('dialog.qs-box[open]'), `${before} ended the box`);
          assert.strictEqual(await d.Frames(page), 0, `${before} opened the window`);
          await page.$eval('dialog.qs-box[open] button', (e) => e.click());
          await d.WaitFor(page, () => !document.querySelector('dialog.qs-box[open]'), null, 10000);
          await d.WaitForWindow(page, 1);
        } finally {
          await d.ClosePages(session);
        }
      });
    }
  } finally {
    await d.Close(session);
  }
});

test('a browser that cannot inflate the program: the page says so in a live region, and axe-core finds nothing',
     async () => {
  const session = await d.Launch();
  try {
    // The live regions are noted as the document is read, before the page's
    // script can say anything.
    const page = await d.OpenPage(session, kScreen, '', (tab) => tab.evaluateOnNewDocument((selector) => {
      delete window.DecompressionStream;
      document.addEventListener('DOMContentLoaded', () => {
        window.testLiveRegions = Array.from(document.querySelectorAll(selector));
      });
    }, kLiveRegions));
    await d.WaitFor(page, () => document.querySelector('p.qs-ended') !== null, null, kChangeLimit);
    const text = await page.$eval('p.qs-ended', (e) => e.textContent);
    assert.match(text, /could not start in this browser.*DecompressionStream/, `the page says ${JSON.stringify(text)}`);
    assert.ok(await LiveRegionHolds(page, 'p.qs-ended'), 'the message is in no live region that was there before it');
    assert.strictEqual(await page.$('dialog.qs-box'), null, 'a box came up');
    await ExpectNoViolations(page, 'with the message that the program cannot start');
  } finally {
    await d.Close(session);
  }
});

test('the viewer: a main landmark and heading, the figure an image named as software centres describe it',
     () => d.WithNotice(kScreen, async (page) => {
  await d.OpenViewer(page);
  const canvas = await page.$eval('canvas.qs-window', (e) => ({
    role: e.getAttribute('role'), name: e.getAttribute('aria-label'), inMain: !!e.closest('main'),
  }));
  assert.strictEqual(canvas.role, 'img');
  assert.ok(canvas.inMain, 'the canvas lies outside the main landmark');
  // One or two sentences, in the words of the AppStream description.
  const name = Normalized(canvas.name || '');
  const sentences = name.split(/(?<=\.)\s+/);
  assert.ok(sentences.length >= 1 && sentences.length <= 2 && Words(name).length >= 10,
            `the canvas is named ${JSON.stringify(canvas.name)}`);
  const appStream = AppStreamWords();
  const strange = Words(name).filter((w) => !appStream.has(w));
  assert.deepStrictEqual(strange, [], `the canvas's name ${JSON.stringify(name)} has words the AppStream ` +
                         'description does not');
  const heading = await page.$$eval('h1', (list) => list.map((e) => [e.textContent, !!e.closest('main')]));
  assert.deepStrictEqual(heading, [['Quellspan', true]]);
  if (isChromium) {
    const images = await TreeNodes(page, (n) => n.role === 'image' || n.role === 'img');
    assert.deepStrictEqual(images.map((n) => n.name), [canvas.name]);
    assert.strictEqual((await TreeNodes(page, (n) => n.role === 'main')).length, 1);
  }
  // The program's keys are still its own: f still fogs (the canvas's
  // colour changes), whatever has the focus now.
  const before = await d.Grab(page, await d.CanvasRect(page));
  await page.keyboard.press('f');
  const changed = await d.PollUntil(kChangeLimit, async () => d.Grab(page, await d.CanvasRect(page)),
                                    (p) => d.DominantColour(p).join() !== d.DominantColour(before).join(), 100);
  assert.ok(changed.held, 'f no longer fogs');
}));
