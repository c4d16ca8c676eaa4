// Private to our Win32 subset: the records behind the handles, the core's one
// state record and the Win32 values the core produces but the program never
// names. The core (platform/win32/*.cpp) and the drivers include this; the
// program sees win32_subset.h only.
#ifndef QUELLSPAN_PLATFORM_WIN32_WIN32_CORE_H
#define QUELLSPAN_PLATFORM_WIN32_WIN32_CORE_H

#include "platform/win32/win32_subset.h"

#include <deque>
#include <string>
#include <vector>

// Messages the core sends or posts that the program passes on to
// DefWindowProcA, which acts on them as on Windows.
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSCOMMAND 0x0112
#define SC_CLOSE 0xF060

// Mouse-key state beyond the left button.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Virtual keys beyond the three the program names; the drivers' key tables
// give these.
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B

// The fields of a key message's lParam, as Windows documents them. Only the
// low 32 bits are used, so the layout is the same where LPARAM has 32 bits
// (WebAssembly) and where it has 64.
const LPARAM kKeyRepeatCount = 1;  // bits 0-15: presses merged in
const LPARAM kKeyRepeatCountMask = 0xFFFF;
const int kKeyScanCodeShift = 16;                                        // bits 16-23: the scan code
const LPARAM kKeyExtended = LPARAM(1) << 24;                             // a key whose scan code follows 0xE0
const LPARAM kKeyContextCode = LPARAM(1) << 29;                          // Alt was held down
const LPARAM kKeyPreviousState = LPARAM(1) << 30;                        // the key was down before
const LPARAM kKeyTransitionState = static_cast<LPARAM>(DWORD(1) << 31);  // the key is being released

// The cursor shapes LoadCursorA hands out; the driver maps them to its own.
enum QsCursorShape { kQsCursorArrow = 1 };

// A registered window class (RegisterClassA keeps a copy of the record).
struct QsWindowClass {
    std::string name;
    WNDCLASSA wc;
};

// A device context: each window owns exactly one, as with CS_OWNDC;
// GetDC(NULL) gives the screen's, whose window is null.
struct QsDeviceContext {
    QsWindow* window;
    HPALETTE palette;
};

struct QsMessageBox;

// A window. The core owns the record; the driver keeps its native window in
// native and tells the core of the frame its window system draws around it.
struct QsWindow {
    // The window's identity, never given to another window of the process
    // (a record's address is: the next box is often made where the last one
    // was). Drivers that keep objects of their own for a window match them by it.
    uint64_t serial;
    WNDPROC proc;
    std::string title;
    std::string className;
    DWORD style;
    int x, y;           // the outer top-left corner, in Win32 screen coordinates
    int width, height;  // the client area
    // The frame around the client area, zero without one. Win32 sizes are
    // outer sizes: client plus frame.
    int frameLeft, frameRight, frameTop, frameBottom;
    HICON icon;
    HCURSOR cursor;
    int pixelFormat;  // 0 until SetPixelFormat
    bool visible;
    bool needsPaint;  // the update region is not empty
    bool destroying;  // WM_DESTROY is being sent
    bool destroyed;   // the record stays, so that a late handle finds a dead window
    // Disabled, as a message box's owner is while the box is up: its input is
    // dropped and its close requests are ignored.
    bool disabled;
    QsDeviceContext dc;
    QsMessageBox* box;  // set on a message box's own window, null on the program's
    void* native;       // the driver's
};

struct QsGlContext {
    void* native;  // the driver's
    QsWindow* window;
    int pixelFormat;
};

struct QsPalette {
    std::vector<PALETTEENTRY> entries;
};

struct QsIcon {
    int id;
    int width, height;
    const uint32_t* argb;  // width * height pixels, 0xAARRGGBB
};

struct QsCursor {
    QsCursorShape shape;
};

// One pixel format as the driver describes it: the descriptor the Win32
// calls hand out and what else counts when one is chosen.
struct QsPixelFormat {
    PIXELFORMATDESCRIPTOR descriptor;
    int samples;        // multisampling
    bool slow;          // the driver marks it as slow (a software fallback)
    bool unusualDepth;  // its pixels differ in depth from the screen's (say, translucent windows)
};

// A rectangle of the driver's screen, in the driver's coordinates.
struct QsRect {
    int x, y, width, height;
};

// A key-down's character, kept beside the queue for TranslateMessage: the
// driver knows it from the event, while Windows works it out from the
// keyboard state at translation time.
struct QsKeyCharacter {
    HWND hwnd;
    WPARAM vk;
    LPARAM lParam;
    DWORD time;
    unsigned char character;
};

