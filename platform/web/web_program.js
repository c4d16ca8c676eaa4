// The program's WebAssembly, packed: the build (pack_page.js) compresses it
// with gzip and puts its base64 here, about 0.47 MB of text in place of the
// 2.3 MB that emcc embeds. The browser inflates it with DecompressionStream
// and hands the module to emscripten, which starts the program as before.
//
// Where the browser cannot inflate it (DecompressionStream came with
// chromium 80, Firefox 113 and Safari 16.4), the page says so.

Module['instantiateWasm'] = function (imports, receiveInstance) {
  'use strict';
  var packed = "@QS_PACKED_PROGRAM@";

  // The packed bytes from their base64.
  function Decode(text) {
    if (Uint8Array.fromBase64) return Uint8Array.fromBase64(text);
    var binary = atob(text);
    var bytes = new Uint8Array(binary.length);
    for (var i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Says why in the page's status region, where screen readers hear what
  // the page says unasked (the shell's, as the page's own end does), once
  // the page has loaded: what comes into a region while the page is still
  // loading is taken for part of the page, not news.
  function Fail(reason) {
    var message = document.createElement('p');
    message.className = 'qs-ended';
    message.textContent = 'Quellspan could not start in this browser: ' + reason;
    function Say() {
      (document.querySelector('.qs-news') || document.querySelector('main') || document.body).appendChild(message);
    }
    if (document.readyState === 'complete') Say();
    else window.addEventListener('load', Say, { once: true });
  }

  if (typeof DecompressionStream !== 'function') {
    Fail('it cannot inflate the program (no DecompressionStream).');
    return {};
  }
  var inflated = new Blob([Decode(packed)]).stream().pipeThrough(new DecompressionStream('gzip'));
  new Response(inflated).arrayBuffer()
    .then(function (program) { return WebAssembly.instantiate(program, imports); })
    .then(function (result) { receiveInstance(result.instance, result.module); },
          function (error) { Fail(String(error && error.message || error)); });
  return {};
};
