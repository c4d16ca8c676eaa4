// The application shell: window procedure, redraw hook, rendering context.
#ifndef QUELLSPAN_APP_APP_H
#define QUELLSPAN_APP_APP_H

#include "platform/platform.h"

LRESULT CALLBACK MainWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Idle hook installed by RequestRedraw: draws one frame.
void RedrawIdle(void);

// Rendering context and palette.
void CreateRenderingContext(HWND hwnd);
void ReleaseRenderingContext(HWND hwnd);
void RefreshPalette(void);
void SetupPixelFormat(HDC hdc);
void SetupPalette(HDC hdc);

// Fills the n entries of a logical palette with the colours that the pixel
// values 0 .. n-1 stand for in the described packed RGB layout.
void FillPaletteRamp(LOGPALETTE* palette, const PIXELFORMATDESCRIPTOR* described);

#endif
