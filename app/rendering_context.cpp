// The window's OpenGL rendering context and, on palette-based displays, its
// logical palette.
#include <stdlib.h>

#include "app/app.h"
#include "app/view_state.h"

void CreateRenderingContext(HWND hwnd)
{
    ViewState.hdc = GetDC(hwnd);
    SetupPixelFormat(ViewState.hdc);
    SetupPalette(ViewState.hdc);
    ViewState.hglrc = wglCreateContext(ViewState.hdc);
    wglMakeCurrent(ViewState.hdc, ViewState.hglrc);
}

void ReleaseRenderingContext(HWND hwnd)
{
    if (ViewState.hglrc != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(ViewState.hglrc);
    }
    ReleaseDC(hwnd, ViewState.hdc);
}

// Shows the error box, owned by the window being created, and ends the process.
static void PixelFormatFailed(HDC hdc, const char* text)
{
    MessageBoxA(WindowFromDC(hdc), text, "Error", MB_OK | MB_ICONERROR);
    ExitProcess(1);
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
        PixelFormatFailed(hdc, "ChoosePixelFormat failed\n");
    }
    if (SetPixelFormat(hdc, format, &pfd) != TRUE) {
        PixelFormatFailed(hdc, "SetPixelFormat failed");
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
    LOGPALETTE* record =
        (LOGPALETTE*)malloc(sizeof(LOGPALETTE) + n * sizeof(PALETTEENTRY));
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
