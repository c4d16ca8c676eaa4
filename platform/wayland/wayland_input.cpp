// Input: the seat's pointer and keyboard, handed up to the core. Keys go
// through xkbcommon and the desktop drivers' tables (platform/desktop/desktop_keys.h)
// with the X11 driver's rules (Alt counts, AltGr types characters); pointer
// positions are logical pixels of the surface.
#include "platform/wayland/wayland_platform.h"
#include "platform/desktop/desktop_keys.h"

#include <linux/input-event-codes.h>
#include <wayland-cursor.h>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// The symbol of a key at the first level of its current layout.
static xkb_keysym_t BaseSymbol(xkb_keycode_t code)
{
    QsWaylandState& s = qsWayland;
    xkb_layout_index_t layout = xkb_state_key_get_layout(s.keyState, code);
    if (layout == XKB_LAYOUT_INVALID)
        layout = 0;
    const xkb_keysym_t* syms = nullptr;
    int n = xkb_keymap_key_get_syms_by_level(s.keymap, code, layout, 0, &syms);
    return n > 0 ? syms[0] : XKB_KEY_NoSymbol;
}

bool QsWlLoadKeymap(const char* text)
{
    QsWaylandState& s = qsWayland;
    if (!s.xkb)
        s.xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap =
        xkb_keymap_new_from_string(s.xkb, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap)
        return false;
    xkb_state* state = xkb_state_new(keymap);
    if (!state) {
        xkb_keymap_unref(keymap);
        return false;
    }
    if (s.keyState)
        xkb_state_unref(s.keyState);
    if (s.keymap)
        xkb_keymap_unref(s.keymap);
    s.keymap = keymap;
    s.keyState = state;
    return true;
}

void QsWlSetModifiers(uint32_t depressed, uint32_t latched, uint32_t locked, uint32_t group)
{
    if (qsWayland.keyState)
        xkb_state_update_mask(qsWayland.keyState, depressed, latched, locked, 0, 0, group);
}

// True when the modifier is in effect, false when it is not or not known.
static bool ModifierActive(const char* name)
{
    return xkb_state_mod_name_is_active(qsWayland.keyState, name, XKB_STATE_MODS_EFFECTIVE) > 0;
}

QsWlKey QsWlTranslateKey(uint32_t key, bool press)
{
    QsWaylandState& s = qsWayland;
    QsWlKey k = {0, 0, 0, 0};
    if (!s.keyState)
        return k;
    // Wayland's key numbers are the kernel's; XKB's key codes start at 8.
    xkb_keycode_t code = key + 8;
    xkb_keysym_t baseSym = BaseSymbol(code);
    k.vk = QsVirtualKeyOfSymbol(baseSym);
    k.scanCode = QsScanCodeOfKernelKey(key);
    // NOTE: XKB names Alt's modifier "Mod1"; AltGr sets another one (Mod5 or
    // a level), so it types characters rather than making system keys. The
    // state is the one before this event: Alt's own press does not show yet.
    if (ModifierActive(XKB_MOD_NAME_ALT) || (QsIsAltSymbol(baseSym) && press))
        k.modifiers |= kQsModAlt;
    if (ModifierActive(XKB_MOD_NAME_CTRL))
        k.modifiers |= kQsModControl;
    if (ModifierActive(XKB_MOD_NAME_SHIFT))
        k.modifiers |= kQsModShift;
    if (press) {
        // The character under the current modifiers: one byte of ASCII or
        // Latin-1, as the X11 driver gives it.
        uint32_t cp = xkb_state_key_get_utf32(s.keyState, code);
        if (cp > 0 && cp < 0x100)
            k.character = static_cast<unsigned char>(cp);
    }
    return k;
}

