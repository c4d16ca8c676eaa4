// Input: the keyboard and the pointer, up to the Win32 core's queue through
// _QsWebPointer and _QsWebKey (web_input.cpp), and the program's
// SetCapture. Pointer positions reach the program in the window's own client
// coordinates at any scale.

// The pointer events web_input.cpp takes, and the mouse-key state.
var kPointerDown = 0, kPointerUp = 1, kPointerMove = 2;
var MK_LBUTTON = 0x0001, MK_SHIFT = 0x0004, MK_CONTROL = 0x0008;
// The modifiers a key comes with (QsModifiers).
var kModAlt = 1, kModControl = 2, kModShift = 4;

// Virtual-key codes for keys that are not letters or digits.
var kVirtualKeys = {
  Backspace: 0x08, Tab: 0x09, Enter: 0x0D, Shift: 0x10, Control: 0x11, Alt: 0x12,
  Escape: 0x1B, ' ': 0x20, ArrowLeft: 0x25, ArrowUp: 0x26, ArrowRight: 0x27,
  ArrowDown: 0x28, Delete: 0x2E,
};
// Characters of keys whose names are longer than one character.
var kKeyCharacters = { Backspace: 8, Tab: 9, Enter: 13, Escape: 27 };
// Scan codes of the keys by where they sit on the keyboard (the PC's set 1,
// which Windows puts in a key message), for the keys a program might look
// at; others give 0.
var kScanCodes = (function () {
  var codes = { Escape: 0x01, Backspace: 0x0E, Tab: 0x0F, Enter: 0x1C, ControlLeft: 0x1D, ShiftLeft: 0x2A,
                ShiftRight: 0x36, AltLeft: 0x38, Space: 0x39, ArrowUp: 0x48, ArrowLeft: 0x4B,
                ArrowRight: 0x4D, ArrowDown: 0x50, Delete: 0x53, F11: 0x57, F12: 0x58 };
  var rows = [['1234567890', 0x02], ['QWERTYUIOP', 0x10], ['ASDFGHJKL', 0x1E], ['ZXCVBNM', 0x2C]];
  rows.forEach(function (row) {
    for (var i = 0; i < row[0].length; ++i) {
      var c = row[0][i];
      codes[(c >= '0' && c <= '9' ? 'Digit' : 'Key') + c] = row[1] + i;
    }
  });
  for (var f = 1; f <= 10; ++f) codes['F' + f] = 0x3A + f;
  return codes;
})();

// The left button or the pointer, in the window's client coordinates;
// held: the MK_ state before the event.
function PostPointer(canvas, kind, x, y, held) {
  if (state.ended) return;
  Module['_QsWebPointer'](canvas, kind, x, y, held);
  Wake();
}

function PostKey(canvas, press, event, character) {
  if (state.ended) return;
  var modifiers = (event.altKey ? kModAlt : 0) | (event.ctrlKey ? kModControl : 0) |
                  (event.shiftKey ? kModShift : 0);
  // A held key's repeats come as presses with event.repeat set.
  var repeated = press && event.repeat ? 1 : 0;
  Module['_QsWebKey'](canvas, press ? 1 : 0, repeated, VirtualKey(event), kScanCodes[event.code] || 0, modifiers,
                      character);
  Wake();
}

// The keys held beside the buttons, as MK_ flags.
function HeldKeys(event) {
  return (event.shiftKey ? MK_SHIFT : 0) | (event.ctrlKey ? MK_CONTROL : 0);
}

// The window that has the keyboard: the last one shown.
function ActiveCanvas() {
  for (var i = state.canvases.length - 1; i >= 0; --i) {
    var c = state.canvases[i];
    if (c && c.element.isConnected && (c.frame || c.element).style.display !== 'none') return i;
  }
  return -1;
}

function VirtualKey(event) {
  var key = event.key;
  if (key.length === 1) {
    var upper = key.toUpperCase().charCodeAt(0);
    if ((upper >= 0x41 && upper <= 0x5A) || (upper >= 0x30 && upper <= 0x39)) return upper;
  }
  var f = /^F([1-9]|1[0-2])$/.exec(key);
  if (f) return 0x70 + parseInt(f[1], 10) - 1;
  return kVirtualKeys[key] || 0;
}

