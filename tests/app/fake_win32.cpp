/*
 * Implements the Win32, GDI and WGL functions the shell calls, and the scene functions, mostly by
 * adding a line to fake.calls and returning a canned result. The switches and hooks a test sets in
 * the global fake decide which calls fail and when input arrives. RegisterClassA has to run first,
 * because window creation, painting, destruction and dispatch call the procedure it stores
 * directly. Queued messages travel from Post through GetMessageA to DispatchMessageA, while
 * WM_CREATE, WM_PAINT and WM_DESTROY bypass the queue.
 */
#include "tests/app/fake_win32.h"

#include <cstdarg>
#include <cstdio>

#include "app/view_state.h"

FakeWin32 fake;

// Only the addresses of these four objects matter: they serve as distinct, non-null handles.
static int windowObject;
static int dcObject;
static int contextObject;
static int paletteObject;

static HWND TheWindow()
{
    return reinterpret_cast<HWND>(&windowObject);
}
static HDC TheDc()
{
    return reinterpret_cast<HDC>(&dcObject);
}

static void Log(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void Log(const char* format, ...)
{
    // A longer line is cut to 255 characters plus the terminator.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    fake.calls.emplace_back(line);
}

void ResetFake()
{
    // Assigning a fresh object also drops the hooks and the stored window procedure, so a class
    // must be registered again before a call that runs it.
    fake = FakeWin32();
}

void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    MSG msg = {};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    fake.queue.push_back(msg);
}

bool Called(const std::string& prefix)
{
    return CountCalls(prefix) > 0;
}

int CountCalls(const std::string& prefix)
{
    int n = 0;
    for (const std::string& c : fake.calls) {
        // An exact match at the start of the line: after a successful creation "CreateWindowExA"
        // counts 2, its "ex=" line and its "returns" line. An empty prefix matches every line.
        if (c.compare(0, prefix.size(), prefix) == 0)
            ++n;
    }
    return n;
}

// ---- window system -------------------------------------------------------
ATOM RegisterClassA(const WNDCLASSA* wc)
{
    fake.wndClass = *wc;
    fake.wndProc = wc->lpfnWndProc;
    Log("RegisterClassA %s style=%#x", wc->lpszClassName, wc->style);
    return 1;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int w, int h, HWND,
                     HMENU, HINSTANCE, LPVOID)
{
    Log("CreateWindowExA ex=%u class=%s title=%s style=%#x %d,%d %dx%d", exStyle, className, title, style, x, y, w, h);
    if (fake.windowFails) {
        Log("CreateWindowExA fails");
        return nullptr;
    }
    // The handle is stored before WM_CREATE goes out, so the handler can already find it. What the
    // handler logs falls between the two creation lines.
    fake.window = TheWindow();
    fake.wndProc(fake.window, WM_CREATE, 0, 0);
    Log("CreateWindowExA returns");
    return fake.window;
}

BOOL ShowWindow(HWND, int cmdShow)
{
    Log("ShowWindow %d", cmdShow);
    return FALSE;
}

