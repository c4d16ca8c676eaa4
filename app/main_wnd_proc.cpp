// The window procedure: turns the window's messages into calls on the scene,
// the trackball and the redraw hook. It never draws.
#include "app/app.h"
#include "app/view_state.h"
#include "render/render.h"

// Mouse positions arrive as signed 16-bit client coordinates; while the mouse
// is captured they can be negative.
static int MouseX(LPARAM lParam)
{
    return (int)(short)LOWORD(lParam);
}

static int MouseY(LPARAM lParam)
{
    return (int)(short)HIWORD(lParam);
}

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        CreateRenderingContext(hwnd);
        InitScene();
        SetInitialOrientation();
        return 0;

    case WM_DESTROY:
        ReleaseRenderingContext(hwnd);
        ViewState.idleFunc = nullptr;
        PostQuitMessage(0);
        return 0;

    case WM_SIZE:
        if (ViewState.hglrc == nullptr) {
            break;
        }
        // The window keeps the size it was created with, wherever it is.
        SetWindowPos(hwnd, HWND_TOP, 0, 0, ViewState.windowWidth, ViewState.windowHeight, SWP_NOMOVE);
        return 0;

    case WM_PAINT: {
        if (ViewState.hglrc == nullptr) {
            break;
        }
        PAINTSTRUCT paint;
        BeginPaint(hwnd, &paint);
        RequestRedraw();
        EndPaint(hwnd, &paint);
        return 0;
    }

    case WM_CHAR:
        switch (wParam) {
        case 27:  // Esc
            DestroyWindow(hwnd);
            return 0;
        case 'f':
            ViewState.fogOn = ViewState.fogOn == 0 ? 1 : 0;
            RequestRedraw();
            return 0;
        case 'j':
        case 'k':
        case 'p': RequestRedraw(); return 0;
        default: break;
        }
        break;

    case WM_MOUSEMOVE:
        if (ViewState.hglrc != nullptr) {
            TrackballMove(MouseX(lParam), MouseY(lParam));
        }
        break;

    case WM_LBUTTONDOWN:
        if (ViewState.hglrc == nullptr) {
            break;
        }
        SetCapture(hwnd);
        TrackballStart(MouseX(lParam), MouseY(lParam));
        return 0;

    case WM_LBUTTONUP:
        if (ViewState.hglrc == nullptr) {
            break;
        }
        ReleaseCapture();
        TrackballStop();
        return 0;

    case WM_QUERYNEWPALETTE:
        if (ViewState.hpalette == nullptr) {
            break;
        }
        RefreshPalette();
        RequestRedraw();
        return TRUE;

    case WM_PALETTECHANGED:
        if (ViewState.hpalette == nullptr || (HWND)wParam == hwnd) {
            break;
        }
        RefreshPalette();
        RequestRedraw();
        return 0;

    default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
