// The page's shared state: the options in the page address, the record that
// every part of the page keeps its state in, the profile's counters, and the
// two helpers every part uses (the program's text, waking the program).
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
