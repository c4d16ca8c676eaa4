// The page's lit colours against OpenGL 1.1's lighting equation, worked out
// here in double precision and independently of the page: a table of
// normals, each drawn as a square facing the viewer and one facing away,
// through the page's own GL subset (its exported entry points) while the
// program is held after its first frame, then read back from the drawing
// buffer. Eight lights, all on; front and back materials with emission;
// lit two-sided and one-sided; without fog and with each fog mode.
//
// Also through the subset: a block of vertices that changes from one frame
// to the next is drawn as it is now, not as the subset kept it from the
// frame before; and a filled triangle is left out only where two of its
// corners are one point (such a sliver covers no pixel).
'use strict';

const assert = require('assert');
const test = require('node:test');
const d = require('./page_driver');

const GL = {
  COLOR_DEPTH: 0x4100, MODELVIEW: 0x1700, PROJECTION: 0x1701, QUADS: 0x0007, LIGHTING: 0x0B50,
  LIGHT0: 0x4000, AMBIENT: 0x1200, DIFFUSE: 0x1201, SPECULAR: 0x1202, POSITION: 0x1203, EMISSION: 0x1600,
  SHININESS: 0x1601, FRONT: 0x0404, BACK: 0x0405, TWO_SIDE: 0x0B52, FOG: 0x0B60, FOG_MODE: 0x0B65,
  FOG_DENSITY: 0x0B62, FOG_START: 0x0B63, FOG_END: 0x0B64, FOG_COLOR: 0x0B66, LINEAR: 0x2601, EXP: 0x0800,
  EXP2: 0x0801, DEPTH_TEST: 0x0B71, CULL_FACE: 0x0B44, FRONT_AND_BACK: 0x0408, FILL: 0x1B02, TRIANGLES: 0x0004,
};

// Small colours, so that eight lights seldom add up past 1 and clamp.
const kLights = [
  { ambient: [0.02, 0.01, 0.03], diffuse: [0.20, 0.10, 0.05], specular: [0.10, 0.20, 0.05], position: [1, 2, 3] },
  { ambient: [0.01, 0.02, 0.01], diffuse: [0.05, 0.15, 0.10], specular: [0.30, 0.10, 0.10], position: [-2, 1, 1] },
  { ambient: [0.03, 0.00, 0.01], diffuse: [0.10, 0.05, 0.20], specular: [0.05, 0.05, 0.25], position: [0, -3, 1] },
  { ambient: [0.00, 0.02, 0.02], diffuse: [0.12, 0.12, 0.02], specular: [0.20, 0.20, 0.00], position: [0.5, 0, -5] },
  { ambient: [0.02, 0.02, 0.00], diffuse: [0.02, 0.20, 0.12], specular: [0.00, 0.15, 0.30], position: [4, -1, -2] },
  { ambient: [0.01, 0.00, 0.02], diffuse: [0.15, 0.02, 0.15], specular: [0.10, 0.30, 0.20], position: [-1, -1, 0.5] },
  { ambient: [0.02, 0.01, 0.00], diffuse: [0.08, 0.08, 0.08], specular: [0.25, 0.00, 0.15], position: [-3, 4, -2] },
  { ambient: [0.00, 0.01, 0.03], diffuse: [0.18, 0.06, 0.02], specular: [0.05, 0.25, 0.05], position: [2, 0, 0] },
];
const kMaterials = {
  front: { ambient: [0.5, 0.4, 0.3, 1], diffuse: [0.9, 0.7, 0.6, 0.6], specular: [0.6, 0.5, 0.8, 1],
           emission: [0.05, 0.02, 0.04, 1], shininess: 20 },
  back: { ambient: [0.3, 0.6, 0.5, 1], diffuse: [0.5, 0.8, 0.9, 0.7], specular: [0.4, 0.9, 0.3, 1],
          emission: [0.02, 0.06, 0.01, 1], shininess: 7 },
};
const kGlobalAmbient = [0.2, 0.2, 0.2];  // OpenGL's, which the program keeps
// Normals, some of them not of unit length (GL_NORMALIZE is off: a shorter
// normal gives less diffuse light).
const kNormals = [
  [0, 0, 1], [0, 0, -1], [1, 0, 0], [0, 1, 0], [0, -1, 0], [0.6, 0.8, 0], [-0.48, 0.6, 0.64],
  [0.36, -0.48, 0.8], [0.5, 0.5, 0.5], [-0.7, 0.1, 0.7], [0.3, 0.3, -0.9], [0.8, -0.36, -0.48],
];
const kDepth = -2;  // eye-space z of the squares: the fog's distance is 2
const kFogColour = [0.4, 0.4, 0.5];
const kFogs = [
  { name: 'no fog' },
  { name: 'exp2 fog', mode: GL.EXP2, density: 0.3 },
  { name: 'exp fog', mode: GL.EXP, density: 0.4 },
  { name: 'linear fog', mode: GL.LINEAR, start: 0.5, end: 4 },
];