// One line of text as the driver's box font measures it, in pixels of the
// box's window: how far it advances, and how far it reaches above and below
// its baseline.
struct QsTextExtent {
    int width, ascent, descent;
};

// What a message box is drawn with: each item is painted over the ones
// before it. Colours are 0xRRGGBB.
enum QsBoxItemKind {
    kQsBoxFill,   // the rectangle x, y, width, height, filled
    kQsBoxFrame,  // its outline, lineWidth wide, inside the rectangle
    kQsBoxDisc,   // the disc inside the rectangle
    kQsBoxLine,   // a line from (x, y) to (x + width, y + height), round ends
    kQsBoxText,   // text, its baseline starting at (x, y), in the box's font
};
// What an item is part of, for drivers that draw with elements of their own
// (a page's, which a screen reader reads).
enum QsBoxPart {
    kQsBoxPaper,    // the box's background
    kQsBoxMark,     // the error mark
    kQsBoxMessage,  // the program's text, a line an item
    kQsBoxButton,   // the OK button's face and border
    kQsBoxLabel,    // the button's label
};
struct QsBoxItem {
    QsBoxItemKind kind;
    QsBoxPart part;
    int x, y, width, height;
    int lineWidth;
    uint32_t color;
    std::string text;
};

// Where a message box puts its parts, in pixels of its window. Every size
// follows the measured text and the box's scale.
struct QsBoxLayout {
    int width, height;
    int textX, textY;  // the first line's baseline starts here
    int lineHeight;
    int markX, markY, markSize;  // the error mark, when there is one
    int buttonX, buttonY, buttonWidth, buttonHeight;
    int labelX, labelY;  // baseline start of the button's label
    double scale;        // window pixels per pixel of the box at 96 DPI
};

// One message box while it runs (win32_message_box.cpp).
struct QsMessageBox {
    std::string text;                // as the program gave it
    std::vector<std::string> lines;  // as shown
    UINT type;
    QsWindow* owner;  // disabled while the box is up; null for none
    QsBoxLayout layout;
    bool ownerDisabled;    // by this box, which enables it again when it ends
    bool mouseHeld;        // the left button went down on the button and is still down
    bool pointerOnButton;  // where the pointer was last seen
    bool spaceHeld;        // Space went down on the button and is still down
    bool ended;
    int result;
};

struct QsDriver;

// The core's whole state.
struct QsCoreState {
    const QsDriver* driver = nullptr;

    std::vector<QsWindowClass> classes;
    std::vector<QsWindow*> windows;  // destroyed ones stay until shutdown
    QsDeviceContext screenDc = {nullptr, nullptr};

    // Posted messages come before input, as on Windows.
    std::deque<MSG> posted;
    std::deque<MSG> input;
    bool quitPending = false;
    int quitCode = 0;
    std::deque<QsKeyCharacter> characters;  // of the latest key-downs

    bool altAlone = false;  // Alt is down and no other key went down since

    QsWindow* capture = nullptr;

    bool formatsLoaded = false;
    std::vector<QsPixelFormat> formats;  // format n is formats[n - 1]
    QsGlContext* current = nullptr;

    std::deque<QsIcon> icons;  // a deque keeps their addresses
};

extern QsCoreState qsCore;

// True while hwnd names a window that exists.
bool QsIsWindow(HWND hwnd);
// A serial for a new window record: each is given once in the process.
uint64_t QsNewWindowSerial(void);
// The window that exists with that serial, null when it has gone.
HWND QsWindowBySerial(uint64_t serial);
// Loads the driver's pixel formats once.
void QsLoadPixelFormats(void);
// Drops every message queued for a window.
void QsPurgeMessages(QsWindow* w);
// How many messages wait in the queue, posted and input together: a driver
// that blocks can stop once this grows.
size_t QsQueuedMessageCount(void);
// The standard arrow, the one cursor there is.
HCURSOR QsArrowCursor(void);
// Drops the input queued for a window (a window being disabled).
void QsDropInput(QsWindow* w);
// Reads the driver's events and takes the next message out in Windows'
// order, as PeekMessageA does with PM_REMOVE; false when none waits.
bool QsTakeMessage(MSG* msg);
// Gives the pointer to a window (null: gives it back), as SetCapture and
// ReleaseCapture do.
void QsSetCapture(QsWindow* w);
// The layout a message box of this text and type gets on the display now.
QsBoxLayout QsLayOutMessageBox(const char* text, UINT type);
// Ends a running box with the answer, as its button, Enter and Esc do (the
// first answer stands): the box is hidden and its owner enabled at once.
void QsEndMessageBox(QsMessageBox* box, int result);

#endif
