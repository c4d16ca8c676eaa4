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
//               one per animation frame (for measuring)
//   hold=N      the program stops after its Nth frame until
//               quellspanPage.release() is called (for comparing pictures)
//   profile=1   the page times the parts of each frame (quellspanPage.profile())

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
  // draw calls), in the page's draw calls (uniforms, the vertex upload and the
  // call itself), and waiting for the browser between frames (where the
  // browser shows the frame and the GL rasterises it). With finish=1 too, the
  // page waits for the GL at the end of each frame (gl.finish), which moves
  // the rasterising into its own part.
  var profile = params.get('profile') === '1' ? {
    frames: 0, programMs: 0, drawMs: 0, uploadMs: 0, drawArraysMs: 0, finishMs: 0, waitMs: 0, draws: 0,
    vertices: 0,
    finish: params.get('finish') === '1', frameStart: 0,
  } : null;
  var state = {
    pacing: params.get('pacing') !== 'off',
    holdAt: Math.max(0, parseInt(params.get('hold') || '0', 10) || 0),
    frames: 0,
    canvases: [],   // by number: see CreateCanvas
    boxOpen: 0,     // message boxes being shown
    pageTitle: document.title,  // the tab's title while no window exists
    waiter: null,   // resolves GetMessageA's wait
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

  // Lets GetMessageA look at the queue again.
  function Wake() {
    if (state.waiter) {
      var resolve = state.waiter;
      state.waiter = null;
      resolve();
    }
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
      if (c && c.element.isConnected && c.element.style.display !== 'none') return i;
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
    if (state.boxOpen > 0 || state.ended) return;
    var canvas = ActiveCanvas();
    if (canvas < 0) return;
    var character = KeyCharacter(event);
    // The program has the keys it types, Alt with them (the browser's menus
    // stay shut); the browser keeps its Ctrl shortcuts.
    if ((character !== 0 && !event.ctrlKey) || event.key === 'Alt') event.preventDefault();
    PostKey(canvas, true, event, character);
  }

  function OnKeyUp(event) {
    if (state.boxOpen > 0 || state.ended) return;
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

  function MessageBox(text, caption, type) {
    return new Promise(function (resolve) {
      var box = document.createElement('dialog');
      box.className = 'qs-box';
      if (type & 0x10) box.classList.add('qs-box-error');
      var title = document.createElement('div');
      title.className = 'qs-box-caption';
      title.textContent = caption;
      var body = document.createElement('p');
      body.className = 'qs-box-text';
      body.textContent = text;
      var buttons = document.createElement('form');
      buttons.method = 'dialog';
      buttons.className = 'qs-box-buttons';
      var ok = document.createElement('button');
      ok.className = 'qs-box-ok';
      ok.textContent = 'OK';
      ok.autofocus = true;
      buttons.appendChild(ok);
      box.appendChild(title);
      box.appendChild(body);
      box.appendChild(buttons);
      document.body.appendChild(box);
      state.boxOpen++;
      // Esc closes the box like its OK button; so does Enter or Space on OK.
      box.addEventListener('close', function () {
        state.boxOpen--;
        box.remove();
        resolve();
      });
      box.showModal();
      ok.focus();
    });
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
    ListenToPointer(number, element);
    ShowTitle();
    return number;
  }

  // The tab's title is the caption of the newest window, as a desktop's
  // title bar shows it; the page's own title while there is none.
  function ShowTitle() {
    for (var i = state.canvases.length - 1; i >= 0; --i) {
      var c = state.canvases[i];
      if (c && c.element.isConnected) {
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

  // Places the canvas as ShownRect says. Its drawing buffer has a device
  // pixel for every device pixel it covers on the screen (the size shown
  // times devicePixelRatio), so the picture is sharp at any scale. Returns
  // true when the buffer changed size, which clears it.
  function FitCanvas(number) {
    var record = state.canvases[number];
    var shown = ShownRect(record);
    var style = record.element.style;
    style.left = shown.x + 'px';
    style.top = shown.y + 'px';
    style.width = shown.width + 'px';
    style.height = shown.height + 'px';
    if (record.lostNote) PlaceLostNote(record, shown);
    var ratio = window.devicePixelRatio || 1;
    var backWidth = Math.max(1, Math.round(shown.width * ratio));
    var backHeight = Math.max(1, Math.round(shown.height * ratio));
    if (record.element.width === backWidth && record.element.height === backHeight) return false;
    record.element.width = backWidth;
    record.element.height = backHeight;
    return true;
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
    var element = state.canvases[number].element;
    element.style.display = show ? 'block' : 'none';
    if (show) element.focus({ preventScroll: true });
  }

  function DestroyCanvas(number) {
    var record = state.canvases[number];
    if (!record) return;
    record.element.remove();
    RemoveLostNote(record);
    record.gl = null;
    ShowTitle();
  }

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

  // The program's side (web_gl.cpp) lights the vertices by OpenGL 1.1's
  // rules; here they are placed, lines widened by their offsets, and fogged
  // by the eye-space distance |z|, per vertex, as Mesa computes it. Two
  // programs, with fog and without: most frames have none, and a fragment
  // shader that only passes the colour on is the quickest on a software
  // rasteriser, where the figure's thin triangles cost by the fragment.
  var kVertexShader = [
    'precision highp float;',
    'attribute vec3 aPosition;',
    'attribute vec4 aColour;',
    'attribute vec2 aOffset;',
    'uniform mat4 uModelview;',
    'uniform mat4 uProjection;',
    'varying vec4 vColour;',
    '#ifdef FOG',
    'varying float vFogDistance;',
    '#endif',
    'void main() {',
    '  vec4 eye = uModelview * vec4(aPosition, 1.0);',
    '  gl_Position = uProjection * eye;',
    '  gl_Position.xy += aOffset * gl_Position.w;',
    '  vColour = aColour;',
    '#ifdef FOG',
    '  vFogDistance = abs(eye.z);',
    '#endif',
    '}',
  ].join('\n');

  var kFragmentShader = [
    'precision highp float;',
    'varying vec4 vColour;',
    '#ifdef FOG',
    'uniform float uFogMode;',
    'uniform float uFogDensity;',
    'uniform float uFogStart;',
    'uniform float uFogEnd;',
    'uniform vec4 uFogColor;',
    'varying float vFogDistance;',
    '#endif',
    'void main() {',
    '  vec4 colour = vColour;',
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

  // Where the uniforms sit in the record that web_gl.cpp fills (in floats).
  var kUniformLayout = [
    ['uModelview', 'm4', 0], ['uProjection', 'm4', 16], ['uFogMode', 'f', 33],
    ['uFogDensity', 'f', 34], ['uFogStart', 'f', 35], ['uFogEnd', 'f', 36], ['uFogColor', 'v4', 37],
  ];
  var kFogFlag = 32;  // fog on or off, where the uniforms sit
  // A vertex: position (3 floats), colour (4 x 16 bits), line offset (2 floats).
  var kVertexBytes = 28;

  function Compile(gl, type, source) {
    var shader = gl.createShader(type);
    gl.shaderSource(shader, source);
    gl.compileShader(shader);
    if (!gl.getShaderParameter(shader, gl.COMPILE_STATUS)) {
      console.error('quellspan: shader: ' + gl.getShaderInfoLog(shader));
    }
    return shader;
  }

  // One program and where its uniforms are.
  function Link(gl, defines) {
    var program = gl.createProgram();
    gl.attachShader(program, Compile(gl, gl.VERTEX_SHADER, defines + kVertexShader));
    gl.attachShader(program, Compile(gl, gl.FRAGMENT_SHADER, defines + kFragmentShader));
    gl.bindAttribLocation(program, 0, 'aPosition');
    gl.bindAttribLocation(program, 1, 'aColour');
    gl.bindAttribLocation(program, 2, 'aOffset');
    gl.linkProgram(program);
    if (!gl.getProgramParameter(program, gl.LINK_STATUS)) {
      console.error('quellspan: program: ' + gl.getProgramInfoLog(program));
    }
    var uniforms = [];
    kUniformLayout.forEach(function (entry) {
      var location = gl.getUniformLocation(program, entry[0]);
      if (location) uniforms.push({ location: location, kind: entry[1], offset: entry[2] });
    });
    return { program: program, uniforms: uniforms };
  }

  // The WebGL objects of a context: made with the context, and made again
  // when a lost context is given back. Everything else the drawing needs
  // (matrices, lights, materials, fog) lives in the program's memory and
  // comes with every draw.
  function SetUpGl(record) {
    var gl = record.gl;
    record.programs = [Link(gl, ''), Link(gl, '#define FOG\n')];
    record.current = null;
    record.buffer = gl.createBuffer();
    record.bufferBytes = 0;
    record.viewport = [0, 0];
    gl.bindBuffer(gl.ARRAY_BUFFER, record.buffer);
    gl.enableVertexAttribArray(0);
    gl.vertexAttribPointer(0, 3, gl.FLOAT, false, kVertexBytes, 0);
    gl.enableVertexAttribArray(1);
    gl.vertexAttribPointer(1, 4, gl.UNSIGNED_SHORT, true, kVertexBytes, 12);
    gl.enableVertexAttribArray(2);
    gl.vertexAttribPointer(2, 2, gl.FLOAT, false, kVertexBytes, 20);
  }

  // How long the page waits for a lost context to come back before it says
  // that the picture is gone.
  var kLostPatienceMs = 4000;

  // A lost context: drawing stops, and the browser is told that the page
  // wants the context back. The program runs on meanwhile; once the context
  // is back, its objects are made again and the window paints, so the figure
  // goes on from where it is. Should it not come back, the page says so in
  // place of the canvas.
  function ListenToContext(number, record) {
    record.element.addEventListener('webglcontextlost', function (event) {
      event.preventDefault();
      record.lost = true;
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

  function Draw(number, vertices, count, uniforms, flags) {
    var record = Drawable(number);
    if (!record) return;
    var started = profile ? performance.now() : 0;
    var gl = record.gl;
    var base = uniforms >> 2;
    var program = record.programs[HEAPF32[base + kFogFlag] > 0.5 ? 1 : 0];
    if (record.current !== program) {
      gl.useProgram(program.program);
      record.current = program;
    }
    for (var i = 0; i < program.uniforms.length; ++i) {
      var u = program.uniforms[i];
      var at = base + u.offset;
      switch (u.kind) {
        case 'm4': gl.uniformMatrix4fv(u.location, false, HEAPF32.subarray(at, at + 16)); break;
        case 'v4': gl.uniform4fv(u.location, HEAPF32.subarray(at, at + 4)); break;
        default: gl.uniform1f(u.location, HEAPF32[at]); break;
      }
    }
    if (flags & 1) gl.enable(gl.DEPTH_TEST); else gl.disable(gl.DEPTH_TEST);
    var data = HEAPU8.subarray(vertices, vertices + count * kVertexBytes);
    var uploading = profile ? performance.now() : 0;
    // One buffer, grown when a draw needs more, refilled for every draw.
    if (data.byteLength > record.bufferBytes) {
      record.bufferBytes = data.byteLength;
      gl.bufferData(gl.ARRAY_BUFFER, data, gl.STREAM_DRAW);
    } else {
      gl.bufferSubData(gl.ARRAY_BUFFER, 0, data);
    }
    var drawing = profile ? performance.now() : 0;
    gl.drawArrays(gl.TRIANGLES, 0, count);
    if (profile) {
      var now = performance.now();
      profile.draws++;
      profile.vertices += count;
      profile.uploadMs += drawing - uploading;
      profile.drawArraysMs += now - drawing;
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

  function EndFrame(number) {
    state.frames++;
    if (profile) {
      var now = performance.now();
      var record = Drawable(number);
      if (profile.finish && record) {
        record.gl.finish();
        profile.finishMs += performance.now() - now;
      }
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
    // With ?profile=1: ms per frame in each part since the last reset.
    profile: function (reset) {
      if (!profile) return null;
      var n = Math.max(1, profile.frames);
      var result = {
        frames: profile.frames,
        program: (profile.programMs - profile.drawMs) / n,
        draw: profile.drawMs / n,
        upload: profile.uploadMs / n,
        drawArrays: profile.drawArraysMs / n,
        finish: profile.finishMs / n,
        wait: profile.waitMs / n,
        vertices: profile.vertices / n,
        draws: profile.draws / n,
      };
      if (reset) {
        profile.frames = 0; profile.programMs = 0; profile.drawMs = 0; profile.finishMs = 0;
        profile.uploadMs = 0; profile.drawArraysMs = 0;
        profile.waitMs = 0; profile.draws = 0; profile.vertices = 0;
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
    MessageBox: MessageBox,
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
