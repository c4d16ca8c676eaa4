// Calls from the web layer into the page (web_page.js). Those that wait for
// the browser (the message box, the message loop's wait, the end of a frame)
// are asynchronous on the page; Asyncify unwinds the program's stack while
// they wait and winds it up again afterwards, so the program's calls block as
// they do on Windows.
#include "platform/web/web_platform.h"

#include <emscripten.h>

namespace {

// Passes the platform layer's requests to the page's QsPage object. The Js functions hold
// JavaScript bodies, and the QsWeb functions give the rest of the program plain C++ calls over
// them. Strings cross as addresses in the program's memory, which QsPage.Latin1 turns into
// JavaScript strings; further results come back through int pointers or packed into one int.
// Window calls take their canvas or box number from the caller, while clearing and drawing use the
// canvas in qsWeb.currentCanvas.
EM_JS(int, JsScreenWidth, (void), { return QsPage.ScreenWidth(); });

EM_JS(int, JsScreenHeight, (void), { return QsPage.ScreenHeight(); });

EM_JS(int, JsCreateBox, (int x, int y, int width, int height, const char* caption),
      { return QsPage.CreateBox(x, y, width, height, QsPage.Latin1(caption)); });

// HEAP32 is indexed in 4-byte units, so a byte address is shifted right by 2: address 4096 is
// element 1024. Both pointers must be valid and 4-byte aligned.
EM_JS(int, JsMeasureText, (const char* line, double scale, int* ascent, int* descent), {
    var e = QsPage.MeasureText(QsPage.Latin1(line), scale);
    HEAP32[ascent >> 2] = e.ascent;
    HEAP32[descent >> 2] = e.descent;
    return e.width;
});

EM_JS(void, JsStartBoxPicture, (int box), { QsPage.StartBoxPicture(box); });

// WebAssembly hands 32-bit integers to JavaScript as signed, so a color with its top bit set
// arrives negative.
EM_JS(void, JsBoxItem,
      (int box, int kind, int part, int x, int y, int width, int height, int lineWidth, unsigned int color,
       const char* text),
      { QsPage.BoxItem(box, kind, part, x, y, width, height, lineWidth, color, QsPage.Latin1(text)); });

EM_JS(int, JsCreateCanvas, (int x, int y, int width, int height, const char* title, const char* description),
      { return QsPage.CreateCanvas(x, y, width, height, QsPage.Latin1(title), QsPage.Latin1(description)); });

EM_JS(void, JsShowCanvas, (int canvas, int show), { QsPage.ShowCanvas(canvas, show); });

EM_JS(void, JsMoveCanvas, (int canvas, int x, int y, int width, int height),
      { QsPage.PlaceCanvas(canvas, x, y, width, height); });

EM_JS(void, JsDestroyCanvas, (int canvas), { QsPage.DestroyCanvas(canvas); });

EM_JS(void, JsSetCapture, (int canvas, int on), { QsPage.SetCapture(canvas, on); });

// On failure width and height stay unwritten. The driver calls this when it creates a context and
// again whenever it makes one current, so it must also work for a canvas that already has its
// context.
EM_JS(int, JsCreateGl, (int canvas, int* width, int* height), {
    var record = QsPage.CreateGl(canvas);
    if (!record)
        return 0;
    HEAP32[width >> 2] = record.gl.drawingBufferWidth;
    HEAP32[height >> 2] = record.gl.drawingBufferHeight;
    return 1;
});

EM_JS(void, JsDeleteGl, (int canvas), { QsPage.DeleteGl(canvas); });

EM_ASYNC_JS(void, JsWaitForInput, (void), { await QsPage.WaitForInput(); });

EM_ASYNC_JS(void, JsEndFrame, (int canvas), { await QsPage.EndFrame(canvas); });

EM_ASYNC_JS(void, JsEndProcess, (int exitCode), { await QsPage.EndProcess(exitCode); });

EM_JS(int, JsClear, (int canvas, unsigned int mask, const float* colour),
      { return QsPage.Clear(canvas, mask, colour); });

EM_JS(void, JsDraw, (int canvas, const void* call, const float* uniforms), { QsPage.Draw(canvas, call, uniforms); });

// The canvas of the current GL context, or -1.
int CurrentCanvas(void)
{
    // WebMakeCurrent sets this once the context is there, and puts it back to -1 on release.
    return qsWeb.currentCanvas;
}

}  // namespace

int QsWebScreenWidth(void)
{
    return JsScreenWidth();
}

int QsWebScreenHeight(void)
{
    return JsScreenHeight();
}

int QsWebCreateBox(int x, int y, int width, int height, const char* caption)
{
    return JsCreateBox(x, y, width, height, caption);
}

QsTextExtent QsWebMeasureText(const char* line, double scale)
{
    QsTextExtent e = {0, 0, 0};
    e.width = JsMeasureText(line, scale, &e.ascent, &e.descent);
    return e;
}

void QsWebPaintBox(int box, const std::vector<QsBoxItem>& items)
{
    // Comes before the items, so an empty list still starts a new picture.
    JsStartBoxPicture(box);
    for (const QsBoxItem& item : items) {
        // The text pointer is good only during this call, which is enough because the call is
        // synchronous and decodes it at once.
        JsBoxItem(box, item.kind, item.part, item.x, item.y, item.width, item.height, item.lineWidth, item.color,
                  item.text.c_str());
    }
}

int QsWebCreateCanvas(int x, int y, int width, int height, const char* title, const char* description)
{
    return JsCreateCanvas(x, y, width, height, title, description);
}

void QsWebShowCanvas(int canvas, int show)
{
    JsShowCanvas(canvas, show);
}

void QsWebMoveCanvas(int canvas, int x, int y, int width, int height)
{
    JsMoveCanvas(canvas, x, y, width, height);
}

void QsWebDestroyCanvas(int canvas)
{
    JsDestroyCanvas(canvas);
}

void QsWebSetCapture(int canvas, int on)
{
    JsSetCapture(canvas, on);
}

int QsWebCreateGl(int canvas, int* width, int* height)
{
    return JsCreateGl(canvas, width, height);
}

void QsWebDeleteGl(int canvas)
{
    JsDeleteGl(canvas);
}

void QsWebWaitForInput(void)
{
    JsWaitForInput();
}

void QsWebEndFrame(int canvas)
{
    JsEndFrame(canvas);
}

void QsWebEndProcess(int exitCode)
{
    // The page's promise never settles: the program stops here for good.
    for (;;) {
        // The loop keeps control from ever returning to the caller, even if the wait did end.
        JsEndProcess(exitCode);
    }
}

bool QsWebGlClear(unsigned int mask, const float* colour, int* width, int* height)
{
    const int canvas = CurrentCanvas();
    // Width is in the high 16 bits and height in the low: 800 by 600 comes as 0x03200258. Zero
    // means no clear took place, whether for want of a current canvas or because the page returned
    // 0, and the outputs are then left alone.
    const int size = canvas >= 0 ? JsClear(canvas, mask, colour) : 0;
    if (size == 0) {
        return false;
    }
    *width = (size >> 16) & 0xFFFF;
    *height = size & 0xFFFF;
    return true;
}

void QsWebGlDraw(const void* call, const float* uniforms)
{
    const int canvas = CurrentCanvas();
    // Canvas numbers start at 0, so only a negative one means no context; the draw is then
    // dropped.
    if (canvas >= 0) {
        JsDraw(canvas, call, uniforms);
    }
}
