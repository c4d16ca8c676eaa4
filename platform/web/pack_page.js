// Links the page, then packs its WebAssembly. Run by the build as the
// page's link launcher:
//
//   node pack_page.js LINKER ARGUMENTS...   (ARGUMENTS hold "-o PAGE.html")
//
// emcc writes the page with the WebAssembly inside as base64 (1.75 MB, most
// of it the figure's baked tables, give 2.3 MB of text). This takes it out,
// compresses it with gzip and puts the base64 of that in the page's program
// loader (web_program.js) instead, a quarter of the size; the browser
// inflates it with DecompressionStream before the program starts. The
// WebAssembly is the same, byte for byte: the packed page is checked by
// unpacking it again here.
'use strict';

const { spawnSync } = require('child_process');
const fs = require('fs');
const zlib = require('zlib');

// Where emcc puts the WebAssembly (-sSINGLE_FILE), and where the loader
// wants it.
const kEmbedded = /"data:application\/octet-stream;base64,([A-Za-z0-9+/=]+)"/g;
const kPlaceholder = '"@QS_PACKED_PROGRAM@"';

function Fail(message) {
  process.stderr.write('pack_page.js: ' + message + '\n');
  process.exit(1);
}

// The one match of `pattern` in `text`, or a failure naming `what`.
function OnlyMatch(text, pattern, what) {
  const found = [...text.matchAll(pattern)];
  if (found.length !== 1) Fail(`the linked page holds ${found.length} ${what}, not one`);
  return found[0];
}

function Pack(pagePath) {
  const page = fs.readFileSync(pagePath, 'latin1');
  const embedded = OnlyMatch(page, kEmbedded, 'embedded WebAssembly modules');
  const program = Buffer.from(embedded[1], 'base64');
  if (program.readUInt32BE(0) !== 0x0061736d) Fail('the embedded data is not WebAssembly');
  const packed = zlib.gzipSync(program, { level: 9 }).toString('base64');

  // The module's own place keeps an empty data URI (the loader hands emscripten
  // the module instead); the loader's placeholder gets the packed one.
  const placeholders = page.split(kPlaceholder).length - 1;
  if (placeholders !== 1) Fail(`the linked page holds ${placeholders} places for the packed program, not one`);
  const out = page.replace(embedded[0], '"data:application/octet-stream;base64,"').replace(kPlaceholder, `"${packed}"`);

  const back = zlib.gunzipSync(Buffer.from(packed, 'base64'));
  if (!back.equals(program)) Fail('the packed program does not unpack to the linked one');
  fs.writeFileSync(pagePath + '.packing', out, 'latin1');
  fs.renameSync(pagePath + '.packing', pagePath);
}

function Main(argv) {
  if (argv.length < 1) Fail('usage: node pack_page.js LINKER ARGUMENTS...');
  const output = argv.indexOf('-o');
  if (output < 0 || output + 1 >= argv.length) Fail('the link command names no output (-o)');
  const link = spawnSync(argv[0], argv.slice(1), { stdio: 'inherit' });
  if (link.error) Fail(`${argv[0]}: ${link.error.message}`);
  if (link.status !== 0) process.exit(link.status === null ? 1 : link.status);
  Pack(argv[output + 1]);
}

Main(process.argv.slice(2));
