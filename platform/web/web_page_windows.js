// Windows and fitting: a canvas per window, the tab's title, and where and
// how large the page shows each window, with a drawing buffer as sharp as
// the display.
//
// The page is the screen and the window manager: a window keeps the size the
// program gave it, and where it does not fit the page at its place, the page
// shows it moved and scaled down to fit, fitted again whenever the page's size
// or the display's pixel ratio changes.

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
