/*
 * Records the shell's Win32 calls in shellLog and still lets them run. Each __wrap_ function logs
 * its arguments and then forwards to its __real_ partner, following the naming of the GNU linker's
 * --wrap option. Window creation and four of the pixel format and context calls first ask Injected
 * whether the test wants them to fail. The scene and trackball functions have nothing to forward
 * to and just record. Tests then search the log by prefix, or drive the shell with TypeKey.
 */
#include "tests/app/shell_log.h"

#include <cstdarg>
#include <cstdio>

ShellLog shellLog;

void ShellRecord(const char* format, ...)
{
    // Text past 255 characters is cut, so a very long window title loses the values logged after
    // it.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    shellLog.calls.emplace_back(line);
}

int CountCalls(const std::string& prefix)
{
    // Counts lines that begin with the prefix, not calls: one window creation writes two lines, so
    // "CreateWindowExA" gives 2 and "CreateWindowExA ex=" gives 1.
    int n = 0;
    for (const std::string& c : shellLog.calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

bool Called(const std::string& prefix)
{
    return CountCalls(prefix) > 0;
}

// True when the test has chosen this call to fail, with the result to return in value; otherwise
// value is left alone. The choice is not used up, so later calls of the same name fail too until
// failCall changes.
bool Injected(const char* call, long* value)
{
    if (shellLog.failCall != call)
        return false;
    *value = shellLog.failValue;
    return true;
}

void TypeKey(HWND hwnd, WPARAM vk, unsigned char character)
{
    // Static, so the stamps keep rising from one key to the next: the first key gets 1 and 2, the
    // second 3 and 4. Only the first event of each pair carries the character.
    static DWORD time = 0;
    QsInputKey(hwnd, true, false, vk, 1, 0, character, ++time, POINT{0, 0});
    QsInputKey(hwnd, false, false, vk, 1, 0, 0, ++time, POINT{0, 0});
}

// ---- the Win32 calls, recorded and handed on -------------------------------
extern "C" {

// C linkage keeps these names unmangled, which the linker needs to match them: a call to
// RegisterClassA is sent to __wrap_RegisterClassA, and __real_RegisterClassA resolves to the
// original function.
ATOM __real_RegisterClassA(const WNDCLASSA* wc);
ATOM __wrap_RegisterClassA(const WNDCLASSA* wc)
{
    // Logged before forwarding, here and in the other wrappers, so anything recorded while the
    // real call runs comes after this line.
    ShellRecord("RegisterClassA %s style=%#x", wc->lpszClassName, wc->style);
    return __real_RegisterClassA(wc);
}

HWND __real_CreateWindowExA(DWORD, LPCSTR, LPCSTR, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, LPVOID);
HWND __wrap_CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int w, int h,
                            HWND parent, HMENU menu, HINSTANCE instance, LPVOID param)
{
    ShellRecord("CreateWindowExA ex=%u class=%s title=%s style=%#x %d,%d %dx%d", exStyle, className, title, style, x, y,
                w, h);
    // Only the match counts here, as a failed creation can return nothing but a null handle. The
    // real function is then skipped, so no window exists and no WM_CREATE is sent.
    long injected = 0;
    HWND hwnd = Injected("CreateWindowExA", &injected) ? nullptr
                                                       : __real_CreateWindowExA(exStyle, className, title, style, x, y,
                                                                                w, h, parent, menu, instance, param);
    ShellRecord("CreateWindowExA returns %s", hwnd ? "a window" : "none");
    // Set once the real call has returned, so code running during WM_CREATE still sees the earlier
    // value. A failed creation stores null.
    shellLog.created = hwnd;
    return hwnd;
}

BOOL __real_ShowWindow(HWND, int);
BOOL __wrap_ShowWindow(HWND hwnd, int cmdShow)
{
    ShellRecord("ShowWindow %d", cmdShow);
    return __real_ShowWindow(hwnd, cmdShow);
}

BOOL __real_UpdateWindow(HWND);
BOOL __wrap_UpdateWindow(HWND hwnd)
{
    // UpdateWindow sends WM_PAINT straight to the window procedure, so the lines of that paint
    // follow this one.
    ShellRecord("UpdateWindow");
    return __real_UpdateWindow(hwnd);
}

BOOL __real_DestroyWindow(HWND);
BOOL __wrap_DestroyWindow(HWND hwnd)
{
    ShellRecord("DestroyWindow");
    return __real_DestroyWindow(hwnd);
}

BOOL __real_SetWindowPos(HWND, HWND, int, int, int, int, UINT);
BOOL __wrap_SetWindowPos(HWND hwnd, HWND after, int x, int y, int cx, int cy, UINT flags)
{
    // The position is passed on but not logged; only the size, the z-order handle and the flags
    // can be checked.
    ShellRecord("SetWindowPos after=%p %dx%d flags=%#x", static_cast<void*>(after), cx, cy, flags);
    return __real_SetWindowPos(hwnd, after, x, y, cx, cy, flags);
}

LRESULT __real_DefWindowProcA(HWND, UINT, WPARAM, LPARAM);
LRESULT __wrap_DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A line here shows that the shell left the message to default handling.
    ShellRecord("DefWindowProcA %#x", message);
    return __real_DefWindowProcA(hwnd, message, wParam, lParam);
}

HICON __real_LoadIconA(HINSTANCE, LPCSTR);
HICON __wrap_LoadIconA(HINSTANCE instance, LPCSTR name)
{
    ShellRecord("LoadIconA %u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
    return __real_LoadIconA(instance, name);
}

HCURSOR __real_LoadCursorA(HINSTANCE, LPCSTR);
HCURSOR __wrap_LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    // "null" marks a predefined system cursor, "inst" one from a module's resources.
    ShellRecord("LoadCursorA %s %u", instance ? "inst" : "null",
                static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
    return __real_LoadCursorA(instance, name);
}

int __real_GetSystemMetrics(int);
int __wrap_GetSystemMetrics(int index)
{
    ShellRecord("GetSystemMetrics %d", index);
    return __real_GetSystemMetrics(index);
}

int __real_MessageBoxA(HWND, LPCSTR, LPCSTR, UINT);
int __wrap_MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    ShellRecord("MessageBoxA type=%#x", type);
    return __real_MessageBoxA(owner, text, caption, type);
}

BOOL __real_PeekMessageA(MSG*, HWND, UINT, UINT, UINT);
BOOL __wrap_PeekMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT remove)
{
    // Peeks that leave the message queued are not logged, which keeps a polling loop from filling
    // the log.
    if (remove != PM_NOREMOVE)
        ShellRecord("PeekMessageA removing");
    return __real_PeekMessageA(msg, hwnd, filterMin, filterMax, remove);
}

