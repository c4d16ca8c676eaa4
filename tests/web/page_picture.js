// Takes the README's picture of the page: the browser build's first frame in
// headless chromium, on a page 640 CSS pixels high.
// Usage: node page_picture.js OUT.png [--page PATH]
'use strict';

const d = require('./page_driver');

async function Main() {
  const args = process.argv.slice(2);
  const out = args[0];
  if (!out) throw new Error('usage: node page_picture.js OUT.png [--page PATH]');
  if (args[1] === '--page') process.env.QS_WEB_PAGE = args[2];
  const browser = await d.Launch();
  try {
    const { page } = await d.OpenHeld(browser, 640);
    await page.screenshot({ path: out });
  } finally {
    await d.Close(browser);
  }
}

Main().catch((e) => {
  console.error(e.message || e);
  process.exit(1);
});