// Receives a keymap: the first one and every later change of layout.
static void OnKeymap(void*, wl_keyboard*, uint32_t format, int32_t fd, uint32_t size)
{
    if (format != WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1) {
        close(fd);
        return;
    }
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    // The text ends with a zero byte inside size.
    std::string text(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
    munmap(map, size);
    QsWlLoadKeymap(text.c_str());
}

// The keyboard focus came to one of our surfaces.
static void OnKeyboardEnter(void*, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*)
{
    qsWayland.keyboardFocus = QsWlFindWindow(surface);
}

// Arms the repeat timer: first after the delay, then at the rate; a zero
// delay disarms it.
static void SetRepeatTimer(int delayMs, int intervalMs)
{
    itimerspec t = {};
    t.it_value.tv_sec = delayMs / 1000;
    t.it_value.tv_nsec = static_cast<long>(delayMs % 1000) * 1000000;
    t.it_interval.tv_sec = intervalMs / 1000;
    t.it_interval.tv_nsec = static_cast<long>(intervalMs % 1000) * 1000000;
    if (qsWayland.repeatTimer >= 0)
        timerfd_settime(qsWayland.repeatTimer, 0, &t, nullptr);
}

// Stops the held key's repeat.
static void StopRepeat(void)
{
    if (qsWayland.repeating)
        SetRepeatTimer(0, 0);
    qsWayland.repeating = false;
}

// The keyboard focus left.
static void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*)
{
    qsWayland.keyboardFocus = nullptr;
    StopRepeat();
}

// A point of the window in Win32 screen coordinates: where the core
// believes the window is, since Wayland tells no client where it is.
static POINT ScreenPoint(const QsWlWindow* w, int x, int y)
{
    const QsWindow* r = w->owner;
    return POINT{r->x + r->frameLeft + x, r->y + r->frameTop + y};
}

// Hands a key event up to the core.
static void SendKey(uint32_t key, bool press, bool repeated, uint32_t time)
{
    QsWaylandState& s = qsWayland;
    QsWlKey k = QsWlTranslateKey(key, press);
    QsWlWindow* w = s.keyboardFocus;
    if (!w)
        return;
    if (w->owner && (k.vk || k.character))
        QsInputKey(w->owner, press, repeated, k.vk, k.scanCode, k.modifiers, k.character, time,
                   ScreenPoint(w, static_cast<int>(s.pointerX), static_cast<int>(s.pointerY)));
}

// A key went down or up in the focused window. A key that repeats (not a
// modifier) starts the repeat timer; its release stops it.
static void OnKey(void*, wl_keyboard*, uint32_t, uint32_t time, uint32_t key, uint32_t state)
{
    QsWaylandState& s = qsWayland;
    bool press = state == WL_KEYBOARD_KEY_STATE_PRESSED;
    if (press && s.repeatRate > 0 && s.keymap && xkb_keymap_key_repeats(s.keymap, key + 8)) {
        s.repeatKey = key;
        s.repeating = true;
        s.repeatTime = time + static_cast<uint32_t>(s.repeatDelayMs);
        SetRepeatTimer(std::max(1, s.repeatDelayMs), std::max(1, 1000 / s.repeatRate));
    } else if (!press && s.repeating && key == s.repeatKey) {
        // The repeats due by the release's time come first: a program that
        // was busy reads the press and the release together, yet the key was
        // held as long as the compositor says, and a server's autorepeat or
        // Windows' keyboard would have repeated it meanwhile.
        for (int due = 0; due < s.repeatRate && static_cast<int32_t>(time - s.repeatTime) >= 0; ++due) {
            SendKey(s.repeatKey, true, true, s.repeatTime);
            s.repeatTime += static_cast<uint32_t>(1000 / s.repeatRate);
        }
        StopRepeat();
    }
    SendKey(key, press, false, time);
}

void QsWlRepeatKey(uint64_t ticks)
{
    QsWaylandState& s = qsWayland;
    // Never more than a second's worth after a stall.
    for (uint64_t i = 0; s.repeating && i < std::min<uint64_t>(ticks, static_cast<uint64_t>(s.repeatRate)); ++i) {
        SendKey(s.repeatKey, true, true, s.repeatTime);
        s.repeatTime += static_cast<uint32_t>(1000 / s.repeatRate);
    }
}

// The modifiers changed.
static void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                        uint32_t group)
{
    QsWlSetModifiers(depressed, latched, locked, group);
}

// The compositor's repeat rate (presses a second, 0 for none) and delay.
static void OnRepeatInfo(void*, wl_keyboard*, int32_t rate, int32_t delay)
{
    qsWayland.repeatRate = std::clamp(rate, 0, 1000);
    qsWayland.repeatDelayMs = std::max(0, delay);
    if (qsWayland.repeatRate == 0)
        StopRepeat();
}

static const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                       OnKey,    OnModifiers,     OnRepeatInfo};