BOOL UpdateWindow(HWND hwnd)
{
    Log("UpdateWindow");
    fake.wndProc(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL DestroyWindow(HWND hwnd)
{
    Log("DestroyWindow");
    fake.wndProc(hwnd, WM_DESTROY, 0, 0);
    return TRUE;
}

BOOL SetWindowPos(HWND, HWND after, int, int, int cx, int cy, UINT flags)
{
    Log("SetWindowPos after=%p %dx%d flags=%#x", (void*)after, cx, cy, flags);
    return TRUE;
}

LRESULT DefWindowProcA(HWND, UINT message, WPARAM, LPARAM)
{
    Log("DefWindowProcA %#x", message);
    return 777;  // recognisable default result
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    // The name is logged as a number because a resource identifier carries an integer in the
    // pointer; %s would read from that address.
    Log("LoadIconA %u", (unsigned)(uintptr_t)name);
    return nullptr;
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    Log("LoadCursorA %s %u", instance ? "inst" : "null", (unsigned)(uintptr_t)name);
    return nullptr;
}

int GetSystemMetrics(int index)
{
    Log("GetSystemMetrics %d", index);
    return index == SM_CYSCREEN ? fake.screenHeight : 1920;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    fake.lastBoxOwner = owner;
    fake.lastBoxText = text;
    fake.lastBoxCaption = caption;
    fake.lastBoxType = type;
    Log("MessageBoxA type=%#x", type);
    return IDOK;
}

BOOL PeekMessageA(MSG* msg, HWND, UINT, UINT, UINT remove)
{
    // Peeks with PM_NOREMOVE stay out of the log. Either way the front message remains queued;
    // GetMessageA is what pops it.
    if (remove != PM_NOREMOVE)
        Log("PeekMessageA removing");
    if (fake.queue.empty())
        return FALSE;
    *msg = fake.queue.front();
    return TRUE;
}

BOOL GetMessageA(MSG* msg, HWND, UINT, UINT)
{
    // The hook gets 1 on the first wait, 2 on the next, and may post input, so the queue is tested
    // again afterwards.
    if (fake.queue.empty() && fake.onBlock) {
        fake.onBlock(++fake.blocks);
    }
    if (fake.queue.empty()) {
        // The real call would block for ever here: fail the loop instead.
        Log("GetMessageA on empty queue");
        msg->wParam = 99;
        return -1;
    }
    *msg = fake.queue.front();
    fake.queue.pop_front();
    return msg->message == WM_QUIT ? 0 : 1;
}

BOOL TranslateMessage(const MSG*)
{
    return FALSE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    return fake.wndProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int code)
{
    Log("PostQuitMessage %d", code);
    // WM_QUIT joins the back of the queue, so messages already waiting are delivered first.
    Post(nullptr, WM_QUIT, (WPARAM)code, 0);
}

HDC BeginPaint(HWND, PAINTSTRUCT*)
{
    Log("BeginPaint");
    return TheDc();
}

BOOL EndPaint(HWND, const PAINTSTRUCT*)
{
    Log("EndPaint");
    return TRUE;
}

HWND SetCapture(HWND)
{
    Log("SetCapture");
    return nullptr;
}

BOOL ReleaseCapture(void)
{
    Log("ReleaseCapture");
    return TRUE;
}

// ---- GDI and WGL ---------------------------------------------------------
HDC GetDC(HWND)
{
    Log("GetDC");
    return TheDc();
}

int ReleaseDC(HWND, HDC)
{
    Log("ReleaseDC");
    return 1;
}

HWND WindowFromDC(HDC)
{
    // Answers the same window for any context, even before creation has finished.
    return TheWindow();
}

int ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR* pfd)
{
    Log("ChoosePixelFormat size=%u version=%u flags=%#x type=%u color=%u depth=%u", pfd->nSize, pfd->nVersion,
        pfd->dwFlags, pfd->iPixelType, pfd->cColorBits, pfd->cDepthBits);
    return fake.chooseResult;
}

BOOL SetPixelFormat(HDC, int format, const PIXELFORMATDESCRIPTOR*)
{
    Log("SetPixelFormat %d", format);
    return fake.setResult;
}

int GetPixelFormat(HDC)
{
    return fake.chooseResult;
}

int DescribePixelFormat(HDC, int, UINT, PIXELFORMATDESCRIPTOR* pfd)
{
    *pfd = fake.described;
    return 1;
}

HPALETTE CreatePalette(const LOGPALETTE* palette)
{
    Log("CreatePalette version=%#x entries=%u", palette->palVersion, palette->palNumEntries);
    // The entries lie one after another from palPalEntry on, so the range copies palNumEntries of
    // them, and the copy outlives the caller's structure.
    fake.lastPalette.assign(palette->palPalEntry, palette->palPalEntry + palette->palNumEntries);
    return reinterpret_cast<HPALETTE>(&paletteObject);
}

HPALETTE SelectPalette(HDC, HPALETTE, BOOL background)
{
    Log("SelectPalette background=%d", background);
    return nullptr;
}

UINT RealizePalette(HDC)
{
    Log("RealizePalette");
    return 0;
}

BOOL UnrealizeObject(HGDIOBJ)
{
    Log("UnrealizeObject");
    return TRUE;
}

BOOL SwapBuffers(HDC)
{
    return TRUE;
}

HGLRC wglCreateContext(HDC)
{
    Log("wglCreateContext");
    return fake.contextFails ? nullptr : reinterpret_cast<HGLRC>(&contextObject);
}

BOOL wglMakeCurrent(HDC hdc, HGLRC context)
{
    Log("wglMakeCurrent %s", hdc && context ? "context" : "none");
    // Releasing the context with a null handle succeeds even when makeCurrentFails is set, so
    // clean-up after a failure can still be followed.
    return context && fake.makeCurrentFails ? FALSE : TRUE;
}

static BOOL WINAPI SwapIntervalExt(int interval)
{
    Log("wglSwapIntervalEXT %d", interval);
    return TRUE;
}

PROC wglGetProcAddress(LPCSTR name)
{
    Log("wglGetProcAddress %s", name);
    if (!fake.swapControl || std::string(name) != "wglSwapIntervalEXT")
        return nullptr;
    // The pointer passes through the generic function type void (*)(void); the caller must cast it
    // back to the true signature before calling.
    return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(&SwapIntervalExt));
}

BOOL wglDeleteContext(HGLRC)
{
    Log("wglDeleteContext");
    return TRUE;
}

void ExitProcess(UINT code)
{
    Log("ExitProcess %u", code);
    // The real function does not return, and throwing likewise keeps the statements after the call
    // from running. The test catches ProcessExit and reads the code.
    throw ProcessExit{code};
}

// ---- the scene, as seen from the shell -----------------------------------
void InitScene(void)
{
    Log("InitScene");
}
void SetInitialOrientation(void)
{
    Log("SetInitialOrientation");
}

void DrawFrame(void)
{
    // Counted and logged before the hook runs, so the first frame reports 1 and whatever the hook
    // causes is logged after "DrawFrame".
    ++fake.frames;
    Log("DrawFrame");
    if (fake.onFrame)
        fake.onFrame(fake.frames);
}

void TrackballStart(int x, int y)
{
    // Only the coordinates are recorded; the tracking flags in ViewState stay as they were.
    Log("TrackballStart %d %d", x, y);
}
void TrackballMove(int x, int y)
{
    Log("TrackballMove %d %d", x, y);
}
void TrackballStop(void)
{
    Log("TrackballStop");
}
