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