// The MK_ state of the buttons and keys held.
static WPARAM HeldKeys(void)
{
    WPARAM held = qsWayland.buttons;
    if (qsWayland.keyState && ModifierActive(XKB_MOD_NAME_SHIFT))
        held |= MK_SHIFT;
    if (qsWayland.keyState && ModifierActive(XKB_MOD_NAME_CTRL))
        held |= MK_CONTROL;
    return held;
}

// Hands the pointer's position up to the core.
static void SendMotion(uint32_t time)
{
    QsWaylandState& s = qsWayland;
    QsWlWindow* w = s.pointerFocus;
    if (!w || !w->owner)
        return;
    int x = static_cast<int>(std::floor(s.pointerX));
    int y = static_cast<int>(std::floor(s.pointerY));
    QsInputMotion(w->owner, x, y, HeldKeys(), time, ScreenPoint(w, x, y));
}

// Shows the arrow while the pointer is on the window: the theme's, drawn at
// the window's scale (libwayland-cursor has a built-in arrow where no theme
// is installed). Left as it was when no arrow can be loaded.
static void ShowArrow(uint32_t serial, const QsWlWindow* w)
{
    QsWaylandState& s = qsWayland;
    const int scale = std::max(1, static_cast<int>(std::ceil(QsWlWindowScale(w))));
    if (!s.cursorTheme || s.cursorScale != scale) {
        if (s.cursorTheme)
            wl_cursor_theme_destroy(s.cursorTheme);
        // The theme and size the desktop chose (XCURSOR_THEME, XCURSOR_SIZE),
        // as libXcursor reads them on X11.
        const char* size = std::getenv("XCURSOR_SIZE");
        const int logicalSize = size && std::atoi(size) > 0 ? std::atoi(size) : 24;
        s.cursorTheme =
            s.shm ? wl_cursor_theme_load(std::getenv("XCURSOR_THEME"), logicalSize * scale, s.shm) : nullptr;
        s.cursorScale = scale;
    }
    wl_cursor* arrow = s.cursorTheme ? wl_cursor_theme_get_cursor(s.cursorTheme, "left_ptr") : nullptr;
    if (!arrow || arrow->image_count == 0)
        return;
    wl_cursor_image* image = arrow->images[0];
    wl_buffer* buffer = wl_cursor_image_get_buffer(image);
    if (!buffer)
        return;
    // A buffer scale must divide the image's size; a theme without images
    // of that size is shown at scale 1.
    const int bufferScale = (image->width % scale == 0 && image->height % scale == 0) ? scale : 1;
    if (!s.cursorSurface)
        s.cursorSurface = wl_compositor_create_surface(s.compositor);
    wl_surface_set_buffer_scale(s.cursorSurface, bufferScale);
    wl_surface_attach(s.cursorSurface, buffer, 0, 0);
    wl_surface_damage(s.cursorSurface, 0, 0, static_cast<int32_t>(image->width), static_cast<int32_t>(image->height));
    wl_surface_commit(s.cursorSurface);
    wl_pointer_set_cursor(s.pointer, serial, s.cursorSurface, static_cast<int32_t>(image->hotspot_x) / bufferScale,
                          static_cast<int32_t>(image->hotspot_y) / bufferScale);
}

// The pointer came onto one of our surfaces.
static void OnPointerEnter(void*, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    QsWaylandState& s = qsWayland;
    s.pointerFocus = QsWlFindWindow(surface);
    s.pointerSerial = serial;
    s.pointerX = wl_fixed_to_double(x);
    s.pointerY = wl_fixed_to_double(y);
    (void)pointer;
    // NOTE: surfaces that are not the driver's are libdecor's frames, which
    // set their own cursors.
    if (s.pointerFocus)
        ShowArrow(serial, s.pointerFocus);
    SendMotion(0);
}

void QsWlRefreshArrow(const QsWlWindow* w)
{
    if (qsWayland.pointer && qsWayland.pointerFocus == w)
        ShowArrow(qsWayland.pointerSerial, w);
}

// The pointer left our surface (never while a button is held on it).
static void OnPointerLeave(void*, wl_pointer*, uint32_t, wl_surface*)
{
    qsWayland.pointerFocus = nullptr;
    qsWayland.buttons = 0;
}

