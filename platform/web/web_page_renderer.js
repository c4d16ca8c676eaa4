// The GL renderer: WebGL behind the OpenGL subset (web_gl.cpp), with its
// shaders, the programs made from them, the kept runs' buffers and the table
// of lit normals.
//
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