BOOL __real_GetMessageA(MSG*, HWND, UINT, UINT);
BOOL __wrap_GetMessageA(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax)
{
    // Written before the call, which may block, so a wait still in progress is already counted.
    ShellRecord("GetMessageA");
    return __real_GetMessageA(msg, hwnd, filterMin, filterMax);
}

void __real_PostQuitMessage(int);
void __wrap_PostQuitMessage(int code)
{
    ShellRecord("PostQuitMessage %d", code);
    __real_PostQuitMessage(code);
}

HDC __real_BeginPaint(HWND, PAINTSTRUCT*);
HDC __wrap_BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    ShellRecord("BeginPaint");
    return __real_BeginPaint(hwnd, paint);
}

BOOL __real_EndPaint(HWND, const PAINTSTRUCT*);
BOOL __wrap_EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    ShellRecord("EndPaint");
    return __real_EndPaint(hwnd, paint);
}

HWND __real_SetCapture(HWND);
HWND __wrap_SetCapture(HWND hwnd)
{
    ShellRecord("SetCapture");
    return __real_SetCapture(hwnd);
}

BOOL __real_ReleaseCapture(void);
BOOL __wrap_ReleaseCapture(void)
{
    ShellRecord("ReleaseCapture");
    return __real_ReleaseCapture();
}

HDC __real_GetDC(HWND);
HDC __wrap_GetDC(HWND hwnd)
{
    ShellRecord("GetDC");
    return __real_GetDC(hwnd);
}

int __real_ReleaseDC(HWND, HDC);
int __wrap_ReleaseDC(HWND hwnd, HDC hdc)
{
    // Comparing the counts of "GetDC" and "ReleaseDC" shows whether each context was given back.
    ShellRecord("ReleaseDC");
    return __real_ReleaseDC(hwnd, hdc);
}

