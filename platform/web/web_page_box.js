// Message boxes: the windows of MessageBoxA, which the core lays out and
// paints and the page shows as a dialog.
//
// A message box is a window like a canvas, numbered with them, whose input
// goes up to the core the same way: the core lays it out, runs it and
// keeps its rules (which keys end it, its button, its owner disabled);
// the page only measures its text and shows what the core paints, with
// elements of its own: a dialog with the caption above a client area of
// SVG shapes and text, which the browser draws at the display's pixel
// ratio.
//
// For screen readers and the keyboard focus, the dialog is named by its
// caption and described by the program's text, as the common form of a
// message box on the web has it, and the text is read once, as that
// description: it is what a screen reader says of a dialog as the focus
// comes into it (Orca, in a page, says a dialog's text from nothing else).
// A button of the page's own lies over the button the core paints, named by
// the core's label. It has the focus, as the core's one button always does,
// and does nothing of its own: keys and the pointer reach the core as on any
// window, and its one action without a pointer (a screen reader's click) is
// the core's button's action, which every screen reader is given.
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
  var number = state.canvases.length;
  var id = 'qs-box-' + number;
  var frame = document.createElement('dialog');
  frame.className = 'qs-box';
  frame.style.display = 'none';
  frame.setAttribute('aria-labelledby', id + '-caption');
  frame.setAttribute('aria-describedby', id + '-text');
  // Esc is the core's to answer, not the browser's.
  frame.addEventListener('cancel', function (event) { event.preventDefault(); });
  var title = document.createElement('div');
  title.className = 'qs-box-caption';
  title.id = id + '-caption';
  title.textContent = caption;
  var client = document.createElement('div');
  client.className = 'qs-box-client';
  client.style.width = width + 'px';
  client.style.height = height + 'px';
  var svg = document.createElementNS(kSvg, 'svg');
  svg.setAttribute('width', width);
  svg.setAttribute('height', height);
  svg.setAttribute('viewBox', '0 0 ' + width + ' ' + height);
  client.appendChild(svg);
  // Placed and named when the core paints its button; shown from the start,
  // for the focus.
  var button = document.createElement('button');
  button.type = 'button';
  button.className = 'qs-box-ok';
  var label = document.createElement('span');
  label.className = 'qs-unseen';
  button.appendChild(label);
  client.appendChild(button);
  frame.appendChild(title);
  frame.appendChild(client);
  PageMain().appendChild(frame);
  state.canvases.push({ element: client, frame: frame, svg: svg, button: button, buttonLabel: label,
                        released: false, box: true, x: x, y: y, width: width,
                        height: height, title: caption, gl: null, pointerId: null, lost: false,
                        lostNote: null, lostTimer: null });
  ListenToPointer(number, client);
  // The click the browser makes of a pointer's press and release has reached
  // the core as that press and release already, and keys never click the
  // button (see OnKeyDown); any other click (a screen reader's) is the
  // button's own action. The browser makes that click while it handles the
  // release, if at all: on the button only where the press and the release
  // were both on it, elsewhere where they were not (or the pointer was
  // captured), and none for a finger (the page keeps its touches) or another
  // button. A release marks the box until the next click has gone through
  // the page, wherever it landed (AfterClick), or until the browser's next
  // turn, for a release that made no click.
  var record = state.canvases[number];
  client.addEventListener('pointerup', function (event) {
    if (event.button !== 0 || event.pointerType === 'touch') return;
    record.released = true;
    NextTurn().then(function () { record.released = false; });
  });
  button.addEventListener('click', function () {
    if (record.released) {
      record.released = false;
    } else if (!state.ended) {
      Module['_QsWebButtonAction'](number);
      Wake();
    }
  });
  return number;
}

// Once a click has gone through the page (after the button's own listener,
// where it landed there), no box's mark of a release stands: the next click
// is not that release's.
function AfterClick() {
  state.canvases.forEach(function (c) { if (c && c.box) c.released = false; });
}
window.addEventListener('click', AfterClick);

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
    if (part === kPartButton) PlaceBoxButton(record, x, y, width, height);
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
    if (part === kPartLabel) {
      // Read as the button's name, not a second time as text.
      e.setAttribute('class', 'qs-box-label');
      e.setAttribute('aria-hidden', 'true');
      record.buttonLabel.textContent = text;
    }
    if (part === kPartMessage) {
      // The program's lines go together, a line feed between them, so
      // that the group reads as the program's text: the dialog's
      // description, and only that (hidden from screen readers as the
      // dialog's content, or they read it twice, as Orca does reading the
      // page: once as the dialog's description, once as what it holds).
      if (!record.message) {
        record.message = SvgElement('g', { class: 'qs-box-text', id: 'qs-box-' + number + '-text',
                                          'aria-hidden': 'true' });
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

// Lays the page's button over the core's.
function PlaceBoxButton(record, x, y, width, height) {
  var style = record.button.style;
  style.left = x + 'px';
  style.top = y + 'px';
  style.width = width + 'px';
  style.height = height + 'px';
}
