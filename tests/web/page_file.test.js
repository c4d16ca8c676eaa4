// The page as a file: one file of at most 1,000,000 bytes, which opens from a
// web server as it does from disk (the other tests open it from disk) and
// asks the server for nothing else, in the browser QS_ENGINE names.
'use strict';

const assert = require('assert');
const fs = require('fs');
const http = require('http');
const test = require('node:test');
const d = require('./page_driver');

const kMaxPageBytes = 1000000;
const kScreenHeight = 800;

test('the page is one file of at most 1,000,000 bytes', () => {
  const bytes = fs.statSync(d.PagePath()).size;
  assert.ok(bytes <= kMaxPageBytes, `the page is ${bytes} bytes, more than ${kMaxPageBytes}`);
});

// Serves the page alone at /quellspan.html on a free port of this machine;
// resolves to {server, url, asked: the paths asked for}.
function ServePage() {
  const page = fs.readFileSync(d.PagePath());
  const asked = [];
  const server = http.createServer((request, response) => {
    asked.push(request.url);
    if (request.url.split('?')[0] === '/quellspan.html') {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      response.end(page);
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  return new Promise((resolve, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      resolve({ server, url: `http://127.0.0.1:${server.address().port}/quellspan.html`, asked });
    });
  });
}

test('from a web server, the page opens to the notice and the window, asking for no other file', async () => {
  const served = await ServePage();
  const session = await d.Launch();
  try {
    const page = await session.browser.newPage();
    const log = [];
    page.on('console', (m) => log.push(m.text()));
    page.on('pageerror', (e) => log.push('page error: ' + (e.message || e)));
    await d.SetScreen(page, d.Desktop(kScreenHeight));
    await page.goto(served.url);
    await d.WaitForBox(page);
    await d.DismissBox(page);
    await d.WaitForWindow(page, 2);
    // Browsers may ask for the site's icon of their own accord.
    const others = served.asked.filter((url) => url !== '/quellspan.html' && url !== '/favicon.ico');
    assert.deepStrictEqual(others, [], 'the page asked for other files');
    assert.ok(!log.some((line) => line.startsWith('page error')), log.join('\n'));
  } finally {
    await d.Close(session);
    served.server.close();
  }
});
