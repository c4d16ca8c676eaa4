// The frame loop and context loss: what the page does at the end of each
// frame (pacing, holding, profiling), a lost WebGL context until it comes
// back, and the end of the process.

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
