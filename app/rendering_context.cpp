// The window's OpenGL rendering context and, on palette-based displays, its
// logical palette.
#include <stdlib.h>

#include "app/app.h"
#include "app/view_state.h"

// The swap interval asked for: one buffer swap per vertical blank, so that the
// start-up spin, which turns a fixed angle per frame, turns at the display's
// pace instead of as fast as frames can be drawn.
static const int kSwapInterval = 1;

// wglSwapIntervalEXT, which drivers offer through wglGetProcAddress.
typedef BOOL(WINAPI* SwapIntervalFunction)(int interval);

// Shows the error box, owned by the window being created, and ends the process.
static void RenderingContextFailed(HDC hdc, const char* text)
{
    MessageBoxA(WindowFromDC(hdc), text, "Error", MB_OK | MB_ICONERROR);
    ExitProcess(1);
}

// Asks the driver to sync buffer swaps to the display where it can; where it
// cannot, frames follow one another as fast as they are drawn.
static void RequestSwapInterval(void)
{
    PROC proc = wglGetProcAddress("wglSwapIntervalEXT");
    if (proc == nullptr) {
        return;
    }
    // Through the generic function pointer type, which converts to any other.
    SwapIntervalFunction swapInterval = (SwapIntervalFunction)(void (*)(void))proc;
    swapInterval(kSwapInterval);
}

void CreateRenderingContext(HWND hwnd)
{
    ViewState.hdc = GetDC(hwnd);
    SetupPixelFormat(ViewState.hdc);
    SetupPalette(ViewState.hdc);
    // Without a current context nothing could ever be drawn: say so and end,
    // as for a missing pixel format.
    ViewState.hglrc = wglCreateContext(ViewState.hdc);
    if (ViewState.hglrc == nullptr) {
        RenderingContextFailed(ViewState.hdc, "wglCreateContext failed");
    }
    if (wglMakeCurrent(ViewState.hdc, ViewState.hglrc) == FALSE) {
        RenderingContextFailed(ViewState.hdc, "wglMakeCurrent failed");
    }
    RequestSwapInterval();
}

void ReleaseRenderingContext(HWND hwnd)
{
    if (ViewState.hglrc != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(ViewState.hglrc);
    }
    ReleaseDC(hwnd, ViewState.hdc);
}

void SetupPixelFormat(HDC hdc)
{
    PIXELFORMATDESCRIPTOR pfd = {};
    pfd.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 8;
    pfd.cDepthBits = 16;
    pfd.iLayerType = PFD_MAIN_PLANE;

    int format = ChoosePixelFormat(hdc, &pfd);
    if (format == 0) {
        RenderingContextFailed(hdc, "ChoosePixelFormat failed\n");
    }
    if (SetPixelFormat(hdc, format, &pfd) != TRUE) {
        RenderingContextFailed(hdc, "SetPixelFormat failed");
    }
}

// Levels of one channel spread evenly from 0 to 255. A channel without bits
// (as a colour-index format may describe) stays black.
static BYTE RampLevel(unsigned index, unsigned bits, unsigned shift)
{
    if (bits == 0) {
        return 0;
    }
    unsigned mask = (1u << bits) - 1u;
    return (BYTE)(((index >> shift) & mask) * 255u / mask);
}

void FillPaletteRamp(LOGPALETTE* palette, const PIXELFORMATDESCRIPTOR* described)
{
    for (unsigned i = 0; i < palette->palNumEntries; ++i) {
        PALETTEENTRY* entry = &palette->palPalEntry[i];
        entry->peRed = RampLevel(i, described->cRedBits, described->cRedShift);
        entry->peGreen = RampLevel(i, described->cGreenBits, described->cGreenShift);
        entry->peBlue = RampLevel(i, described->cBlueBits, described->cBlueShift);
        entry->peFlags = 0;
    }
}

void SetupPalette(HDC hdc)
{
    PIXELFORMATDESCRIPTOR described = {};
    int format = GetPixelFormat(hdc);
    DescribePixelFormat(hdc, format, sizeof(PIXELFORMATDESCRIPTOR), &described);

    if (!(described.dwFlags & PFD_NEED_PALETTE) && described.iPixelType != PFD_TYPE_COLORINDEX) {
        return;
    }
    // A logical palette counts its entries in 16 bits; deeper formats are
    // never palette-based.
    if (described.cColorBits > 15) {
        return;
    }

    unsigned n = 1u << described.cColorBits;
    LOGPALETTE* record = (LOGPALETTE*)malloc(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
    if (record == nullptr) {
        return;
    }
    record->palVersion = 0x300;
    record->palNumEntries = (WORD)n;
    FillPaletteRamp(record, &described);

    ViewState.hpalette = CreatePalette(record);
    free(record);

    if (ViewState.hpalette != nullptr) {
        SelectPalette(hdc, ViewState.hpalette, FALSE);
        RealizePalette(hdc);
    }
}

void RefreshPalette(void)
{
    UnrealizeObject(ViewState.hpalette);
    SelectPalette(ViewState.hdc, ViewState.hpalette, FALSE);
    RealizePalette(ViewState.hdc);
}
