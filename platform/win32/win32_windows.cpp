// Window classes and windows: creation, showing, sizing, painting, default
// processing and destruction, with the screen metrics and the end of the
// process. The driver is told of every change.
#include "platform/win32/win32_driver.h"

#include <strings.h>

#include <algorithm>

#include "resources/icon_resource.h"

QsCoreState qsCore;

// Finds a registered class by name; Windows compares class names without case.
static QsWindowClass* FindClass(LPCSTR name)
{
    if (!name)
        return nullptr;
    for (QsWindowClass& c : qsCore.classes)
        if (strcasecmp(c.name.c_str(), name) == 0)
            return &c;
    return nullptr;
}

bool QsIsWindow(HWND hwnd)
{
    if (!hwnd)
        return false;
    for (QsWindow* w : qsCore.windows)
        if (w == hwnd)
            return !w->destroyed;
    return false;
}

uint64_t QsNewWindowSerial(void)
{
    // Outside qsCore, which QsStopCore resets: a serial is never given twice.
    static uint64_t last = 0;
    return ++last;
}

HWND QsWindowBySerial(uint64_t serial)
{
    for (QsWindow* w : qsCore.windows)
        if (w->serial == serial && !w->destroyed)
            return w;
    return nullptr;
}

void QsStartCore(const QsDriver* driver)
{
    qsCore.driver = driver;
}

void QsStopCore(void)
{
    if (!qsCore.driver)
        return;
    if (qsCore.current)
        wglMakeCurrent(nullptr, nullptr);
    // By index: a WM_DESTROY may make another window, which moves the list.
    for (size_t i = 0; i < qsCore.windows.size(); ++i)
        DestroyWindow(qsCore.windows[i]);
    for (QsWindow* w : qsCore.windows)
        delete w;
    qsCore = QsCoreState();
}

ATOM RegisterClassA(const WNDCLASSA* wndClass)
{
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc || FindClass(wndClass->lpszClassName))
        return 0;
    QsWindowClass c;
    c.name = wndClass->lpszClassName;
    c.wc = *wndClass;
    c.wc.lpszClassName = nullptr;  // the copy in name is the one kept
    c.wc.lpszMenuName = nullptr;
    qsCore.classes.push_back(c);
    return static_cast<ATOM>(0xC000 + qsCore.classes.size() - 1);
}

