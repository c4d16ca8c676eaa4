// Window classes and windows: creation, showing, sizing, painting and
// destruction, each window a canvas on the page.
#include "platform/web/web_platform.h"

#include <strings.h>

namespace {

// Finds a registered class by name; Windows compares class names without case.
QsWindowClass* FindClass(LPCSTR name)
{
    if (!name) {
        return nullptr;
    }
    for (QsWindowClass& c : qsWeb.classes) {
        if (strcasecmp(c.name.c_str(), name) == 0) {
            return &c;
        }
    }
    return nullptr;
}

}  // namespace

bool QsWebIsWindow(HWND hwnd)
{
    if (!hwnd) {
        return false;
    }
    for (QsWindow* w : qsWeb.windows) {
        if (w == hwnd) {
            return !w->destroyed;
        }
    }
    return false;
}

ATOM RegisterClassA(const WNDCLASSA* wndClass)
{
    if (!wndClass || !wndClass->lpszClassName || !wndClass->lpfnWndProc || FindClass(wndClass->lpszClassName)) {
        return 0;
    }
    QsWindowClass c;
    c.name = wndClass->lpszClassName;
    c.wc = *wndClass;
    c.wc.lpszClassName = nullptr;  // the copy in name is the one kept
    c.wc.lpszMenuName = nullptr;
    qsWeb.classes.push_back(c);
    return (ATOM)(0xC000 + qsWeb.classes.size() - 1);
}

HWND CreateWindowExA(DWORD, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height, HWND,
                     HMENU, HINSTANCE, LPVOID)
{
    QsWindowClass* c = FindClass(className);
    if (!c) {
        return nullptr;
    }
    QsWindow* w = new QsWindow();
    w->proc = c->wc.lpfnWndProc;
    w->className = c->name;
    w->title = windowName ? windowName : "";
    w->style = style;
    w->x = x;
    w->y = y;
    // NOTE: a page has no window frame: the size the program asks for, which
    // Windows takes as the outer size, frame included, is the canvas's size.
    w->width = width > 0 ? width : 1;
    w->height = height > 0 ? height : 1;
    w->icon = c->wc.hIcon;
    w->dc = {w, nullptr};
    w->canvas = QsWebCreateCanvas(w->x, w->y, w->width, w->height, w->title.c_str());
    qsWeb.windows.push_back(w);

    if (w->proc(w, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(w);
        return nullptr;
    }
    if (w->destroyed) {
        return nullptr;
    }
    // As on Windows, the new window hears its size once after WM_CREATE.
    w->proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
    if (QsWebIsWindow(w) && (style & WS_VISIBLE)) {
        ShowWindow(w, SW_SHOW);
    }
    return QsWebIsWindow(w) ? w : nullptr;
}

BOOL ShowWindow(HWND hwnd, int cmdShow)
{
    if (!QsWebIsWindow(hwnd)) {
        return FALSE;
    }
    const BOOL wasVisible = hwnd->visible ? TRUE : FALSE;
    if (cmdShow == SW_HIDE) {
        QsWebShowCanvas(hwnd->canvas, 0);
        hwnd->visible = false;
        return wasVisible;
    }
    if (!hwnd->visible) {
        QsWebShowCanvas(hwnd->canvas, 1);
        hwnd->visible = true;
        hwnd->needsPaint = true;
    }
    return wasVisible;
}

BOOL UpdateWindow(HWND hwnd)
{
    if (!QsWebIsWindow(hwnd)) {
        return FALSE;
    }
    if (hwnd->needsPaint) {
        hwnd->proc(hwnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL DestroyWindow(HWND hwnd)
{
    if (!QsWebIsWindow(hwnd)) {
        return FALSE;
    }
    QsWindow* w = hwnd;
    if (qsWeb.capture == w) {
        ReleaseCapture();
    }
    // The record stays valid while WM_DESTROY runs; afterwards it is marked
    // and kept, so that a handle used late finds a dead window.
    if (w->destroying) {
        return FALSE;  // DestroyWindow again from inside WM_DESTROY
    }
    w->destroying = true;
    w->proc(w, WM_DESTROY, 0, 0);
    w->destroyed = true;
    if (qsWeb.current && qsWeb.current->window == w) {
        wglMakeCurrent(nullptr, nullptr);
    }
    QsWebDestroyCanvas(w->canvas);
    QsWebPurgeMessages(w);
    return TRUE;
}

BOOL SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags)
{
    if (!QsWebIsWindow(hwnd)) {
        return FALSE;
    }
    QsWindow* w = hwnd;
    if (!(flags & SWP_NOMOVE)) {
        w->x = x;
        w->y = y;
    }
    bool resized = false;
    if (!(flags & SWP_NOSIZE)) {
        cx = cx > 0 ? cx : 1;
        cy = cy > 0 ? cy : 1;
        resized = cx != w->width || cy != w->height;
        w->width = cx;
        w->height = cy;
    }
    QsWebMoveCanvas(w->canvas, w->x, w->y, w->width, w->height);
    // NOTE: Windows sends WM_WINDOWPOSCHANGED, whose default processing sends
    // WM_SIZE; the program only listens for the latter, so it is sent directly,
    // and only when the size really changed. One window: no Z order.
    if (resized) {
        w->proc(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(w->width, w->height));
    }
    return TRUE;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    switch (message) {
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        EndPaint(hwnd, &paint);
        return 0;
    }
    default:
        // Erasing the background paints nothing without a class brush; every
        // other message the program passes on needs nothing here.
        return 0;
    }
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    if (!QsWebIsWindow(hwnd)) {
        return nullptr;
    }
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
    if (!IS_INTRESOURCE(name)) {
        return nullptr;
    }
    qsWeb.icons.push_back(QsIcon{(int)(uintptr_t)name});
    return &qsWeb.icons.back();
}

HCURSOR LoadCursorA(HINSTANCE, LPCSTR name)
{
    // Only the standard arrow exists here: the page's default pointer.
    static QsCursor arrow = {0};
    return name == IDC_ARROW ? &arrow : nullptr;
}
