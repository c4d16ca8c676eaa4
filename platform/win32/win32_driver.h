// The driver interface: what the core asks of a window system, and the calls
// a driver makes up into the core with what the window system reports.
//
// The core keeps every Win32 rule (records, the queue, default processing,
// the choice of pixel format); a driver only translates between its window
// system and the core. One driver serves a process, chosen when the process
// starts (QsStartCore), so that one program can hold several and pick one.
//
// The core calls down only from the program's Win32 calls, on the program's
// one thread, and holds no iterator or record across a call down: it checks
// every window again afterwards, so a window procedure run meanwhile may
// destroy windows.
//
// Calls up that only queue input (QsInputButton, QsInputMotion, QsInputKey,
// QsInputClose, QsInputExpose, QsInputShown, QsInputMoved) may come at any
// time on that thread, a page's event callbacks during an Asyncify sleep
// included. QsInputSized runs the window procedure (WM_SIZE), so a driver
// makes it only from inside PumpEvents (or another entry that may run
// procedures: CreateWindow, PlaceWindow, SetPixelFormat); a driver whose
// sizes arrive at other times keeps them for its next PumpEvents. Waits may
// return early (an Asyncify sleep that a timer ends, a signal); the core then
// pumps and asks again.
#ifndef QUELLSPAN_PLATFORM_WIN32_WIN32_DRIVER_H
#define QUELLSPAN_PLATFORM_WIN32_WIN32_DRIVER_H

#include "platform/win32/win32_core.h"

// What PlaceWindow is to change.
enum QsPlaceFlags {
    kQsPlaceMove = 1,      // x and y changed
    kQsPlaceSize = 2,      // the client size changed
    kQsPlaceRaise = 4,     // to the top of the stacking order
    kQsPlaceActivate = 8,  // give it the keyboard focus
};

struct QsDriver {
    // Its name, for messages and for choosing one by name.
    const char* name;

    // Connects to the window system for a program of that name; on failure
    // says why in reason (one line, no program name) and gives false.
    bool (*Open)(const char* programName, std::string* reason);
    // Lets go of the window system; the core has stopped before.
    void (*Close)(void);

    // The monitor whose top-left corner is the origin of Win32 screen
    // coordinates, looked up anew each call (monitors come and go).
    QsRect (*ScreenRect)(void);

    // Makes the native window for a new record, unmapped: title, class icon
    // and cursor, at w->x, w->y with the client size w->width x w->height.
    // Fills in the frame its window system will draw around it (zero
    // without one) and w->native. False when the window system refused.
    bool (*CreateWindow)(QsWindow* w);
    // Shows (maps, and waits until it is shown, then activates) or hides it.
    void (*ShowWindow)(QsWindow* w, bool show);
    // Puts the native window where the record now says (QsPlaceFlags).
    void (*PlaceWindow)(QsWindow* w, int flags);
    // Destroys the native window; the record stays with the core.
    void (*DestroyWindow)(QsWindow* w);

    // Sends every pointer event to w (null: gives the pointer back).
    void (*SetCapture)(QsWindow* w);

    // Reads what the window system has sent without waiting, calling up
    // into the core for each event.
    void (*PumpEvents)(void);
    // Waits until the window system has something (for PumpEvents to read).
    void (*WaitEvents)(void);

    // The message box. The core lays it out from measured text, runs it and
    // keeps every rule of it (keys, clicks, focus, the owner disabled); its
    // window is an ordinary window record (w->box set, w->box->owner its
    // owner or null), whose input the driver reports as for any window.
    // The driver only measures and draws.
    //
    // How many pixels of the box's window a pixel of a box at 96 DPI takes:
    // the desktop's DPI over 96 where windows are sized in device pixels;
    // 1 where the window system sizes windows in logical pixels and scales
    // them itself (the driver then draws at that scale).
    double (*BoxScale)(void);
    // Measures one line of text in the box's font at that scale.
    QsTextExtent (*MeasureText)(const std::string& line, double scale);
    // Paints the items, in order, over the box window's client area; text
    // in the box's font at the scale.
    void (*PaintBox)(QsWindow* w, double scale, const std::vector<QsBoxItem>& items);

    // Appends the pixel formats that can draw to a window, in the order the
    // core numbers them (the first is format 1).
    void (*LoadPixelFormats)(std::vector<QsPixelFormat>* formats);
    // Gives the window's native side the format (it may make the native
    // window again, while it is unmapped); false when it cannot.
    bool (*SetPixelFormat)(QsWindow* w, int format);
    // Loads a logical palette into the window's colour map; gives how many
    // entries were realized (0 where pixel values are colours themselves).
    UINT (*RealizePalette)(QsWindow* w, const std::vector<PALETTEENTRY>& entries);

    // Makes a rendering context for the window's pixel format; null on failure.
    void* (*CreateContext)(QsWindow* w);
    // Makes the context current on the window; both null: none current.
    bool (*MakeCurrent)(QsWindow* w, void* context);
    void (*DeleteContext)(void* context);
    // Shows the back buffer of the window's current context.
    bool (*SwapBuffers)(QsWindow* w);
    // An extension function of the current context's driver, or null.
    PROC (*GetProcAddress)(const char* name);

    // Ends the process with the code; never returns.
    void (*ExitProcess)(UINT exitCode);
};

// The drivers this program holds, in the order they are tried (the web
// build's list and the desktop's each give their own).
extern const QsDriver* const qsDrivers[];
extern const int qsDriverCount;

// Makes the driver the one that serves this process.
void QsStartCore(const QsDriver* driver);
// Destroys what is left (windows, contexts, records) before the driver goes.
void QsStopCore(void);

// ---------------------------------------------------------------------------
// Calls up from the driver. Coordinates are Win32 ones: client coordinates
// of the window, and screen coordinates from the corner of ScreenRect.
// ---------------------------------------------------------------------------
// What a key event came with: the modifiers held (Windows' Alt, not AltGr)
// and the character the key types with them (0 for none).
enum QsModifiers { kQsModAlt = 1, kQsModControl = 2, kQsModShift = 4 };
// Set in a scan code beside its low byte for the keys whose set-1 codes
// follow 0xE0 (the arrows, the right Ctrl and Alt, keypad Enter...).
const unsigned kQsScanExtended = 0x100;

// A mouse button went down or up (button 0 is the left one); held is the
// MK_ state of the buttons and keys before the event.
void QsInputButton(HWND hwnd, int button, bool press, int x, int y, WPARAM held, DWORD time, POINT screen);
// The pointer moved; held as for QsInputButton.
void QsInputMotion(HWND hwnd, int x, int y, WPARAM held, DWORD time, POINT screen);
// A key went down or up: its virtual key and scan code (a PC keyboard's set
// 1), the modifiers held (an Alt key going down counts itself), and on a
// press the character. repeated marks a press of a key held down (the
// keyboard's repeat), which the driver reports at the keyboard's rate.
void QsInputKey(HWND hwnd, bool press, bool repeated, WPARAM vk, unsigned scanCode, int modifiers,
                unsigned char character, DWORD time, POINT screen);
// The user asked to close the window (its close box).
void QsInputClose(HWND hwnd);
// Part of the window needs drawing again.
void QsInputExpose(HWND hwnd);
// The window was shown or hidden from outside (a window manager).
void QsInputShown(HWND hwnd, bool shown);
// The window's outer top-left corner moved.
void QsInputMoved(HWND hwnd, int x, int y);
// The client area has a new size; WM_SIZE is sent at once, from inside the call.
void QsInputSized(HWND hwnd, int width, int height);

#endif