// The character that TranslateMessage makes of a key press, or 0. With
// Alt it is the same character, which the core makes a system one.
function KeyCharacter(event) {
  if (event.metaKey) return 0;
  var key = event.key;
  if (key.length === 1) {
    var code = key.charCodeAt(0);
    if (event.ctrlKey) return /[a-z]/i.test(key) ? (code & 0x1F) : 0;
    return code < 256 ? code : 0;
  }
  return kKeyCharacters[key] || 0;
}

function OnKeyDown(event) {
  if (state.ended) return;
  var canvas = ActiveCanvas();
  if (canvas < 0) return;
  var character = KeyCharacter(event);
  // The program has the keys it types, Alt with them (the browser's menus
  // stay shut); the browser keeps its Ctrl shortcuts.
  if ((character !== 0 && !event.ctrlKey) || event.key === 'Alt') event.preventDefault();
  PostKey(canvas, true, event, character);
}

function OnKeyUp(event) {
  if (state.ended) return;
  var canvas = ActiveCanvas();
  if (canvas < 0) return;
  if (event.key === 'Alt') event.preventDefault();
  PostKey(canvas, false, event, 0);
}

window.addEventListener('keydown', OnKeyDown);
window.addEventListener('keyup', OnKeyUp);

// Client coordinates of a pointer event in the window's own pixels, the
// size the program gave it, however large the page shows it.
function ClientPoint(record, event) {
  var r = record.element.getBoundingClientRect();
  var x = (event.clientX - r.left) * record.width / (r.width || 1);
  var y = (event.clientY - r.top) * record.height / (r.height || 1);
  return [Math.floor(x), Math.floor(y)];
}

// One pointer drives the left button at a time: the mouse, a pen or the
// first finger on the canvas. The first touch presses the button, as a
// click does; the finger's moves are the drag, its lifting the release.
function ListenToPointer(number, element) {
  var record = state.canvases[number];
  element.addEventListener('pointerdown', function (event) {
    // A second finger while the first one drags is not another button.
    if (event.button !== 0 || (record.pointerId !== null && record.pointerId !== event.pointerId)) return;
    event.preventDefault();
    element.focus({ preventScroll: true });
    record.pointerId = event.pointerId;
    // The canvas has the pointer from the press on: a release outside it
    // comes here even before the program has seen the press and called
    // SetCapture.
    try {
      element.setPointerCapture(event.pointerId);
    } catch (e) {
      // The pointer is already gone; its pointerup or pointercancel follows.
    }
    var p = ClientPoint(record, event);
    PostPointer(number, kPointerDown, p[0], p[1], HeldKeys(event));
  });
  element.addEventListener('pointermove', function (event) {
    var pressed = record.pointerId !== null;
    if (pressed ? event.pointerId !== record.pointerId : event.pointerType !== 'mouse') return;
    var p = ClientPoint(record, event);
    PostPointer(number, kPointerMove, p[0], p[1], (pressed ? MK_LBUTTON : 0) | HeldKeys(event));
  });
  // The release, or the browser taking the pointer for itself: either way
  // the button is up for the program.
  function Release(event) {
    if (event.pointerId !== record.pointerId) return;
    record.pointerId = null;
    var p = ClientPoint(record, event);
    PostPointer(number, kPointerUp, p[0], p[1], MK_LBUTTON | HeldKeys(event));
  }
  element.addEventListener('pointerup', Release);
  element.addEventListener('pointercancel', Release);
  element.addEventListener('contextmenu', function (event) { event.preventDefault(); });
  // A finger on the canvas neither scrolls nor zooms the page; touch-action
  // says so to the browser, and these say it to those that only listen to
  // touch events.
  ['touchstart', 'touchmove'].forEach(function (type) {
    element.addEventListener(type, function (event) { event.preventDefault(); }, { passive: false });
  });
}

// The program's SetCapture and ReleaseCapture. The press took the capture
// already (ListenToPointer); a release while the button is held gives it
// up.
function SetCapture(number, on) {
  var record = state.canvases[number];
  if (!record || record.pointerId === null) return;
  try {
    if (on) record.element.setPointerCapture(record.pointerId);
    else record.element.releasePointerCapture(record.pointerId);
  } catch (e) {
    // The button was already released: nothing left to capture.
  }
}
