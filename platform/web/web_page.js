// The page side of the web layer: message boxes, canvases, input events and
// the WebGL drawing behind our OpenGL subset. The C++ side (platform/web/*.cpp)
// calls in through web_bridge.cpp; input goes the other way, up to the Win32
// core's queue through _QsWebPointer and _QsWebKey (web_input.cpp).
//
// The page's script is in modules, one job each (web_page_*.js), which the
// build joins into the body of one closure, in the order CMakeLists.txt lists
// them, so that they share its scope (join_page.cmake). This one comes last:
// what the page hands out, to tests and, as the closure's result (QsPage), to
// the C++ side.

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

// The calls the C++ side makes into the page (web_bridge.cpp).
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
