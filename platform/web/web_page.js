// The page side of the web layer: message boxes, canvases, input events and
// the WebGL drawing behind our OpenGL subset. The C++ side (platform/web/*.cpp)
// calls in through web_bridge.cpp; input goes the other way, up to the Win32
// core's queue through _QsWebPointer and _QsWebKey (web_input.cpp).
//
// The page is the screen and the window manager: a window keeps the size the
// program gave it, and where it does not fit the page at its place, the page
// shows it moved and scaled down to fit, fitted again whenever the page's size
// or the display's pixel ratio changes. Pointer positions reach the program in
// the window's own client coordinates at any scale.
//
// Options in the page address (quellspan.html?pacing=off&hold=1):
//   pacing=off  frames follow one another as fast as they are drawn instead of
//               one per animation frame (for measuring): each frame waits
//               for the GL to finish the one before, as a driver's
//               SwapBuffers holds a program back, so that frames the display
//               never shows do not queue up in the GPU process
//   hold=N      the program stops after its Nth frame until
//               quellspanPage.release() is called (for comparing pictures)
//   profile=1   the page times the parts of each frame (quellspanPage.profile())
//   lighting=vertex  the vertex shaders light every vertex, as where the
//               browser cannot render to a float texture (for testing)

var QsPage = (function () {
  'use strict';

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

  var params = new URLSearchParams(window.location.search);
  // With ?profile=1, the time of each part of the frames: in the program
  // (from the end of one frame's wait to the next SwapBuffers, less the page's
  // draw calls), in the page's draw calls (uniforms, the uploads of runs that
  // changed and the calls themselves), and waiting for the browser between
  // frames (where the browser shows the frame and the GL rasterises it); and
  // the bytes handed to WebGL (buffers and uniforms). Where the page waits
  // for the GL at the end of each frame (gl.finish: with the pacing off, or
  // with finish=1 too), the rasterising is a part of its own.
  var profile = params.get('profile') === '1' ? {
    frames: 0, programMs: 0, drawMs: 0, uploadMs: 0, drawCallsMs: 0, finishMs: 0, waitMs: 0, draws: 0,
    indices: 0, uploadBytes: 0, uniformBytes: 0,
    finish: params.get('finish') === '1', frameStart: 0,
  } : null;
  var state = {
    pacing: params.get('pacing') !== 'off',
    normalLighting: params.get('lighting') !== 'vertex',
    holdAt: Math.max(0, parseInt(params.get('hold') || '0', 10) || 0),
    frames: 0,
    canvases: [],   // by number: see CreateCanvas
    pageTitle: document.title,  // the tab's title while no window exists
    waiter: null,   // resolves GetMessageA's wait
    lostWaiter: null,  // resolves SwapBuffers' wait while a context is lost
    holder: null,   // resolves a held frame
    ended: false,
    exitCode: null,
  };

  // The program's text: ANSI bytes, shown as Latin-1.
  function Latin1(pointer) {
    var text = '';
    for (var i = pointer; HEAPU8[i] !== 0; ++i) text += String.fromCharCode(HEAPU8[i]);
    return text;
  }

  // Lets GetMessageA look at the queue again, and a SwapBuffers that waits
  // for a lost context return to the program, which has input to handle.
  function Wake() {
    [state.waiter, state.lostWaiter].forEach(function (resolve) { if (resolve) resolve(); });
    state.waiter = null;
    state.lostWaiter = null;
  }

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

  // --- Message boxes --------------------------------------------------------

  // A message box is a window like a canvas, numbered with them, whose input
  // goes up to the core the same way: the core lays it out, runs it and
  // keeps its rules (which keys end it, its button, its owner disabled);
  // the page only measures its text and shows what the core paints, with
  // elements of its own: a dialog with the caption above a client area of
  // SVG shapes and text, which the browser draws at the display's pixel
  // ratio.
  var kSvg = 'http://www.w3.org/2000/svg';
  // The box's font: the desktop's 10 points at 96 DPI, in CSS pixels.
  var kBoxFontPixels = 40 / 3;
  var kBoxFontFamily = 'sans-serif';
  var measuring = null;  // a 2D context, for its measureText

  function BoxFont(scale) {
    return (kBoxFontPixels * scale).toFixed(3) + 'px ' + kBoxFontFamily;
  }

  // A line's width and its reach above and below the baseline, in CSS
  // pixels of the box's font at the scale.
  function MeasureText(line, scale) {
    if (!measuring) measuring = document.createElement('canvas').getContext('2d');
    measuring.font = BoxFont(scale);
    var m = measuring.measureText(line);
    var size = kBoxFontPixels * scale;
    var ascent = m.fontBoundingBoxAscent !== undefined ? m.fontBoundingBoxAscent : size * 0.93;
    var descent = m.fontBoundingBoxDescent !== undefined ? m.fontBoundingBoxDescent : size * 0.24;
    return { width: Math.ceil(m.width), ascent: Math.ceil(ascent), descent: Math.ceil(descent) };
  }

  // Makes a box's window, hidden: its number.
  function CreateBox(x, y, width, height, caption) {
    var frame = document.createElement('dialog');
    frame.className = 'qs-box';
    frame.style.display = 'none';
    // Esc is the core's to answer, not the browser's.
    frame.addEventListener('cancel', function (event) { event.preventDefault(); });
    var title = document.createElement('div');
    title.className = 'qs-box-caption';
    title.textContent = caption;
    var client = document.createElement('div');
    client.className = 'qs-box-client';
    client.tabIndex = 0;
    client.style.width = width + 'px';
    client.style.height = height + 'px';
    client.setAttribute('role', 'alertdialog');
    client.setAttribute('aria-label', caption);
    var svg = document.createElementNS(kSvg, 'svg');
    svg.setAttribute('width', width);
    svg.setAttribute('height', height);
    svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
    client.appendChild(svg);
    frame.appendChild(title);
    frame.appendChild(client);
    document.body.appendChild(frame);
    var number = state.canvases.length;
    state.canvases.push({ element: client, frame: frame, svg: svg, box: true, x: x, y: y, width: width,
                          height: height, title: caption, gl: null, pointerId: null, lost: false,
                          lostNote: null, lostTimer: null });
    ListenToPointer(number, client);
    return number;
  }

  // Shows a box where the program put it, or moved in and scaled down to fit
  // the page with a margin where it does not (a phone's narrow screen).
  function FitBox(number) {
    var record = state.canvases[number];
    var frame = record.frame;
    frame.style.transform = '';
    var width = frame.offsetWidth, height = frame.offsetHeight;
    var pageWidth = PageWidth(), pageHeight = PageHeight();
    var x = record.x, y = record.y, scale = 1;
    if (width > 0 && !(x >= 0 && y >= 0 && x + width <= pageWidth && y + height <= pageHeight)) {
      scale = Math.min(1, (pageWidth - 2 * kMargin) / width, (pageHeight - 2 * kMargin) / height);
      x = Math.max(kMargin, Math.min(x, pageWidth - kMargin - width * scale));
      y = Math.max(kMargin, Math.min(y, pageHeight - kMargin - height * scale));
    }
    frame.style.left = x + 'px';
    frame.style.top = y + 'px';
    if (scale < 1) frame.style.transform = 'scale(' + scale + ')';
    return false;
  }

  // Starts the box's picture afresh.
  function StartBoxPicture(number) {
    var record = state.canvases[number];
    record.svg.textContent = '';
    record.message = null;
  }

  // An SVG element with its attributes.
  function SvgElement(name, attributes) {
    var e = document.createElementNS(kSvg, name);
    Object.keys(attributes).forEach(function (key) { e.setAttribute(key, attributes[key]); });
    return e;
  }

  // The kinds and parts of the items the core paints (QsBoxItemKind,
  // QsBoxPart).
  var kFill = 0, kFrame = 1, kDisc = 2, kLine = 3, kText = 4;
  var kPartMessage = 2, kPartButton = 3, kPartLabel = 4;

  // Adds one item of the core's picture of the box.
  function BoxItem(number, kind, part, x, y, width, height, lineWidth, color, text) {
    var record = state.canvases[number];
    var colour = '#' + (color >>> 0).toString(16).padStart(6, '0');
    var e;
    if (kind === kFill) {
      e = SvgElement('rect', { x: x, y: y, width: width, height: height, fill: colour });
      if (part === kPartButton) {
        e.setAttribute('class', 'qs-box-ok');
        e.setAttribute('role', 'button');
      }
    } else if (kind === kFrame) {
      e = SvgElement('rect', { x: x + lineWidth / 2, y: y + lineWidth / 2, width: Math.max(0, width - lineWidth),
                               height: Math.max(0, height - lineWidth), fill: 'none', stroke: colour,
                               'stroke-width': lineWidth });
    } else if (kind === kDisc) {
      e = SvgElement('ellipse', { cx: x + width / 2, cy: y + height / 2, rx: width / 2, ry: height / 2,
                                  fill: colour });
    } else if (kind === kLine) {
      e = SvgElement('line', { x1: x, y1: y, x2: x + width, y2: y + height, stroke: colour,
                               'stroke-width': lineWidth, 'stroke-linecap': 'round' });
    } else {
      e = SvgElement('text', { x: x, y: y, fill: colour, style: 'white-space: pre; font: ' + BoxFont(1) });
      e.textContent = text;
      if (part === kPartLabel) e.setAttribute('class', 'qs-box-label');
      if (part === kPartMessage) {
        // The program's lines go together, a line feed between them, so
        // that the group reads as the program's text.
        if (!record.message) {
          record.message = SvgElement('g', { class: 'qs-box-text' });
          record.svg.appendChild(record.message);
        } else {
          record.message.appendChild(document.createTextNode('\n'));
        }
        record.message.appendChild(e);
        return;
      }
    }
    if (kind !== kText) e.setAttribute('shape-rendering', kind === kFill ? 'crispEdges' : 'auto');
    record.svg.appendChild(e);
  }

  // --- Canvases ---------------------------------------------------------------

  // A canvas per window: {element, x, y, width, height (the window's place
  // and size in CSS pixels, as the program gave them), title, pointerId,
  // gl and its objects, lost (the context is gone), lostNote}.
  function CreateCanvas(x, y, width, height, title) {
    var element = document.createElement('canvas');
    element.className = 'qs-window';
    element.tabIndex = 0;
    element.setAttribute('aria-label', title);
    element.style.display = 'none';
    var number = state.canvases.length;
    state.canvases.push({ element: element, x: x, y: y, width: width, height: height, title: title,
                          gl: null, pointerId: null, lost: false, lostNote: null, lostTimer: null });
    PlaceCanvas(number, x, y, width, height);
    document.body.appendChild(element);
    if (pixelObserver) pixelObserver.observe(element, { box: 'device-pixel-content-box' });
    ListenToPointer(number, element);
    ShowTitle();
    return number;
  }

  // The tab's title is the caption of the newest window, as a desktop's
  // title bar shows it; the page's own title while there is none.
  function ShowTitle() {
    for (var i = state.canvases.length - 1; i >= 0; --i) {
      var c = state.canvases[i];
      if (c && !c.box && c.element.isConnected) {
        document.title = c.title;
        return;
      }
    }
    document.title = state.pageTitle;
  }

  // The room the page gives windows: its size in CSS pixels, without
  // scroll bars.
  function PageWidth() { return Math.floor(document.documentElement.clientWidth || window.innerWidth); }
  function PageHeight() { return Math.floor(document.documentElement.clientHeight || window.innerHeight); }

  // Space kept free around a window that had to be moved or scaled to fit.
  var kMargin = 8;

  // Where and how large the page shows a window, in CSS pixels: at its place
  // and size where it fits; otherwise moved in as little as it needs and, if
  // it is still too large, scaled down to fit with a margin on every side.
  function ShownRect(record) {
    var pageWidth = PageWidth(), pageHeight = PageHeight();
    var x = record.x, y = record.y, width = record.width, height = record.height;
    if (x >= 0 && y >= 0 && x + width <= pageWidth && y + height <= pageHeight) {
      return { x: x, y: y, width: width, height: height };
    }
    var scale = Math.min(1, (pageWidth - 2 * kMargin) / width, (pageHeight - 2 * kMargin) / height);
    var shownWidth = Math.max(1, Math.floor(width * scale));
    var shownHeight = Math.max(1, Math.floor(height * scale));
    return {
      x: Math.max(kMargin, Math.min(x, pageWidth - kMargin - shownWidth)),
      y: Math.max(kMargin, Math.min(y, pageHeight - kMargin - shownHeight)),
      width: shownWidth,
      height: shownHeight,
    };
  }

  // How far (device pixels) a window's place and size go down to reach a
  // whole CSS pixel that is also a whole device pixel.
  var kAlignReach = 8;

  // A CSS length on a whole device pixel, not more than `value` (so a window
  // that fits still fits): where one lies within kAlignReach device pixels, a
  // whole CSS pixel too. NOTE: chromium lays out a page whose pixel ratio is
  // emulated in 1/64 CSS pixel, where 49.6 px (62 device pixels at 125 %) is
  // 49.59375 and lands between device pixels; whole CSS pixels are exact in
  // every browser.
  function DeviceAligned(value, ratio) {
    var device = Math.floor(value * ratio + 1e-6);
    for (var p = device; p >= 0 && p > device - kAlignReach; --p) {
      var css = p / ratio;
      if (Math.abs(css - Math.round(css)) < 1e-6) return Math.round(css);
    }
    return device / ratio;
  }

  // Places the canvas as ShownRect says, its corners on whole device pixels
  // so that the browser shows the picture without resampling it. Its drawing
  // buffer has a device pixel for every device pixel it covers on the screen,
  // so the picture is sharp at any scale: the size the browser reports in
  // device pixels where it does (ResizeObserver's devicePixelContentBoxSize),
  // else the size shown times devicePixelRatio. Returns true when the buffer
  // changed size, which clears it.
  function FitCanvas(number) {
    var record = state.canvases[number];
    if (record.box) return FitBox(number);
    var shown = ShownRect(record);
    var ratio = window.devicePixelRatio || 1;
    var width = Math.max(1 / ratio, DeviceAligned(shown.width, ratio));
    var height = Math.max(1 / ratio, DeviceAligned(shown.height, ratio));
    var style = record.element.style;
    style.left = DeviceAligned(shown.x, ratio) + 'px';
    style.top = DeviceAligned(shown.y, ratio) + 'px';
    style.width = width + 'px';
    style.height = height + 'px';
    if (record.lostNote) PlaceLostNote(record, shown);
    record.device = [Math.round(width * ratio), Math.round(height * ratio)];
    return SizeBuffer(record);
  }

  // Gives the canvas's drawing buffer the device pixels it covers; true when
  // its size changed. The browser's count is taken where it agrees with the
  // pixel ratio to a pixel (with an emulated ratio, chromium and Firefox
  // report CSS pixels as device pixels).
  function SizeBuffer(record) {
    var size = record.device;
    var seen = record.deviceSeen;
    if (seen && Math.abs(seen[0] - size[0]) <= 1 && Math.abs(seen[1] - size[1]) <= 1) size = seen;
    var element = record.element;
    if (element.width === size[0] && element.height === size[1]) return false;
    element.width = size[0];
    element.height = size[1];
    return true;
  }

  // The device pixels each canvas covers, as the browser counts them, where
  // it does.
  var pixelObserver = null;
  if (window.ResizeObserver && window.ResizeObserverEntry &&
      'devicePixelContentBoxSize' in window.ResizeObserverEntry.prototype) {
    pixelObserver = new ResizeObserver(function (entries) {
      entries.forEach(function (entry) {
        var number = state.canvases.findIndex(function (c) { return c && c.element === entry.target; });
        var box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        if (number < 0 || !box) return;
        var record = state.canvases[number];
        record.deviceSeen = [box.inlineSize, box.blockSize];
        if (record.device && SizeBuffer(record)) Repaint(number);
      });
    });
  }

  // The program moved or sized its window.
  function PlaceCanvas(number, x, y, width, height) {
    var record = state.canvases[number];
    record.x = x;
    record.y = y;
    record.width = width;
    record.height = height;
    FitCanvas(number);
  }

  // Fits every window again; a window whose picture the new fit cleared is
  // told to paint, as a window manager exposes a window.
  function FitAll() {
    // A page with no room at all (a browser window collapsed for a moment,
    // as chromium does to 1 x 1 while it sets itself up) shows nothing: the
    // windows keep their last fit rather than lose their pictures to it.
    if (PageWidth() <= 2 * kMargin || PageHeight() <= 2 * kMargin) return;
    for (var i = 0; i < state.canvases.length; ++i) {
      var record = state.canvases[i];
      if (!record || !record.element.isConnected) continue;
      if (FitCanvas(i)) Repaint(i);
    }
  }

  function Repaint(number) {
    if (state.ended) return;
    Module['_QsWebInvalidate'](number);
    Wake();
  }

  // The page's size changes with the browser window, a phone's rotation and
  // the browser's zoom; the pixel ratio changes with the zoom too and when
  // the window moves to another display, which not every browser reports as
  // a resize.
  window.addEventListener('resize', FitAll);
  function WatchPixelRatio() {
    var query = window.matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    query.addEventListener('change', function () {
      FitAll();
      WatchPixelRatio();
    }, { once: true });
  }
  if (window.matchMedia) WatchPixelRatio();

  function ShowCanvas(number, show) {
    var record = state.canvases[number];
    var element = record.element;
    if (record.box) {
      // A box shows as an open dialog.
      record.frame.style.display = show ? 'block' : 'none';
      if (show) record.frame.setAttribute('open', '');
      else record.frame.removeAttribute('open');
      if (show) FitBox(number);
    } else {
      element.style.display = show ? 'block' : 'none';
    }
    if (show) element.focus({ preventScroll: true });
  }

  function DestroyCanvas(number) {
    var record = state.canvases[number];
    if (!record) return;
    (record.frame || record.element).remove();
    if (pixelObserver && !record.box) pixelObserver.unobserve(record.element);
    RemoveLostNote(record);
    record.gl = null;
    ShowTitle();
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

  // --- WebGL behind the OpenGL subset ------------------------------------------

  // The fixed-function pipeline of OpenGL 1.1, as the GL subset (web_gl.cpp)
  // hands it over: its state as uniforms, its vertices in kept runs. The
  // vertex shader lights every vertex by OpenGL 1.1's equation (emission,
  // ambient, and per light diffuse and specular, for up to 8 lights and the
  // infinite viewer), and the fragment shader takes the side the rasteriser
  // found (gl_FrontFacing), as two-sided lighting asks. The edges of polygons
  // in GL_LINE mode are quads that the vertex shader stretches across the
  // line's minor axis to the line's width in pixels, lit for the side their
  // polygon turns to the viewer. Fog goes by the eye-space distance |z| of
  // each vertex, as Mesa computes it.
  //
  // As a GL driver does, the page makes a program for each state it meets
  // and keeps it: triangles or edges, fog or none, and the lighting's shape
  // (on or off, how many lights, whether any is positional, one- or
  // two-sided) compiled in, so that the shader loops over exactly the lights
  // that are on and leaves out what the state does not use. Most frames have
  // no fog, and a fragment shader that only passes the colour on is the
  // quickest on a software rasteriser, where the figure's thin triangles
  // cost by the fragment; there the vertices' lighting is most of a frame.
  //
  // So where every light that is on is directional, which makes a vertex's
  // colour a function of its normal alone (the viewer being infinite), the
  // page lights each of a draw's distinct normals once, before the draw, by
  // the same equation in a fragment shader, into a float texture (the table
  // of lit normals); the vertex shaders look their colours up by the normal's
  // number. The figure's faces are flat, and its globe's quads lit by one
  // normal each: a frame lights about 9,000 normals instead of 42,000
  // vertices. Where the browser cannot render to a float texture or read one
  // in a vertex shader, or has no highp floats in fragment shaders, the
  // vertex shaders light every vertex.
  var kLightingSource = [
    'precision highp float;',
    'uniform mat4 uModelview;',
    'uniform mat4 uProjection;',
    'uniform mat4 uModelviewProjection;',
    'uniform mat3 uNormalMatrix;',
    'uniform vec4 uLightPosition[8];',
    'uniform vec3 uHalfway[8];',
    'uniform vec3 uDiffuse[16];',   // [light * 2 + side]: light's times material's
    'uniform vec3 uSpecular[16];',
    'uniform vec4 uScene[2];',      // emission + the ambient terms; the diffuse alpha
    'uniform vec2 uShininess;',
    'uniform vec2 uLitSize;',       // the table of lit normals: normals across, rows per side
    '#ifdef FOG',
    'varying float vFogDistance;',
    '#endif',
    '#ifdef TABLE',
    'uniform sampler2D uLit;',
    // The colour of side `side` (0 front, 1 back) of normal number i, from
    // the table that the page lit before the draw (see LightNormals): the
    // front's rows, then the back's.
    'vec4 Looked(float i, float side) {',
    '#ifndef TWO_SIDE',
    '  side = 0.0;',
    '#endif',
    '  float row = floor((i + 0.5) / uLitSize.x);',
    '  float column = i - row * uLitSize.x;',
    '  return texture2DLod(uLit, vec2((column + 0.5) / uLitSize.x, (row + side * uLitSize.y + 0.5) / (2.0 * uLitSize.y)), 0.0);',
    '}',
    '#endif',
    // (n . h)^shininess, 0^0 being 1 as in OpenGL.
    'float Specular(float nh, float shininess) {',
    '  return nh > 0.0 ? pow(nh, shininess) : (shininess == 0.0 ? 1.0 : 0.0);',
    '}',
    // The unit direction to a light at p (uLightPosition) and the unit
    // half-way vector (uHalfway's for a directional light), from eye-space
    // point eye. The arrays are indexed where the loop over the lights is:
    // a fragment shader (the table of lit normals) may index uniforms by
    // loop indices and constants only.
    'void Toward(vec4 p, vec3 halfway, vec3 eye, out vec3 vp, out vec3 h) {',
    '  vp = p.xyz;',
    '  h = halfway;',
    '#ifdef POSITIONAL',
    '  if (p.w != 0.0) {',
    '    vp = normalize(p.xyz / p.w - eye);',
    '    h = normalize(vp + vec3(0.0, 0.0, 1.0));',
    '  }',
    '#endif',
    '}',
    // The colours of both sides of a vertex with eye-space normal n (not
    // renormalised) at eye-space point eye. The back side has the back
    // material and the reversed normal; lit one-sided, it takes the front's.
    // A light reaches one side at most, the one the normal turns to it (the
    // front where n . VP > 0, the back where n . VP < 0), so each light has
    // one specular term.
    'void Light(vec3 n, vec3 eye, out vec4 front, out vec4 back) {',
    '#ifndef LIGHTING',
    '  front = vec4(1.0);',
    '  back = front;',
    '#else',
    '  vec3 f = uScene[0].rgb;',
    '  vec3 b = uScene[1].rgb;',
    '  for (int i = 0; i < LIGHTS; ++i) {',
    '    vec3 vp, h;',
    '    Toward(uLightPosition[i], uHalfway[i], eye, vp, h);',
    '    float nl = dot(n, vp);',
    '    float nh = dot(n, h);',
    '#ifdef TWO_SIDE',
    '    bool lit = nl > 0.0;',
    '    float s = Specular(lit ? nh : -nh, lit ? uShininess.x : uShininess.y);',
    '    if (lit) f += nl * uDiffuse[2 * i] + s * uSpecular[2 * i];',
    '    else if (nl < 0.0) b += -nl * uDiffuse[2 * i + 1] + s * uSpecular[2 * i + 1];',
    '#else',
    '    if (nl > 0.0) f += nl * uDiffuse[2 * i] + Specular(nh, uShininess.x) * uSpecular[2 * i];',
    '#endif',
    '  }',
    '  front = vec4(clamp(f, 0.0, 1.0), clamp(uScene[0].a, 0.0, 1.0));',
    '#ifdef TWO_SIDE',
    '  back = vec4(clamp(b, 0.0, 1.0), clamp(uScene[1].a, 0.0, 1.0));',
    '#else',
    '  back = front;',
    '#endif',
    '#endif',
    '}',
    // The colour of one side only, for the edges, whose polygon shows one
    // side; lit one-sided, the back takes the front's.
    'vec4 LightSide(vec3 n, vec3 eye, bool back) {',
    '#ifndef LIGHTING',
    '  return vec4(1.0);',
    '#else',
    '#ifndef TWO_SIDE',
    '  back = false;',
    '#endif',
    '  float sign = back ? -1.0 : 1.0;',
    '  float shininess = back ? uShininess.y : uShininess.x;',
    '  vec4 scene = back ? uScene[1] : uScene[0];',
    '  vec3 c = scene.rgb;',
    '  for (int i = 0; i < LIGHTS; ++i) {',
    '    vec3 vp, h;',
    '    Toward(uLightPosition[i], uHalfway[i], eye, vp, h);',
    '    float nl = sign * dot(n, vp);',
    '    if (nl > 0.0) {',
    '      vec3 diffuse = back ? uDiffuse[2 * i + 1] : uDiffuse[2 * i];',
    '      vec3 specular = back ? uSpecular[2 * i + 1] : uSpecular[2 * i];',
    '      c += nl * diffuse + Specular(sign * dot(n, h), shininess) * specular;',
    '    }',
    '  }',
    '  return vec4(clamp(c, 0.0, 1.0), clamp(scene.a, 0.0, 1.0));',
    '#endif',
    '}',
    '',
  ].join('\n');

  var kTriangleShader = [
    'attribute vec3 aPosition;',
    'attribute vec3 aNormal;',
    'attribute float aNormalIndex;',
    'varying vec4 vFront;',
    'varying vec4 vBack;',
    'void main() {',
    '  vec4 eye = uModelview * vec4(aPosition, 1.0);',
    '  gl_Position = uProjection * eye;',
    '#ifdef TABLE',
    '  vFront = Looked(aNormalIndex, 0.0);',
    '  vBack = Looked(aNormalIndex, 1.0);',
    '#else',
    '  Light(uNormalMatrix * aNormal, eye.xyz / eye.w, vFront, vBack);',
    '#endif',
    '#ifdef FOG',
    '  vFogDistance = abs(eye.z);',
    '#endif',
    '}',
  ].join('\n');

  // A corner of an edge's quad: the edge from aFrom to aTo of a polygon
  // whose third corner is aThird; aCorner 0 and 3 lie at aFrom, 1 and 2 at
  // aTo, 2 and 3 on the far side. The polygon's side is decided from its
  // winding in window coordinates, as the rasteriser decides it.
  var kEdgeShader = [
    'attribute vec3 aFrom;',
    'attribute vec3 aTo;',
    'attribute vec3 aThird;',
    'attribute vec3 aNormal;',
    'attribute float aCorner;',
    'attribute float aNormalIndex;',
    'uniform vec2 uViewport;',
    'uniform float uLineHalfWidth;',
    'uniform vec2 uLineSides;',
    'varying vec4 vColour;',
    'vec2 Device(vec3 p) {',
    '  vec4 clip = uModelviewProjection * vec4(p, 1.0);',
    '  return clip.xy / clip.w;',
    '}',
    'void main() {',
    '  vec2 a = Device(aFrom);',
    '  vec2 b = Device(aTo);',
    '  vec2 c = Device(aThird);',
    '  bool front = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y) >= 0.0;',
    '  vec4 eye = uModelview * vec4(aCorner > 0.5 && aCorner < 2.5 ? aTo : aFrom, 1.0);',
    '  gl_Position = uProjection * eye;',
    '  vec2 d = (b - a) * uViewport;',
    '  vec2 offset = abs(d.x) >= abs(d.y) ? vec2(0.0, 2.0 * uLineHalfWidth / uViewport.y)',
    '                                     : vec2(2.0 * uLineHalfWidth / uViewport.x, 0.0);',
    '  gl_Position.xy += (aCorner > 1.5 ? 1.0 : -1.0) * offset * gl_Position.w;',
    '  if ((front ? uLineSides.x : uLineSides.y) < 0.5) gl_Position = vec4(2.0, 2.0, 2.0, 1.0);',  // outside: not drawn
    '#ifdef TABLE',
    '  vColour = Looked(aNormalIndex, front ? 0.0 : 1.0);',
    '#else',
    '  vColour = LightSide(uNormalMatrix * aNormal, eye.xyz / eye.w, !front);',
    '#endif',
    '#ifdef FOG',
    '  vFogDistance = abs(eye.z);',
    '#endif',
    '}',
  ].join('\n');

  // The table of lit normals, drawn as one triangle that covers it: each
  // fragment lights the normal at its texel of uNormals for its side (the
  // front's rows, then the back's). A fragment shader does it, as a software
  // rasteriser runs one quickly over a rectangle, and one point per normal
  // slowly.
  var kTableVertexShader = [
    'attribute vec2 aCover;',
    'void main() {',
    '  gl_Position = vec4(aCover, 0.0, 1.0);',
    '}',
  ].join('\n');
  var kTableFragmentShader = [
    'uniform sampler2D uNormals;',
    'void main() {',
    '  vec2 texel = floor(gl_FragCoord.xy);',
    '  bool back = texel.y >= uLitSize.y;',
    '  float row = back ? texel.y - uLitSize.y : texel.y;',
    '  vec3 n = texture2D(uNormals, vec2((texel.x + 0.5) / uLitSize.x, (row + 0.5) / uLitSize.y)).xyz;',
    '  gl_FragColor = LightSide(uNormalMatrix * n, vec3(0.0), back);',
    '}',
  ].join('\n');

  var kFragmentShader = [
    'precision highp float;',
    '#ifdef EDGES',
    'varying vec4 vColour;',
    '#else',
    'varying vec4 vFront;',
    'varying vec4 vBack;',
    '#endif',
    '#ifdef FOG',
    'uniform float uFogMode;',
    'uniform float uFogDensity;',
    'uniform float uFogStart;',
    'uniform float uFogEnd;',
    'uniform vec4 uFogColor;',
    'varying float vFogDistance;',
    '#endif',
    'void main() {',
    '#ifdef EDGES',
    '  vec4 colour = vColour;',
    '#else',
    '  vec4 colour = gl_FrontFacing ? vFront : vBack;',
    '#endif',
    '#ifdef FOG',
    '  float c = vFogDistance;',
    '  float f;',
    '  if (uFogMode > 1.5) f = exp(-(uFogDensity * c) * (uFogDensity * c));',
    '  else if (uFogMode > 0.5) f = exp(-uFogDensity * c);',
    '  else f = (uFogEnd - c) / (uFogEnd - uFogStart);',
    '  colour.rgb = mix(uFogColor.rgb, colour.rgb, clamp(f, 0.0, 1.0));',
    '#endif',
    '  gl_FragColor = colour;',
    '}',
  ].join('\n');

  // Where the uniforms sit in the record that web_gl.cpp fills: name, kind,
  // offset in floats and, for arrays, the number of elements.
  var kUniformLayout = [
    ['uModelview', 'm4', 0], ['uProjection', 'm4', 16], ['uNormalMatrix', 'm3', 32],
    ['uLightPosition', 'v4', 44, 8], ['uHalfway', 'v3', 76, 8],
    ['uDiffuse', 'v3', 100, 16], ['uSpecular', 'v3', 148, 16], ['uScene', 'v4', 196, 2], ['uShininess', 'v2', 204],
    ['uFogMode', 'f', 207], ['uFogDensity', 'f', 208], ['uFogStart', 'f', 209], ['uFogEnd', 'f', 210],
    ['uFogColor', 'v4', 211], ['uViewport', 'v2', 215], ['uLineHalfWidth', 'f', 217], ['uLineSides', 'v2', 218],
    ['uModelviewProjection', 'm4', 220],
  ];
  var kUniformFloats = 236;
  // The state a program is made for, where the record holds it: lighting on,
  // the number of lights on (their positions follow, 4 floats each, w last),
  // two-sided lighting, fog on.
  var kLightingFlag = 41, kLightCount = 42, kTwoSideFlag = 43, kLightPositions = 44, kFogFlag = 206;
  var kFloatsOf = { m4: 16, m3: 9, v4: 4, v3: 3, v2: 2, f: 1 };

  // The vertices of the two kinds of draw (kQsDrawTriangles, kQsDrawLines):
  // their attributes as [name, floats, offset in bytes], and their size.
  // The third: the triangle that covers a table of lit normals.
  var kVertexLayouts = [
    { stride: 28, attributes: [['aPosition', 3, 0], ['aNormal', 3, 12], ['aNormalIndex', 1, 24]] },
    { stride: 56, attributes: [['aFrom', 3, 0], ['aTo', 3, 12], ['aThird', 3, 24], ['aNormal', 3, 36],
                               ['aCorner', 1, 48], ['aNormalIndex', 1, 52]] },
    { stride: 8, attributes: [['aCover', 2, 0]] },
  ];
  var kTrianglesKind = 0, kTableKind = 2;
  // Normals across the table of lit normals.
  var kTableWidth = 256;

  function Compile(gl, type, source) {
    var shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS) && !gl.isContextLost()) {
      console.error('quellspan: shader: ' + gl.getShaderInfoLog(shader));
    }
    return shader;
  }

  // The lighting a draw asks for, from the uniform record at base (in
  // floats): on or off, the number of lights on, whether any of them is
  // positional, two-sided or not; and whether the page lights the draw's
  // normals once each (table: every light directional, and the browser can
  // render to a float texture).
  function LightingOf(record, base) {
    var lighting = HEAPF32[base + kLightingFlag] > 0.5;
    var lights = lighting ? Math.max(0, Math.min(8, Math.round(HEAPF32[base + kLightCount]))) : 0;
    var positional = false;
    for (var i = 0; i < lights; ++i) {
      if (HEAPF32[base + kLightPositions + 4 * i + 3] !== 0) positional = true;
    }
    return { lighting: lighting, lights: lights, positional: positional,
             twoSide: lighting && HEAPF32[base + kTwoSideFlag] > 0.5,
             table: lighting && !positional && record.tableType !== null };
  }

  // The program for a draw of a kind (kQsDrawTriangles, kQsDrawLines, or the
  // table of lit normals) with the lighting `lit` and the fog in the uniform
  // record at base, made the first time that state is met, together with its
  // twin for the other fog setting: the program's f switches the fog at
  // once, and a program takes SwiftShader tens of ms to make.
  function ProgramFor(record, kind, lit, base) {
    var fog = kind !== kTableKind && HEAPF32[base + kFogFlag] > 0.5;
    var table = lit.table && kind !== kTableKind;
    var key = kind | (lit.lighting ? 4 : 0) | (lit.twoSide ? 8 : 0) | (lit.positional ? 16 : 0) | (lit.lights << 5) |
              (table ? 512 : 0);
    if (!record.programs[key | (fog ? 2 : 0)]) {
      var defines = (kind !== kTrianglesKind ? '#define EDGES\n' : '') +
                    (lit.lighting ? '#define LIGHTING\n#define LIGHTS ' + lit.lights + '\n' : '') +
                    (lit.twoSide ? '#define TWO_SIDE\n' : '') + (lit.positional ? '#define POSITIONAL\n' : '') +
                    (table ? '#define TABLE\n' : '');
      record.programs[key] = Link(record.gl, kind, defines);
      if (kind !== kTableKind) record.programs[key | 2] = Link(record.gl, kind, '#define FOG\n' + defines);
    }
    return record.programs[key | (fog ? 2 : 0)];
  }

  // One program, where its uniforms are, and the values it was last given
  // (a uniform is set only when its value changes).
  function Link(gl, kind, defines) {
    var program = gl.createProgram();
    if (kind === kTableKind) {
      gl.attachShader(program, Compile(gl, gl.VERTEX_SHADER, kTableVertexShader));
      gl.attachShader(program, Compile(gl, gl.FRAGMENT_SHADER, defines + kLightingSource + kTableFragmentShader));
    } else {
      gl.attachShader(program, Compile(gl, gl.VERTEX_SHADER,
                                       defines + kLightingSource + (kind === 1 ? kEdgeShader : kTriangleShader)));
      gl.attachShader(program, Compile(gl, gl.FRAGMENT_SHADER, defines + kFragmentShader));
    }
    kVertexLayouts[kind].attributes.forEach(function (a, i) { gl.bindAttribLocation(program, i, a[0]); });
    gl.linkProgram(program);
    var linked = gl.getProgramParameter(program, gl.LINK_STATUS);
    if (!linked && !gl.isContextLost() && kind !== kTableKind) {
      console.error('quellspan: program: ' + gl.getProgramInfoLog(program));
    }
    var uniforms = [];
    kUniformLayout.forEach(function (entry) {
      var location = gl.getUniformLocation(program, entry[0]);
      if (location) {
        uniforms.push({ location: location, kind: entry[1], offset: entry[2],
                        length: kFloatsOf[entry[1]] * (entry[3] || 1) });
      }
    });
    var given = new Float32Array(kUniformFloats);
    given.fill(NaN);
    return { program: program, kind: kind, uniforms: uniforms, given: given, linked: linked,
             litSize: gl.getUniformLocation(program, 'uLitSize'), givenLitSize: [0, 0] };
  }

  // The WebGL objects of a context: made with the context, and made again
  // when a lost context is given back. The kept runs' buffers are made as
  // the runs are drawn, from the copies that web_gl.cpp holds, so after a
  // lost context each is uploaded again at its first draw.
  function SetUpGl(record) {
    var gl = record.gl;
    record.programs = {};  // by the state they are for: see ProgramFor
    record.current = null;
    record.kept = [];      // by run * 2 + kind: {vertices, indices (buffers), version}
    record.viewport = [0, 0];
    record.depthTest = false;
    record.cull = 0;
    record.attributes = 0;  // how many attribute arrays are enabled
    record.tableType = state.normalLighting ? TableType(gl) : null;
    record.cover = null;  // the triangle that covers a table of lit normals
  }

  // The texel type of the tables of lit normals: a float type the browser
  // can render to, where vertex shaders can read textures, fragment shaders
  // have highp floats and float textures can be read (the normals); null
  // where one of these is missing, and the vertex shaders light every vertex.
  function TableType(gl) {
    if (gl.getParameter(gl.MAX_VERTEX_TEXTURE_IMAGE_UNITS) < 1 || !gl.getExtension('OES_texture_float')) return null;
    var high = gl.getShaderPrecisionFormat(gl.FRAGMENT_SHADER, gl.HIGH_FLOAT);
    if (!high || high.precision < 23) return null;
    gl.getExtension('WEBGL_color_buffer_float');
    var types = [gl.FLOAT];
    var half = gl.getExtension('OES_texture_half_float');
    if (half) {
      gl.getExtension('EXT_color_buffer_half_float');
      types.push(half.HALF_FLOAT_OES);
    }
    var found = null;
    var texture = gl.createTexture(), framebuffer = gl.createFramebuffer();
    for (var i = 0; i < types.length && found === null; ++i) {
      gl.bindTexture(gl.TEXTURE_2D, texture);
      gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, 1, 1, 0, gl.RGBA, types[i], null);
      gl.bindFramebuffer(gl.FRAMEBUFFER, framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, texture, 0);
      if (gl.checkFramebufferStatus(gl.FRAMEBUFFER) === gl.FRAMEBUFFER_COMPLETE) found = types[i];
    }
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    gl.deleteFramebuffer(framebuffer);
    gl.deleteTexture(texture);
    for (var e = 0; e < 8 && gl.getError() !== gl.NO_ERROR; ++e) { /* an unsupported type's errors */ }
    return found;
  }

  // How long the page waits for a lost context to come back before it says
  // that the picture is gone.
  var kLostPatienceMs = 4000;

  // A lost context: drawing stops, and the browser is told that the page
  // wants the context back. The program computes no frames meanwhile (its
  // SwapBuffers waits, see EndFrame) but handles input; once the context is
  // back, its objects are made again and the window paints, so the figure
  // goes on from where it is. Should it not come back, the page says so in
  // place of the canvas.
  function ListenToContext(number, record) {
    record.element.addEventListener('webglcontextlost', function (event) {
      event.preventDefault();
      record.lost = true;
      record.kept = [];
      clearTimeout(record.lostTimer);
      record.lostTimer = setTimeout(function () { ShowLostNote(record); }, kLostPatienceMs);
    });
    record.element.addEventListener('webglcontextrestored', function () {
      clearTimeout(record.lostTimer);
      record.lostTimer = null;
      if (!record.gl) return;
      record.lost = false;
      SetUpGl(record);
      RemoveLostNote(record);
      Repaint(number);
    });
  }

  function ShowLostNote(record) {
    if (state.ended || !record.lost || !record.element.isConnected || record.lostNote) return;
    var note = document.createElement('p');
    note.className = 'qs-lost';
    note.textContent = 'The browser has taken the graphics (WebGL) away from Quellspan and has not given ' +
                       'them back. Reload the page to start it again.';
    record.lostNote = note;
    record.element.style.visibility = 'hidden';
    document.body.appendChild(note);
    PlaceLostNote(record, ShownRect(record));
  }

  function PlaceLostNote(record, shown) {
    var style = record.lostNote.style;
    style.left = shown.x + 'px';
    style.top = shown.y + 'px';
    style.width = shown.width + 'px';
  }

  function RemoveLostNote(record) {
    if (!record.lostNote) return;
    record.lostNote.remove();
    record.lostNote = null;
    record.element.style.visibility = '';
  }

  function CreateGl(number) {
    var record = state.canvases[number];
    if (!record) return null;
    if (record.gl) return record;
    var gl = record.element.getContext('webgl', {
      alpha: false, depth: true, stencil: false, antialias: false,
      premultipliedAlpha: false, preserveDrawingBuffer: false,
    });
    if (!gl) {
      // The program goes on without a rendering context and draws nothing.
      console.error('quellspan: this browser gives no WebGL context');
      return null;
    }
    record.gl = gl;
    if (!record.listening) {
      ListenToContext(number, record);
      record.listening = true;
    }
    SetUpGl(record);
    return record;
  }

  // The record of a canvas that can be drawn on now, or null.
  function Drawable(number) {
    var record = state.canvases[number];
    return record && record.gl && !record.lost ? record : null;
  }

  // Clears the drawing buffer; returns its size (width << 16 | height), which
  // is the viewport of the draws that follow. The buffer follows the size the
  // window is shown at, so the viewport follows it too.
  function Clear(number, mask, colour) {
    var record = Drawable(number);
    if (!record) return 0;
    var gl = record.gl;
    var width = gl.drawingBufferWidth, height = gl.drawingBufferHeight;
    if (record.viewport[0] !== width || record.viewport[1] !== height) {
      gl.viewport(0, 0, width, height);
      record.viewport = [width, height];
    }
    gl.clearColor(HEAPF32[colour >> 2], HEAPF32[(colour >> 2) + 1], HEAPF32[(colour >> 2) + 2],
                  HEAPF32[(colour >> 2) + 3]);
    gl.clear(mask);
    return (width << 16) | height;
  }

  // Gives the program the uniforms whose values changed since it last had
  // them; returns the bytes handed over.
  function SetUniforms(gl, program, base) {
    var bytes = 0;
    var given = program.given;
    for (var i = 0; i < program.uniforms.length; ++i) {
      var u = program.uniforms[i];
      var at = base + u.offset;
      var k = 0;
      while (k < u.length && given[u.offset + k] === HEAPF32[at + k]) ++k;
      if (k === u.length) continue;
      var values = HEAPF32.subarray(at, at + u.length);
      given.set(values, u.offset);
      bytes += values.byteLength;
      switch (u.kind) {
        case 'm4': gl.uniformMatrix4fv(u.location, false, values); break;
        case 'm3': gl.uniformMatrix3fv(u.location, false, values); break;
        case 'v4': gl.uniform4fv(u.location, values); break;
        case 'v3': gl.uniform3fv(u.location, values); break;
        case 'v2': gl.uniform2fv(u.location, values); break;
        default: gl.uniform1f(u.location, values[0]); break;
      }
    }
    return bytes;
  }

  // The buffers of a run's part (call: web_gl.cpp's DrawCall, in 32-bit
  // words), uploaded from the subset's copy when the page has not got this
  // version of them; returns them and the bytes uploaded. Where the page can
  // light normals once each, also the part's distinct normals, a float
  // texture of kTableWidth normals across in the order of their numbers, and
  // the table they are lit into, as wide, the front's rows then the back's.
  function KeptBuffers(record, call) {
    var gl = record.gl;
    var key = HEAP32[call] * 2 + HEAP32[call + 1];
    var version = HEAPU32[call + 2];
    var kept = record.kept[key];
    if (kept && kept.version === version) return { kept: kept, bytes: 0 };
    if (!kept) kept = record.kept[key] = { vertices: gl.createBuffer(), indices: gl.createBuffer(), version: 0 };
    var vertices = HEAP32[call + 4] >> 2, indices = HEAP32[call + 6] >> 1;
    var vertexData = HEAPF32.subarray(vertices, vertices + HEAP32[call + 5]);
    var indexData = HEAPU16.subarray(indices, indices + HEAP32[call + 7]);
    gl.bindBuffer(gl.ARRAY_BUFFER, kept.vertices);
    gl.bufferData(gl.ARRAY_BUFFER, vertexData, gl.STATIC_DRAW);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, kept.indices);
    gl.bufferData(gl.ELEMENT_ARRAY_BUFFER, indexData, gl.STATIC_DRAW);
    var bytes = vertexData.byteLength + indexData.byteLength;
    kept.normalCount = HEAP32[call + 11];
    if (record.tableType !== null && kept.normalCount > 0) {
      var normals = HEAP32[call + 10] >> 2;
      var rows = Math.ceil(kept.normalCount / kTableWidth);
      var texels = new Float32Array(4 * kTableWidth * rows);
      for (var i = 0; i < kept.normalCount; ++i) {
        texels.set(HEAPF32.subarray(normals + 3 * i, normals + 3 * i + 3), 4 * i);
      }
      if (!kept.normals) {
        kept.normals = gl.createTexture();
        kept.table = gl.createTexture();
        kept.framebuffer = gl.createFramebuffer();
      }
      kept.tableSize = [kTableWidth, rows];
      Texture(gl, kept.normals, kTableWidth, rows, gl.FLOAT, texels);
      bytes += texels.byteLength;
      Texture(gl, kept.table, kTableWidth, 2 * rows, record.tableType, null);
      gl.bindFramebuffer(gl.FRAMEBUFFER, kept.framebuffer);
      gl.framebufferTexture2D(gl.FRAMEBUFFER, gl.COLOR_ATTACHMENT0, gl.TEXTURE_2D, kept.table, 0);
      gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    }
    kept.version = version;
    return { kept: kept, bytes: bytes };
  }

  // Gives a texture of RGBA texels of a type its size and contents, read
  // texel by texel.
  function Texture(gl, texture, width, height, type, texels) {
    gl.bindTexture(gl.TEXTURE_2D, texture);
    gl.texImage2D(gl.TEXTURE_2D, 0, gl.RGBA, width, height, 0, gl.RGBA, type, texels);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MIN_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_MAG_FILTER, gl.NEAREST);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_S, gl.CLAMP_TO_EDGE);
    gl.texParameteri(gl.TEXTURE_2D, gl.TEXTURE_WRAP_T, gl.CLAMP_TO_EDGE);
  }

  // Enables the first `count` attribute arrays, and only those.
  function UseAttributes(record, count) {
    var gl = record.gl;
    while (record.attributes < count) gl.enableVertexAttribArray(record.attributes++);
    while (record.attributes > count) gl.disableVertexAttribArray(--record.attributes);
  }

  // Gives a program the size of the table of lit normals where it changed.
  function SetTableSize(gl, program, size) {
    if (program.litSize && (program.givenLitSize[0] !== size[0] || program.givenLitSize[1] !== size[1])) {
      gl.uniform2f(program.litSize, size[0], size[1]);
      program.givenLitSize = [size[0], size[1]];
    }
  }

  // Lights each of a draw's normals once into its table, as its vertices
  // would be lit, for each side (the front alone where the lighting is
  // one-sided). Returns the bytes of uniforms handed over, or -1 where the
  // browser could not make the program (too many uniforms for its fragment
  // shaders, say): the page then lights every vertex from then on.
  function LightNormals(record, kept, lit, base) {
    var gl = record.gl;
    var program = ProgramFor(record, kTableKind, lit, base);
    if (!program.linked) {
      if (!gl.isContextLost()) record.tableType = null;
      return -1;
    }
    if (record.current !== program) {
      gl.useProgram(program.program);
      record.current = program;
    }
    var bytes = SetUniforms(gl, program, base);
    SetTableSize(gl, program, kept.tableSize);
    if (!record.cover) {
      record.cover = gl.createBuffer();
      gl.bindBuffer(gl.ARRAY_BUFFER, record.cover);
      gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 3, -1, -1, 3]), gl.STATIC_DRAW);
    }
    SetDrawState(record, 0);
    gl.bindFramebuffer(gl.FRAMEBUFFER, kept.framebuffer);
    gl.viewport(0, 0, kept.tableSize[0], (lit.twoSide ? 2 : 1) * kept.tableSize[1]);
    gl.bindTexture(gl.TEXTURE_2D, kept.normals);
    gl.bindBuffer(gl.ARRAY_BUFFER, record.cover);
    UseAttributes(record, 1);
    gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 8, 0);
    gl.drawArrays(gl.TRIANGLES, 0, 3);
    gl.bindFramebuffer(gl.FRAMEBUFFER, null);
    record.viewport = [gl.drawingBufferWidth, gl.drawingBufferHeight];
    gl.viewport(0, 0, record.viewport[0], record.viewport[1]);
    return bytes;
  }

  // The depth test and the culling a draw asks for (flags), set where they
  // change.
  function SetDrawState(record, flags) {
    var gl = record.gl;
    var depth = (flags & 1) !== 0;
    if (record.depthTest !== depth) {
      if (depth) gl.enable(gl.DEPTH_TEST); else gl.disable(gl.DEPTH_TEST);
      record.depthTest = depth;
    }
    var cull = flags & 6;
    if (record.cull !== cull) {
      if (cull === 0) gl.disable(gl.CULL_FACE);
      else {
        if (record.cull === 0) gl.enable(gl.CULL_FACE);
        gl.cullFace(cull === 2 ? gl.FRONT : cull === 4 ? gl.BACK : gl.FRONT_AND_BACK);
      }
      record.cull = cull;
    }
  }

  // One draw of a kept run: call is web_gl.cpp's DrawCall, uniforms its
  // Uniforms record.
  function Draw(number, call, uniforms) {
    var record = Drawable(number);
    if (!record) return;
    var started = profile ? performance.now() : 0;
    var gl = record.gl;
    call >>= 2;
    var kind = HEAP32[call + 1];
    var base = uniforms >> 2;
    var lit = LightingOf(record, base);
    var uploading = profile ? performance.now() : 0;
    var buffers = KeptBuffers(record, call);
    var drawing = profile ? performance.now() : 0;
    var kept = buffers.kept;
    if (lit.table && !(kept.normals && kept.normalCount > 0)) lit.table = false;  // a draw without normals
    var uniformBytes = lit.table ? LightNormals(record, kept, lit, base) : 0;
    if (uniformBytes < 0) {
      lit.table = false;
      uniformBytes = 0;
    }
    var program = ProgramFor(record, kind, lit, base);
    if (record.current !== program) {
      gl.useProgram(program.program);
      record.current = program;
    }
    uniformBytes += SetUniforms(gl, program, base);
    if (lit.table) {
      SetTableSize(gl, program, kept.tableSize);
      gl.bindTexture(gl.TEXTURE_2D, kept.table);
    }
    SetDrawState(record, HEAP32[call + 3]);
    gl.bindBuffer(gl.ARRAY_BUFFER, kept.vertices);
    gl.bindBuffer(gl.ELEMENT_ARRAY_BUFFER, kept.indices);
    var layout = kVertexLayouts[kind];
    var count = layout.attributes.length;
    UseAttributes(record, count);
    var chunks = HEAP32[call + 8] >> 2, chunkCount = HEAP32[call + 9], indices = 0;
    for (var c = 0; c < chunkCount; ++c) {
      var offset = HEAP32[chunks + c * 3];
      for (var i = 0; i < count; ++i) {
        var a = layout.attributes[i];
        gl.vertexAttribPointer(i, a[1], gl.FLOAT, false, layout.stride, offset + a[2]);
      }
      gl.drawElements(gl.TRIANGLES, HEAP32[chunks + c * 3 + 2], gl.UNSIGNED_SHORT, HEAP32[chunks + c * 3 + 1] * 2);
      indices += HEAP32[chunks + c * 3 + 2];
    }
    if (profile) {
      var now = performance.now();
      profile.draws++;
      profile.indices += indices;
      profile.uploadBytes += buffers.bytes;
      profile.uniformBytes += uniformBytes;
      profile.uploadMs += drawing - uploading;
      profile.drawCallsMs += now - drawing;
      profile.drawMs += now - started;
    }
  }

  // --- Frames and the end of the process ----------------------------------------

  // The browser's next turn without waiting for the display: a message to
  // ourselves, which unlike a timer is not held back to 4 ms.
  var channel = new MessageChannel();
  var turnQueue = [];
  channel.port1.onmessage = function () {
    var resolve = turnQueue.shift();
    if (resolve) resolve();
  };
  function NextTurn() {
    return new Promise(function (resolve) {
      turnQueue.push(resolve);
      channel.port2.postMessage(0);
    });
  }

  // While the canvas's context is lost, the program computes no frames: its
  // SwapBuffers waits here until the context is back (the restored context
  // asks for a paint) or input has come (which the program then handles).
  function WhileLost(number) {
    var record = state.canvases[number];
    if (!record || !record.lost || state.ended) return null;
    return new Promise(function (resolve) { state.lostWaiter = resolve; });
  }

  function EndFrame(number) {
    state.frames++;
    var now = performance.now();
    if (!state.pacing || (profile && profile.finish)) {
      // Queued ahead, unshown frames only compete with the GPU process's
      // own threads for the CPU: with SwiftShader on two cores the page drew
      // about 85 frames a second so, and 140 finishing each.
      var finishing = Drawable(number);
      if (finishing) finishing.gl.finish();
      if (profile) profile.finishMs += performance.now() - now;
    }
    if (profile) {
      if (profile.frameStart > 0) {
        profile.frames++;
        profile.programMs += now - profile.frameStart;
      }
    }
    var held = Promise.resolve();
    if (state.holdAt > 0 && state.frames >= state.holdAt) {
      held = new Promise(function (resolve) { state.holder = resolve; });
    }
    var waited = performance.now();
    return held.then(function () {
      return state.pacing ? new Promise(function (resolve) { requestAnimationFrame(function () { resolve(); }); })
                          : NextTurn();
    }).then(function () {
      return WhileLost(number);
    }).then(function () {
      if (profile) {
        profile.frameStart = performance.now();
        if (profile.frames > 0) profile.waitMs += profile.frameStart - waited;
      }
    });
  }

  function EndProcess(code) {
    state.ended = true;
    state.exitCode = code;
    Wake();
    var dialogs = document.querySelectorAll('dialog.qs-box');
    for (var i = 0; i < dialogs.length; ++i) dialogs[i].remove();
    var canvases = document.querySelectorAll('canvas.qs-window, p.qs-lost');
    for (var j = 0; j < canvases.length; ++j) canvases[j].remove();
    document.title = state.pageTitle;
    var message = document.createElement('p');
    message.className = 'qs-ended';
    message.textContent = code === 0 ? 'Quellspan has ended. Reload the page to start it again.'
                                     : 'Quellspan has ended with exit code ' + code + '. Reload the page to start it again.';
    document.body.appendChild(message);
    document.body.dataset.exitCode = String(code);
    // The process is gone: the program never runs again.
    return new Promise(function () {});
  }

  // What tests and the benchmark can see and do.
  window.quellspanPage = {
    frames: function () { return state.frames; },
    ended: function () { return state.ended; },
    exitCode: function () { return state.exitCode; },
    // Whether a canvas's WebGL context is lost, as the page has seen it.
    lost: function () {
      return state.canvases.some(function (c) { return c && c.lost; });
    },
    // How the window's lit draws are lit: 'normals' (each normal once, into
    // a table) or 'vertices' (each vertex in the vertex shader).
    lighting: function () {
      var record = state.canvases.find(function (c) { return c && c.gl; });
      return record ? (record.tableType !== null ? 'normals' : 'vertices') : null;
    },
    // With ?profile=1: ms (and bytes) per frame in each part since the last
    // reset.
    profile: function (reset) {
      if (!profile) return null;
      var n = Math.max(1, profile.frames);
      var result = {
        frames: profile.frames,
        program: (profile.programMs - profile.drawMs) / n,
        draw: profile.drawMs / n,
        upload: profile.uploadMs / n,
        drawCalls: profile.drawCallsMs / n,
        finish: profile.finishMs / n,
        wait: profile.waitMs / n,
        indices: profile.indices / n,
        draws: profile.draws / n,
        uploadBytes: profile.uploadBytes / n,
        uniformBytes: profile.uniformBytes / n,
      };
      if (reset) {
        profile.frames = 0; profile.programMs = 0; profile.drawMs = 0; profile.finishMs = 0;
        profile.uploadMs = 0; profile.drawCallsMs = 0; profile.waitMs = 0; profile.draws = 0;
        profile.indices = 0; profile.uploadBytes = 0; profile.uniformBytes = 0;
      }
      return result;
    },
    // Lets a held program go on; it stops again after frame `until` (0: never).
    release: function (until) {
      state.holdAt = until || 0;
      if (state.holder) {
        var resolve = state.holder;
        state.holder = null;
        resolve();
      }
    },
  };

  return {
    Latin1: Latin1,
    ScreenWidth: PageWidth,
    ScreenHeight: PageHeight,
    CreateBox: CreateBox,
    MeasureText: MeasureText,
    StartBoxPicture: StartBoxPicture,
    BoxItem: BoxItem,
    CreateCanvas: CreateCanvas,
    PlaceCanvas: PlaceCanvas,
    ShowCanvas: ShowCanvas,
    DestroyCanvas: DestroyCanvas,
    SetCapture: SetCapture,
    CreateGl: CreateGl,
    DeleteGl: function (number) {
      var record = state.canvases[number];
      if (record) record.gl = null;
    },
    Clear: Clear,
    Draw: Draw,
    WaitForInput: function () {
      return new Promise(function (resolve) { state.waiter = resolve; });
    },
    EndFrame: EndFrame,
    EndProcess: EndProcess,
  };
})();