// The client size an outer size leaves inside the window's frame, at least 1.
static void ClientFromOuter(const QsWindow* w, int outerWidth, int outerHeight, int* width, int* height)
{
    *width = std::max(1, outerWidth - w->frameLeft - w->frameRight);
    *height = std::max(1, outerHeight - w->frameTop - w->frameBottom);
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND,
                     HMENU, HINSTANCE, LPVOID)
{
    QsWindowClass* c = FindClass(className);
    if (!c)
        return nullptr;
    QsWindow* w = new QsWindow();
    w->serial = QsNewWindowSerial();
    w->proc = c->wc.lpfnWndProc;
    w->className = c->name;
    w->title = windowName ? windowName : "";
    w->style = style;
    w->x = x;
    w->y = y;
    int outerWidth = std::max(1, width);
    int outerHeight = std::max(1, height);
    w->width = outerWidth;
    w->height = outerHeight;
    w->icon = c->wc.hIcon;
    w->cursor = c->wc.hCursor;
    w->dc = {w, nullptr};
    if (!qsCore.driver->CreateWindow(w)) {
        delete w;
        return nullptr;
    }
    qsCore.windows.push_back(w);

    // The size asked for is the outer one, frame included, as on Windows. The
    // client area is what the frame leaves, fixed before WM_CREATE, since the
    // rendering context made there takes its viewport from it.
    int clientWidth, clientHeight;
    ClientFromOuter(w, outerWidth, outerHeight, &clientWidth, &clientHeight);
    if (clientWidth != w->width || clientHeight != w->height) {
        w->width = clientWidth;
        w->height = clientHeight;
        qsCore.driver->PlaceWindow(w, kQsPlaceSize);
    }

    if (w->proc(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (!QsIsWindow(w))
        return nullptr;  // destroyed from inside WM_CREATE
    // As on Windows, the new window hears its size once after WM_CREATE.
    w->proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
    if (QsIsWindow(w) && (style & WS_VISIBLE))
        ShowWindow(w, SW_SHOW);
    return QsIsWindow(w) ? w : nullptr;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    if (!QsIsWindow(hwnd))
        return FALSE;
    BOOL wasVisible = hwnd->visible ? TRUE : FALSE;
    if (cmdShow == SW_HIDE) {
        if (hwnd->visible) {
            hwnd->visible = false;
            qsCore.driver->ShowWindow(hwnd, false);
        }
        return wasVisible;
    }
    if (!hwnd->visible) {
        hwnd->visible = true;
        hwnd->needsPaint = true;
        qsCore.driver->ShowWindow(hwnd, true);
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!QsIsWindow(hwnd))
        return FALSE;
    if (hwnd->needsPaint)
        hwnd->proc(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL DestroyWindow(HWND hwnd)
{
    if (!QsIsWindow(hwnd) || hwnd->destroying)
        return FALSE;  // a dead window, or DestroyWindow again from inside WM_DESTROY
    QsWindow* w = hwnd;
    if (qsCore.capture == w)
        ReleaseCapture();
    // The record stays valid while WM_DESTROY runs; afterwards it is marked
    // and kept, so that a handle used late finds a dead window, not freed memory.
    w->destroying = true;
    w->proc(w, WM_DESTROY, 0, 0);
    w->destroyed = true;
    if (qsCore.capture == w)
        ReleaseCapture();  // taken again from inside WM_DESTROY
    if (qsCore.current && qsCore.current->window == w)
        wglMakeCurrent(nullptr, nullptr);
    qsCore.driver->DestroyWindow(w);
    w->native = nullptr;
    QsPurgeMessages(w);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    if (!QsIsWindow(hwnd))
        return FALSE;
    QsWindow* w = hwnd;
    int place = 0;
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
        place |= kQsPlaceMove;
    }
    if (!(flags & SWP_NOSIZE)) {
        // The outer size, as on Windows: the client area is what the frame leaves.
        int width, height;
        ClientFromOuter(w, cx, cy, &width, &height);
        if (width != w->width || height != w->height) {
            w->width = width;
            w->height = height;
            place |= kQsPlaceSize;
        }
    }
    if (!(flags & SWP_NOZORDER) && insertAfter == HWND_TOP)
        place |= kQsPlaceRaise;
    if (!(flags & SWP_NOACTIVATE) && w->visible)
        place |= kQsPlaceActivate;
    if (place)
        qsCore.driver->PlaceWindow(w, place);
    // NOTE: Windows sends WM_WINDOWPOSCHANGED, whose default processing sends
    // WM_SIZE; the program only listens for the latter, so it is sent directly,
    // re-entrantly, and only when the size really changed. The size is read
    // from the record now: a procedure run meanwhile may have changed it.
    if ((place & kQsPlaceSize) && QsIsWindow(w))
        w->proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!QsIsWindow(hwnd))
        return 0;
    switch (message) {
    case WM_SYSKEYDOWN:
        // Alt+F4 asks to close the window, whether or not a window manager
        // would have taken the key first.
        if (wParam == VK_F4 && (lParam & kKeyContextCode))
            hwnd->proc(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
    case WM_SYSCOMMAND:
        if ((wParam & 0xFFF0) == SC_CLOSE)
            hwnd->proc(hwnd, WM_CLOSE, 0, 0);
        return 0;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        // Erasing the background paints nothing without a class brush; system
        // characters would open a menu, and there is none; every other
        // message the program passes on needs nothing here.
        return 0;
    }
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!QsIsWindow(hwnd))
        return nullptr;
    hwnd->needsPaint = false;
    if (paint) {
        *paint = PAINTSTRUCT();
        paint->hdc = &hwnd->dc;
        paint->fErase = FALSE;
        paint->rcPaint = {0, 0, hwnd->width, hwnd->height};
    }
    return &hwnd->dc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*)
{
    return TRUE;
}

HICON LoadIconA(HINSTANCE, LPCSTR name)
{
    if (!IS_INTRESOURCE(name))
        return nullptr;
    int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
    for (QsIcon& icon : qsCore.icons)
        if (icon.id == id)
            return &icon;
    for (int i = 0; i < iconResourceCount; ++i) {
        const IconResource& r = iconResources[i];
        if (r.id == id) {
            qsCore.icons.push_back(QsIcon{id, r.width, r.height, r.argb});
            return &qsCore.icons.back();
        }
    }
    return nullptr;
}

HCURSOR QsArrowCursor(void)
{
    static QsCursor arrow = {kQsCursorArrow};
    return &arrow;
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    // Only the standard arrow exists here.
    return name == IDC_ARROW ? QsArrowCursor() : nullptr;
}

int GetSystemMetrics(int index)
{
    // NOTE: Windows' screen metrics belong to the primary monitor alone.
    QsRect screen = qsCore.driver->ScreenRect();
    switch (index) {
    case SM_CXSCREEN: return screen.width;
    case SM_CYSCREEN: return screen.height;
    default: return 0;
    }
}

void ExitProcess(UINT exitCode)
{
    qsCore.driver->ExitProcess(exitCode);
}
