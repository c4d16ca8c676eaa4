// The page as Orca, GNOME's screen reader, says it in the browser QS_ENGINE
// names (firefox-esr on a private Xvfb, with its accessibility on): the
// notice's caption, its role, its text once (not as the dialog's description
// and again as its content), and its OK button, when the focus comes into the
// box; and the text never twice as Orca reads the page while it loads. Orca
// runs and is heard through the tests' one harness for it
// (tests/support/orca_session.py), on a private session bus with the
// accessibility bus beside it.
'use strict';

const assert = require('assert');
const { spawn, execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const test = require('node:test');
const d = require('./page_driver');

const kNoticeCaption = 'soft by Ostrel - quellspan@example.org ';
const kNoticeText = ' mouse: touch the window image for movement----- ';
const kOrca = path.resolve(__dirname, '../support/orca_session.py');
const kPython = '/usr/bin/python3';
const kBusLauncher = ['/usr/libexec/at-spi-bus-launcher', '/usr/lib/at-spi2-core/at-spi-bus-launcher'].find(
  (p) => fs.existsSync(p));
const kLimitSeconds = 60;

// Runs the harness script; its output, and whether it succeeded.
function Orca(...args) {
  try {
    return { out: execFileSync(kPython, [kOrca, ...args], { encoding: 'utf8' }), ok: true };
  } catch (e) {
    return { out: String(e.stdout || ''), ok: false };
  }
}

// What Orca said, one utterance each.
function Utterances(printed) {
  return printed.split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// A private session bus (as dbus-run-session starts one) and the
// accessibility bus beside it; resolves to {address, stop()} once the
// launcher holds its name.
async function StartBuses() {
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    bus.stdout.on('data', (b) => { out += b; if (out.includes('\n')) resolve(out.trim()); });
    bus.on('exit', (code) => reject(new Error('the session bus ended: ' + code)));
  });
  const env = Object.assign({}, process.env, { DBUS_SESSION_BUS_ADDRESS: address });
  const launcher = spawn(kBusLauncher, ['--launch-immediately'], { env, stdio: 'ignore' });
  const up = await d.PollUntil(20000, () => {
    try {
      return execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
                                        'org.freedesktop.DBus.NameHasOwner', 'string:org.a11y.Bus'], { env, encoding: 'utf8' });
    } catch (e) {
      return '';
    }
  }, (reply) => reply.includes('boolean true'));
  const stop = () => { launcher.kill('SIGKILL'); bus.kill('SIGKILL'); };
  if (!up.held) {
    stop();
    throw new Error('the accessibility bus did not come up');
  }
  return { address, stop };
}

// A private Xvfb; resolves to {name, server}.
function StartDisplay() {
  return new Promise((resolve, reject) => {
    const server = spawn('Xvfb', ['-displayfd', '3', '-nolisten', 'tcp', '-noreset'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    let number = '';
    server.stdio[3].on('data', (b) => { number += b; if (number.includes('\n')) resolve({ name: ':' + number.trim(), server }); });
    server.on('exit', (code) => reject(new Error('Xvfb ended: ' + code)));
  });
}

test('Orca says the notice with its text once', { skip: d.EngineName() !== 'firefox' && 'Orca listens to Firefox here' },
     async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quellspan-orca-'));
  const buses = await StartBuses();
  process.env.DBUS_SESSION_BUS_ADDRESS = buses.address;
  process.env.GNOME_ACCESSIBILITY = '1';
  let session = null, orca = null, display = null;
  try {
    // Orca first, as a user's session has it, on a display of its own (it
    // hears the browser through the bus, wherever that draws).
    display = await StartDisplay();
    orca = spawn(kPython, [kOrca, 'run', folder], {
      env: Object.assign({}, process.env, { DISPLAY: display.name }), stdio: 'ignore', detached: true });
    const log = path.join(folder, 'orca.log');
    assert.ok(Orca('wait', log, '0', String(kLimitSeconds), '').ok, 'Orca said nothing');
    session = await d.Launch();
    const heard = Utterances(Orca('said', log).out).length;

    const page = await d.OpenPage(session, 800);
    await d.WaitForBox(page);
    const text = kNoticeText.trim();
    const Count = (utterances) => utterances.join('\n').split(text).length - 1;

    // The box takes the focus as it appears, while Firefox may still be
    // loading the page: what Orca says then depends on which comes first.
    // When its reading of the loaded page takes in the box, the box's text
    // must come once, not as the dialog's description and again as its
    // content; when Orca's place is already on OK, it says the button alone.
    const arrived = Orca('wait', log, String(heard), String(kLimitSeconds), 'OK');
    const atStart = Utterances(arrived.out);
    assert.ok(arrived.ok, 'Orca never said the box\'s OK; it said:\n' + atStart.join('\n'));
    assert.ok(Count(atStart) <= 1, 'the notice\'s text was said ' + Count(atStart) + ' times as the page loaded:\n' +
              atStart.join('\n'));

    // The focus leaves the box and comes back into it, as when the user
    // tabs out to the browser and back: Orca says the box as it says a
    // toolkit's (its caption, "dialog", its text, then OK), the text once.
    const left = Utterances(Orca('said', log).out).length;
    await page.evaluate(() => document.activeElement.blur());
    const away = Orca('wait', log, String(left), String(kLimitSeconds), 'document');
    assert.ok(away.ok, 'Orca did not follow the focus out of the box; it said:\n' + Utterances(away.out).join('\n'));
    const back = Utterances(Orca('said', log).out).length;
    await page.evaluate(() => document.querySelector('dialog.qs-box[open] .qs-box-ok').focus());
    const said = Orca('wait', log, String(back), String(kLimitSeconds), kNoticeCaption, 'dialog', kNoticeText,
                      'OK', 'button');
    const utterances = Utterances(said.out);
    assert.ok(said.ok, 'Orca did not say the notice, its text and OK; it said:\n' + utterances.join('\n'));
    assert.strictEqual(Count(utterances), 1,
                       'the notice\'s text was said ' + Count(utterances) + ' times:\n' + utterances.join('\n'));
  } finally {
    if (orca) process.kill(-orca.pid, 'SIGKILL');
    if (session) await d.Close(session);
    if (display) display.server.kill('SIGKILL');
    buses.stop();
    delete process.env.GNOME_ACCESSIBILITY;
    delete process.env.DBUS_SESSION_BUS_ADDRESS;
    fs.rmSync(folder, { recursive: true, force: true });
  }
});
