// The desktop drivers' message box, drawn by the driver itself: its layout
// in pixels at the desktop's base size (96 DPI, scale 1), the same on X11
// and Wayland, which scale it to the display.
#ifndef QUELLSPAN_PLATFORM_MESSAGE_BOX_METRICS_H
#define QUELLSPAN_PLATFORM_MESSAGE_BOX_METRICS_H

static const int kBoxMargin = 16;
static const int kMarkSize = 32;  // the error mark, a red disc with a white cross
static const int kMarkGap = 14;
static const int kMarkCrossInset = 10;
static const int kMinimumWidth = 260;
static const int kButtonMinimumWidth = 88;
static const int kButtonPaddingX = 16;
static const int kButtonPaddingY = 6;
static const char* const kButtonLabel = "OK";

#endif