int __real_ChoosePixelFormat(HDC, const PIXELFORMATDESCRIPTOR*);
int __wrap_ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* pfd)
{
    ShellRecord("ChoosePixelFormat size=%u version=%u flags=%#x type=%u color=%u depth=%u", pfd->nSize, pfd->nVersion,
                pfd->dwFlags, pfd->iPixelType, pfd->cColorBits, pfd->cDepthBits);
    long injected = 0;
    // Checked after logging, so a forced failure still shows up as a call. An injected 0 is the
    // Win32 failure result; another number passes as the chosen format.
    if (Injected("ChoosePixelFormat", &injected))
        return (int)injected;
    return __real_ChoosePixelFormat(hdc, pfd);
}

BOOL __real_SetPixelFormat(HDC, int, const PIXELFORMATDESCRIPTOR*);
BOOL __wrap_SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* pfd)
{
    ShellRecord("SetPixelFormat %d", format);
    long injected = 0;
    if (Injected("SetPixelFormat", &injected))
        return (BOOL)injected;
    return __real_SetPixelFormat(hdc, format, pfd);
}

HPALETTE __real_CreatePalette(const LOGPALETTE*);
HPALETTE __wrap_CreatePalette(const LOGPALETTE* palette)
{
    ShellRecord("CreatePalette version=%#x entries=%u", palette->palVersion, palette->palNumEntries);
    return __real_CreatePalette(palette);
}

HPALETTE __real_SelectPalette(HDC, HPALETTE, BOOL);
HPALETTE __wrap_SelectPalette(HDC hdc, HPALETTE palette, BOOL background)
{
    ShellRecord("SelectPalette background=%d", background);
    return __real_SelectPalette(hdc, palette, background);
}

UINT __real_RealizePalette(HDC);
UINT __wrap_RealizePalette(HDC hdc)
{
    ShellRecord("RealizePalette");
    return __real_RealizePalette(hdc);
}

BOOL __real_UnrealizeObject(HGDIOBJ);
BOOL __wrap_UnrealizeObject(HGDIOBJ object)
{
    ShellRecord("UnrealizeObject");
    return __real_UnrealizeObject(object);
}

HGLRC __real_wglCreateContext(HDC);
HGLRC __wrap_wglCreateContext(HDC hdc)
{
    ShellRecord("wglCreateContext");
    long injected = 0;
    // The injected value is ignored, since a failed creation is a null handle.
    if (Injected("wglCreateContext", &injected))
        return nullptr;
    return __real_wglCreateContext(hdc);
}

BOOL __real_wglMakeCurrent(HDC, HGLRC);
BOOL __wrap_wglMakeCurrent(HDC hdc, HGLRC context)
{
    ShellRecord("wglMakeCurrent %s", hdc && context ? "context" : "none");
    long injected = 0;
    // Injection applies only when a context is being made current. Releasing it with null handles
    // still reaches the real function, so clean-up works during a forced failure.
    if (hdc && context && Injected("wglMakeCurrent", &injected))
        return (BOOL)injected;
    return __real_wglMakeCurrent(hdc, context);
}

BOOL __real_wglDeleteContext(HGLRC);
BOOL __wrap_wglDeleteContext(HGLRC context)
{
    ShellRecord("wglDeleteContext");
    return __real_wglDeleteContext(context);
}

PROC __real_wglGetProcAddress(LPCSTR);
PROC __wrap_wglGetProcAddress(LPCSTR name)
{
    ShellRecord("wglGetProcAddress %s", name);
    return __real_wglGetProcAddress(name);
}

void __real_ExitProcess(UINT);
void __wrap_ExitProcess(UINT code)
{
    // Has to come first: ExitProcess does not return, so a line after it would be lost.
    ShellRecord("ExitProcess %u", code);
    __real_ExitProcess(code);
}

}  // extern "C"

// ---- the scene, as seen from the shell -------------------------------------
void InitScene(void)
{
    ShellRecord("InitScene");
}

void SetInitialOrientation(void)
{
    ShellRecord("SetInitialOrientation");
}

void DrawFrame(void)
{
    // Raised before the hook is called, so a test can act on an exact frame, such as posting a
    // quit when the number reaches 3.
    ++shellLog.frames;
    ShellRecord("DrawFrame");
    if (shellLog.onFrame)
        shellLog.onFrame(shellLog.frames);
}

void TrackballStart(int x, int y)
{
    // Logs the coordinates as the shell passed them, which lets a test check how it unpacked the
    // mouse message. No point is mapped and ViewState is untouched.
    ShellRecord("TrackballStart %d %d", x, y);
}

void TrackballMove(int x, int y)
{
    ShellRecord("TrackballMove %d %d", x, y);
}

void TrackballStop(void)
{
    ShellRecord("TrackballStop");
}