// NOTE: while a button is held, the compositor keeps sending motion to the
// surface it went down on, outside it too (negative coordinates included):
// this implicit grab is what SetCapture asks for.
static void OnPointerMotion(void*, wl_pointer*, uint32_t time, wl_fixed_t x, wl_fixed_t y)
{
    qsWayland.pointerX = wl_fixed_to_double(x);
    qsWayland.pointerY = wl_fixed_to_double(y);
    SendMotion(time);
}

// A button went down or up; the core numbers the left one 0.
static void OnPointerButton(void*, wl_pointer*, uint32_t, uint32_t time, uint32_t button, uint32_t state)
{
    QsWaylandState& s = qsWayland;
    bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    int number;
    WPARAM flag;
    switch (button) {
    case BTN_LEFT: number = 0, flag = MK_LBUTTON; break;
    case BTN_RIGHT: number = 1, flag = MK_RBUTTON; break;
    case BTN_MIDDLE: number = 2, flag = MK_MBUTTON; break;
    default: return;
    }
    WPARAM held = HeldKeys();  // before the event, as the core wants it
    if (press)
        s.buttons |= flag;
    else
        s.buttons &= ~flag;
    QsWlWindow* w = s.pointerFocus;
    if (!w || !w->owner)
        return;
    int x = static_cast<int>(std::floor(s.pointerX));
    int y = static_cast<int>(std::floor(s.pointerY));
    QsInputButton(w->owner, number, press, x, y, held, time, ScreenPoint(w, x, y));
}

// Wheel turns: the program has no use for them.
static void OnPointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

// Version 4 is bound: the frame and axis detail events (version 5) never
// come (the listener names only the earlier events, whatever the headers'
// version).
static const wl_pointer_listener kPointerListener = [] {
    wl_pointer_listener listener = {};
    listener.enter = OnPointerEnter;
    listener.leave = OnPointerLeave;
    listener.motion = OnPointerMotion;
    listener.button = OnPointerButton;
    listener.axis = OnPointerAxis;
    return listener;
}();

// NOTE: a touch screen drives the window as the page does: the first finger
// down is the left button, pressed where it touches and dragged where it
// moves; other fingers are ignored until it is lifted. Windows would make
// pointer messages of it the same way for a program that asks for no touch
// input. Touch points are logical pixels of the surface, as the pointer's.

// Hands the finger's press, move or release up as the left button's.
static void SendTouch(UINT kind)
{
    QsWaylandState& s = qsWayland;
    QsWlWindow* w = s.touchFocus;
    if (!w)
        return;
    if (!w->owner)
        return;
    const int x = static_cast<int>(std::floor(s.touchX));
    const int y = static_cast<int>(std::floor(s.touchY));
    // The keys held, and the button as it was before the event.
    const WPARAM held = HeldKeys() | (kind == WM_LBUTTONDOWN ? 0 : MK_LBUTTON);
    const POINT screen = ScreenPoint(w, x, y);
    if (kind == WM_MOUSEMOVE)
        QsInputMotion(w->owner, x, y, held, s.touchTime, screen);
    else
        QsInputButton(w->owner, 0, kind == WM_LBUTTONDOWN, x, y, held, s.touchTime, screen);
}

// A finger touched one of our surfaces: the left button goes down there,
// unless another finger already holds it.
static void OnTouchDown(void*, wl_touch*, uint32_t, uint32_t time, wl_surface* surface, int32_t id, wl_fixed_t x,
                        wl_fixed_t y)
{
    QsWaylandState& s = qsWayland;
    if (s.touchFocus)
        return;
    s.touchFocus = QsWlFindWindow(surface);
    s.touchId = id;
    s.touchX = wl_fixed_to_double(x);
    s.touchY = wl_fixed_to_double(y);
    s.touchTime = time;
    SendTouch(WM_LBUTTONDOWN);
}

// The finger was lifted: the left button comes up where it was.
static void OnTouchUp(void*, wl_touch*, uint32_t, uint32_t time, int32_t id)
{
    QsWaylandState& s = qsWayland;
    if (!s.touchFocus || id != s.touchId)
        return;
    s.touchTime = time;
    SendTouch(WM_LBUTTONUP);
    s.touchFocus = nullptr;
}

// The finger moved (outside the surface too, as a held button's pointer).
static void OnTouchMotion(void*, wl_touch*, uint32_t time, int32_t id, wl_fixed_t x, wl_fixed_t y)
{
    QsWaylandState& s = qsWayland;
    if (!s.touchFocus || id != s.touchId)
        return;
    s.touchX = wl_fixed_to_double(x);
    s.touchY = wl_fixed_to_double(y);
    s.touchTime = time;
    SendTouch(WM_MOUSEMOVE);
}