function Dot(a, b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
function Unit(v) { const l = Math.sqrt(Dot(v, v)); return v.map((x) => x / l); }

// OpenGL 1.1's colour of one side of a vertex with eye-space normal n:
// emission + ambient * global ambient + per light ambient, diffuse (n . VP)
// and, where n . VP > 0, specular (n . h)^shininess, h the unit half-way
// vector between VP and the infinite viewer's (0, 0, 1). The back side of a
// two-sided model has the back material and -n; a one-sided model lights
// back faces as front ones. Clamped to [0, 1].
function LitColour(n, back, twoSide) {
  const m = back && twoSide ? kMaterials.back : kMaterials.front;
  const normal = back && twoSide ? n.map((x) => -x) : n;
  const c = [0, 1, 2].map((k) => m.emission[k] + m.ambient[k] * kGlobalAmbient[k]);
  for (const light of kLights) {
    const vp = Unit(light.position);
    const h = Unit([vp[0], vp[1], vp[2] + 1]);
    const nl = Dot(normal, vp);
    const nh = Math.max(Dot(normal, h), 0);
    for (let k = 0; k < 3; ++k) {
      c[k] += light.ambient[k] * m.ambient[k];
      if (nl > 0) c[k] += nl * light.diffuse[k] * m.diffuse[k] + Math.pow(nh, m.shininess) * light.specular[k] * m.specular[k];
    }
  }
  return c.map((x) => Math.min(1, Math.max(0, x)));
}

// The fog's blend of a colour at eye distance 2.
function Fogged(colour, fog) {
  if (!fog.mode) return colour;
  const z = Math.abs(kDepth);
  let f;
  if (fog.mode === GL.EXP2) f = Math.exp(-(fog.density * z) * (fog.density * z));
  else if (fog.mode === GL.EXP) f = Math.exp(-fog.density * z);
  else f = (fog.end - z) / (fog.end - fog.start);
  f = Math.min(1, Math.max(0, f));
  return colour.map((x, k) => f * x + (1 - f) * kFogColour[k]);
}

// In the page: sets the state through the GL subset, draws every normal as
// a counter-clockwise square in the lower row and a clockwise one above it
// (in two glBegin/glEnd blocks), and reads back the middle pixel of each square, [r, g, b] by normal for
// the front row and then the back row.
function DrawTable(arg) {
  const { GL, lights, materials, normals, depth, fogColour, fog, twoSide } = arg;
  const f32 = (values) => {
    const at = Module._malloc(values.length * 4);
    HEAPF32.set(values, at >> 2);
    return at;
  };
  Module._QsWeb_glMatrixMode(GL.PROJECTION);
  Module._QsWeb_glLoadIdentity();
  Module._QsWeb_glOrtho(0, normals.length, 0, 2, -8, 8);
  Module._QsWeb_glMatrixMode(GL.MODELVIEW);
  Module._QsWeb_glLoadIdentity();
  Module._QsWeb_glDisable(GL.DEPTH_TEST);
  Module._QsWeb_glDisable(GL.CULL_FACE);
  Module._QsWeb_glPolygonMode(GL.FRONT_AND_BACK, GL.FILL);  // the program's frame ends with its globe's lines
  Module._QsWeb_glClearColor(0, 0, 0, 1);
  Module._QsWeb_glClear(GL.COLOR_DEPTH);
  Module._QsWeb_glEnable(GL.LIGHTING);
  Module._QsWeb_glLightModeli(GL.TWO_SIDE, twoSide ? 1 : 0);
  lights.forEach((l, i) => {
    Module._QsWeb_glLightfv(GL.LIGHT0 + i, GL.AMBIENT, f32(l.ambient.concat([1])));
    Module._QsWeb_glLightfv(GL.LIGHT0 + i, GL.DIFFUSE, f32(l.diffuse.concat([1])));
    Module._QsWeb_glLightfv(GL.LIGHT0 + i, GL.SPECULAR, f32(l.specular.concat([1])));
    Module._QsWeb_glLightfv(GL.LIGHT0 + i, GL.POSITION, f32(l.position.concat([0])));
    Module._QsWeb_glEnable(GL.LIGHT0 + i);
  });
  [[GL.FRONT, materials.front], [GL.BACK, materials.back]].forEach(([face, m]) => {
    Module._QsWeb_glMaterialfv(face, GL.AMBIENT, f32(m.ambient));
    Module._QsWeb_glMaterialfv(face, GL.DIFFUSE, f32(m.diffuse));
    Module._QsWeb_glMaterialfv(face, GL.SPECULAR, f32(m.specular));
    Module._QsWeb_glMaterialfv(face, GL.EMISSION, f32(m.emission));
    Module._QsWeb_glMaterialf(face, GL.SHININESS, m.shininess);
  });
  if (fog.mode) {
    Module._QsWeb_glEnable(GL.FOG);
    Module._QsWeb_glFogi(GL.FOG_MODE, fog.mode);
    if (fog.density !== undefined) Module._QsWeb_glFogf(GL.FOG_DENSITY, fog.density);
    if (fog.start !== undefined) Module._QsWeb_glFogf(GL.FOG_START, fog.start);
    if (fog.end !== undefined) Module._QsWeb_glFogf(GL.FOG_END, fog.end);
    Module._QsWeb_glFogfv(GL.FOG_COLOR, f32(fogColour.concat([1])));
  } else {
    Module._QsWeb_glDisable(GL.FOG);
  }
  // Two blocks, which the subset hands over as one draw, each with its own
  // normals.
  const half = Math.ceil(normals.length / 2);
  for (const block of [[0, half], [half, normals.length]]) {
    Module._QsWeb_glBegin(GL.QUADS);
    for (let i = block[0]; i < block[1]; ++i) {
      const n = normals[i];
      Module._QsWeb_glNormal3f(n[0], n[1], n[2]);
      const corners = [[i, 0], [i + 1, 0], [i + 1, 1], [i, 1]];           // front: counter-clockwise
      corners.forEach(([x, y]) => Module._QsWeb_glVertex3f(x, y, depth));
      const back = [[i, 1], [i + 1, 1], [i + 1, 2], [i, 2]].reverse();   // back: clockwise
      back.forEach(([x, y]) => Module._QsWeb_glVertex3f(x, y, depth));
    }
    Module._QsWeb_glEnd();
  }
  Module._QsWeb_glFlush();
  const gl = document.querySelector('canvas.qs-window').getContext('webgl');
  const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
  const pixels = new Uint8Array(w * h * 4);
  gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
  const rows = [[], []];
  for (let row = 0; row < 2; ++row) {
    normals.forEach((n, i) => {
      const x = Math.floor((i + 0.5) * w / normals.length), y = Math.floor((row + 0.5) * h / 2);
      const at = (y * w + x) * 4;
      rows[row].push([pixels[at], pixels[at + 1], pixels[at + 2]]);
    });
  }
  return rows;
}

// The two ways the page lights: each distinct normal once, into a table that
// the vertices look their colours up in (where the browser can render to a
// float texture, as every browser here can, and the table fits in a
// texture), and each vertex in the vertex shader. With textures taken to be
// at most 8 texels wide and high, the table of 12 normals is 8 across and
// its two sides 4 rows high; at most 4, it would be 6 rows high, and the
// draw's vertices are lit each instead.
const kWays = [
  { name: 'each normal lit once', query: '', lighting: 'normals' },
  { name: 'each vertex lit', query: '&lighting=vertex', lighting: 'vertices' },
  { name: 'each normal lit once, in rows of 8', query: '&maxtexture=8', lighting: 'normals' },
  { name: 'each vertex lit, the table too high for a texture', query: '&maxtexture=4', lighting: 'vertices' },
];

// One browser for the file; each test opens pages of its own in it.
const browsers = d.Browsers();
test.after(() => browsers.close());

test('lit colours of a table of normals, front and back, within a level of the equation', async (t) => {
  const session = await browsers.get();
  try {
    for (const way of kWays) {
      const { page } = await d.OpenHeld(session, 800, way.query);
      for (const twoSide of [true, false]) {
        for (const fog of kFogs) {
          const name = `${way.name}, ${twoSide ? 'two-sided' : 'one-sided'}, ${fog.name}`;
          await t.test(name, async () => {
            const rows = await page.evaluate(DrawTable, {
              GL, lights: kLights, materials: kMaterials, normals: kNormals, depth: kDepth, fogColour: kFogColour,
              fog, twoSide,
            });
            assert.strictEqual(await page.evaluate(() => window.quellspanPage.lighting()), way.lighting, name);
            let worst = 0;
            const faults = [];
            rows.forEach((row, side) => row.forEach((seen, i) => {
              const want = Fogged(LitColour(kNormals[i], side === 1, twoSide), fog).map((x) => 255 * x);
              const off = Math.max(...seen.map((v, k) => Math.abs(v - want[k])));
              worst = Math.max(worst, off);
              if (!(off <= 1)) {
                faults.push(`${side ? 'back' : 'front'} of normal ${kNormals[i]}: read ${seen}, ` +
                            `want ${want.map((x) => x.toFixed(2))}`);
              }
            }));
            t.diagnostic(`${name}: largest difference ${worst.toFixed(2)} levels`);
            assert.deepStrictEqual(faults, [], `${name}\n${page.log.join('\n')}`);
          });
        }
      }
      await page.close();
    }
  } finally {
    await d.ClosePages(session);
  }
});

// In the page: frames through the GL subset, each one block of unlit white
// shapes on black in a row of `slots` unit slots (a frame: its primitive,
// whether the modelview turns the model's z up the window, and the corners
// of its shapes); then whether the middle of each slot is lit in the last
// frame, read back from the drawing buffer.
function DrawUnlit(arg) {
  const { GL, slots, frames } = arg;
  const gl = document.querySelector('canvas.qs-window').getContext('webgl');
  const w = gl.drawingBufferWidth, h = gl.drawingBufferHeight;
  const pixels = new Uint8Array(w * h * 4);
  frames.forEach((frame, n) => {
    Module._QsWeb_glMatrixMode(GL.PROJECTION);
    Module._QsWeb_glLoadIdentity();
    Module._QsWeb_glOrtho(0, slots, 0, 1, -8, 8);
    Module._QsWeb_glMatrixMode(GL.MODELVIEW);
    Module._QsWeb_glLoadIdentity();
    if (frame.turned) Module._QsWeb_glRotatef(-90, 1, 0, 0);
    Module._QsWeb_glDisable(GL.LIGHTING);
    Module._QsWeb_glDisable(GL.FOG);
    Module._QsWeb_glDisable(GL.DEPTH_TEST);
    Module._QsWeb_glDisable(GL.CULL_FACE);
    Module._QsWeb_glPolygonMode(GL.FRONT_AND_BACK, GL.FILL);
    Module._QsWeb_glClearColor(0, 0, 0, 1);
    Module._QsWeb_glClear(GL.COLOR_DEPTH);
    Module._QsWeb_glBegin(frame.primitive);
    frame.shapes.forEach((corners) => {
      Module._QsWeb_glNormal3f(0, 0, 1);
      corners.forEach(([x, y, z]) => Module._QsWeb_glVertex3f(x, y, z));
    });
    Module._QsWeb_glEnd();
    Module._QsWeb_glFlush();
    if (n === frames.length - 1) gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
    Module._QsWeb_EndFrame();
  });
  const lit = [];
  for (let i = 0; i < slots; ++i) {
    lit.push(pixels[(Math.floor(h / 2) * w + Math.floor((i + 0.5) * w / slots)) * 4] > 128);
  }
  return lit;
}

// A frame of unit squares in the slots given.
function Squares(slots) {
  return { primitive: GL.QUADS, shapes: slots.map((i) => [[i, 0, 0], [i + 1, 0, 0], [i + 1, 1, 0], [i, 1, 0]]) };
}

test('a block that changes from one frame to the next is drawn as it is now', async (t) => {
  const kSlots = 4;
  // The squares of the block in the first frame and in the second.
  const kCases = [
    { name: 'the same', before: [0, 2], after: [0, 2] },
    { name: 'the first vertex differs', before: [1], after: [2] },
    { name: 'differs after a part that is the same', before: [0, 1], after: [0, 3] },
    { name: 'fewer vertices', before: [0, 1, 2], after: [0, 1] },
    { name: 'more vertices', before: [0], after: [0, 3] },
    { name: 'back to the first content', before: [3], after: [0, 2] },
  ];
  const session = await browsers.get();
  try {
    const { page } = await d.OpenHeld(session, 600);
    for (const c of kCases) {
      await t.test(c.name, async () => {
        const frames = [Squares(c.before), Squares(c.after)];
        const lit = await page.evaluate(DrawUnlit, { GL, slots: kSlots, frames });
        const want = [...Array(kSlots).keys()].map((i) => c.after.includes(i));
        assert.deepStrictEqual(lit, want, `squares ${c.before} then ${c.after}: lit slots ${lit}\n${page.log.join('\n')}`);
      });
    }
  } finally {
    await d.ClosePages(session);
  }
});

test('a filled triangle is left out only where two of its corners are one point', async () => {
  // Each slot's triangle, and whether it covers the slot's middle.
  const kSlots = [
    { name: 'two corners differ only in z', corners: [[0, 0, 0], [0, 0, 1], [1, 0, 0.5]], lit: true },
    { name: 'the first and the last corner are one point', corners: [[0.5, 0, 0], [1, 0, 1], [0.5, 0, 0]],
      lit: false },
    { name: 'two corners differ only in x, after a sliver', corners: [[0, 0, 0.8], [1, 0, 0.8], [0.5, 0, 0]],
      lit: true },
    { name: 'the last two corners are one point', corners: [[0, 0, 0], [1, 0, 1], [1, 0, 1]], lit: false },
    { name: 'an ordinary triangle after a sliver', corners: [[0, 0, 0], [1, 0, 0], [0.5, 0, 1]], lit: true },
  ];
  const session = await browsers.get();
  try {
    const { page } = await d.OpenHeld(session, 600);
    // Each triangle in a slot of its own, the model's z up the window.
    const frame = { primitive: GL.TRIANGLES, turned: true,
                    shapes: kSlots.map((s, i) => s.corners.map(([x, y, z]) => [i + x, y, z])) };
    const lit = await page.evaluate(DrawUnlit, { GL, slots: kSlots.length, frames: [frame] });
    const faults = kSlots.filter((s, i) => lit[i] !== s.lit)
      .map((s) => `${s.name}: ${s.lit ? 'not drawn' : 'drawn'}`);
    assert.deepStrictEqual(faults, [], page.log.join('\n'));
  } finally {
    await d.ClosePages(session);
  }
});