// The end of one batch of touch events: each was handed up as it came.
static void OnTouchFrame(void*, wl_touch*) {}

// The compositor took the touch sequence for itself (a gesture): the drag
// ends as if the finger were lifted where it last was, so that nothing is
// pressed anywhere else.
static void OnTouchCancel(void*, wl_touch*)
{
    QsWaylandState& s = qsWayland;
    if (!s.touchFocus)
        return;
    SendTouch(WM_LBUTTONUP);
    s.touchFocus = nullptr;
}

// Version 4 of the seat is bound: the shape and orientation events
// (version 6) never come.
static const wl_touch_listener kTouchListener = [] {
    wl_touch_listener listener = {};
    listener.down = OnTouchDown;
    listener.up = OnTouchUp;
    listener.motion = OnTouchMotion;
    listener.frame = OnTouchFrame;
    listener.cancel = OnTouchCancel;
    return listener;
}();

const wl_touch_listener* QsWlTouchListener(void)
{
    return &kTouchListener;
}

// Takes the seat's pointer, keyboard and touch screen as they come and go.
static void OnSeatCapabilities(void*, wl_seat* seat, uint32_t caps)
{
    QsWaylandState& s = qsWayland;
    bool pointer = caps & WL_SEAT_CAPABILITY_POINTER;
    bool keyboard = caps & WL_SEAT_CAPABILITY_KEYBOARD;
    if (pointer && !s.pointer) {
        s.pointer = wl_seat_get_pointer(seat);
        wl_pointer_add_listener(s.pointer, &kPointerListener, nullptr);
    } else if (!pointer && s.pointer) {
        wl_pointer_destroy(s.pointer);
        s.pointer = nullptr;
        s.pointerFocus = nullptr;
    }
    const bool touch = caps & WL_SEAT_CAPABILITY_TOUCH;
    if (touch && !s.touch) {
        s.touch = wl_seat_get_touch(seat);
        wl_touch_add_listener(s.touch, &kTouchListener, nullptr);
    } else if (!touch && s.touch) {
        wl_touch_destroy(s.touch);
        s.touch = nullptr;
        s.touchFocus = nullptr;
    }
    if (keyboard && !s.keyboard) {
        s.keyboard = wl_seat_get_keyboard(seat);
        wl_keyboard_add_listener(s.keyboard, &kKeyboardListener, nullptr);
    } else if (!keyboard && s.keyboard) {
        wl_keyboard_destroy(s.keyboard);
        s.keyboard = nullptr;
        s.keyboardFocus = nullptr;
    }
}

// Ignores the seat's name.
static void OnSeatName(void*, wl_seat*, const char*) {}

static const wl_seat_listener kSeatListener = {OnSeatCapabilities, OnSeatName};

void QsWlBindSeat(wl_registry* registry, uint32_t name, uint32_t version)
{
    // Version 4 for the keyboard's repeat rate; the pointer's frames and
    // axis sources (version 5) are not asked for.
    qsWayland.seat =
        static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min<uint32_t>(version, 4)));
    wl_seat_add_listener(qsWayland.seat, &kSeatListener, nullptr);
}

void QsWlReleaseSeat(void)
{
    QsWaylandState& s = qsWayland;
    if (s.pointer)
        wl_pointer_destroy(s.pointer);
    if (s.keyboard)
        wl_keyboard_destroy(s.keyboard);
    if (s.touch)
        wl_touch_destroy(s.touch);
    if (s.seat)
        wl_seat_destroy(s.seat);
    if (s.keyState)
        xkb_state_unref(s.keyState);
    if (s.keymap)
        xkb_keymap_unref(s.keymap);
    if (s.cursorSurface)
        wl_surface_destroy(s.cursorSurface);
    if (s.cursorTheme)
        wl_cursor_theme_destroy(s.cursorTheme);
    s.cursorSurface = nullptr;
    s.cursorTheme = nullptr;
    s.pointer = nullptr;
    s.keyboard = nullptr;
    s.touch = nullptr;
    s.touchFocus = nullptr;
    s.seat = nullptr;
    s.keyState = nullptr;
    s.keymap = nullptr;
}
