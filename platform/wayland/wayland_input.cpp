// Input: the seat's pointer and keyboard. Keys become Windows key messages
// through xkbcommon with the X11 driver's rules (Alt gives system keys, AltGr
// characters); pointer events become mouse messages in logical pixels.
#include "platform/wayland/wayland_platform.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstring>

// Virtual keys beyond the three the program names.
enum : WPARAM {
    kVkBack = 0x08,
    kVkTab = 0x09,
    kVkShift = 0x10,
    kVkControl = 0x11,
    kVkMenu = 0x12,
    kVkPrior = 0x21,
    kVkNext = 0x22,
    kVkEnd = 0x23,
    kVkHome = 0x24,
    kVkLeft = 0x25,
    kVkUp = 0x26,
    kVkRight = 0x27,
    kVkDown = 0x28,
    kVkInsert = 0x2D,
    kVkDelete = 0x2E,
    kVkF1 = 0x70,
    kVkF10 = 0x79,
};

// A key symbol and the virtual key Windows gives the same key.
struct KeyMapping {
    xkb_keysym_t sym;
    WPARAM vk;
};

// Keys other than letters, digits and F1-F12, which follow from their symbols
// (see VirtualKey).
static const KeyMapping kKeyTable[] = {
    {XKB_KEY_BackSpace, kVkBack},
    {XKB_KEY_Tab, kVkTab},
    {XKB_KEY_Return, VK_RETURN},
    {XKB_KEY_KP_Enter, VK_RETURN},
    {XKB_KEY_Escape, VK_ESCAPE},
    {XKB_KEY_space, VK_SPACE},
    {XKB_KEY_Prior, kVkPrior},
    {XKB_KEY_Next, kVkNext},
    {XKB_KEY_End, kVkEnd},
    {XKB_KEY_Home, kVkHome},
    {XKB_KEY_Left, kVkLeft},
    {XKB_KEY_Up, kVkUp},
    {XKB_KEY_Right, kVkRight},
    {XKB_KEY_Down, kVkDown},
    {XKB_KEY_Insert, kVkInsert},
    {XKB_KEY_Delete, kVkDelete},
    {XKB_KEY_Shift_L, kVkShift},
    {XKB_KEY_Shift_R, kVkShift},
    {XKB_KEY_Control_L, kVkControl},
    {XKB_KEY_Control_R, kVkControl},
    {XKB_KEY_Alt_L, kVkMenu},
    {XKB_KEY_Alt_R, kVkMenu},
    {XKB_KEY_Meta_L, kVkMenu},
    {XKB_KEY_Meta_R, kVkMenu},
    // NOTE: AltGr is Ctrl+Alt on Windows; its characters come as WM_CHAR.
    {XKB_KEY_ISO_Level3_Shift, kVkMenu},
    {XKB_KEY_Mode_switch, kVkMenu},
};

// Maps a key symbol (of the key's first level) to the Windows virtual key.
static WPARAM VirtualKey(xkb_keysym_t sym)
{
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return 'A' + (sym - XKB_KEY_a);
    if ((sym >= XKB_KEY_A && sym <= XKB_KEY_Z) || (sym >= XKB_KEY_0 && sym <= XKB_KEY_9))
        return sym;
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12)
        return kVkF1 + (sym - XKB_KEY_F1);
    for (const KeyMapping& m : kKeyTable)
        if (m.sym == sym)
            return m.vk;
    return 0;
}

// True for the keys that are Alt itself (not AltGr).
static bool IsAltKey(xkb_keysym_t sym)
{
    return sym == XKB_KEY_Alt_L || sym == XKB_KEY_Alt_R || sym == XKB_KEY_Meta_L || sym == XKB_KEY_Meta_R;
}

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

UINT QsWlTranslateKey(uint32_t key, bool press, WPARAM* wParam, LPARAM* lParam)
{
    QsWaylandState& s = qsWayland;
    if (!s.keyState)
        return 0;
    // Wayland's key numbers are the kernel's; XKB's key codes start at 8.
    xkb_keycode_t code = key + 8;
    xkb_keysym_t baseSym = BaseSymbol(code);
    WPARAM vk = VirtualKey(baseSym);
    bool altKey = IsAltKey(baseSym);
    // NOTE: XKB names Alt's modifier "Mod1"; AltGr sets another one (Mod5 or a
    // level), so it types characters rather than making system keys. The
    // state is the one before this event: Alt's own press does not show yet.
    bool altDown = ModifierActive(XKB_MOD_NAME_ALT) || (altKey && press);
    bool controlDown = ModifierActive(XKB_MOD_NAME_CTRL);

    // Windows makes system keys of everything typed while Alt (without Ctrl)
    // is held, and of F10.
    bool system = (altDown && !controlDown) || vk == kVkF10;
    UINT message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    if (altKey) {
        // Alt released after another key is a plain key-up: only Alt pressed
        // and released alone is a system key-up.
        if (press)
            s.altAlone = true;
        else if (!s.altAlone || controlDown)
            message = WM_KEYUP;
    } else if (press) {
        s.altAlone = false;
    }

    LPARAM l = kWlKeyRepeatCount | (static_cast<LPARAM>(code & 0xFF) << kWlKeyScanCodeShift);
    if (altDown && !controlDown)
        l |= kWlKeyContextCode;
    if (press) {
        // The character under the current modifiers: one byte of ASCII or
        // Latin-1 rides along, as the X11 driver gives it.
        uint32_t cp = xkb_state_key_get_utf32(s.keyState, code);
        if (cp > 0 && cp < 0x100)
            l |= static_cast<LPARAM>(cp) << kWlKeyCharShift;
    } else {
        l |= kWlKeyPreviousState | kWlKeyTransitionState;
    }
    if (vk == 0 && !(l >> kWlKeyCharShift))
        return 0;
    *wParam = vk;
    *lParam = l;
    return message;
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
static void OnKeyboardEnter(void*, wl_keyboard*, uint32_t serial, wl_surface* surface, wl_array*)
{
    qsWayland.keyboardFocus = QsWlFindWindow(surface);
    qsWayland.lastSerial = serial;
    qsWayland.altAlone = false;
}

// The keyboard focus left.
static void OnKeyboardLeave(void*, wl_keyboard*, uint32_t, wl_surface*)
{
    qsWayland.keyboardFocus = nullptr;
}

// A key went down or up in the focused window.
static void OnKey(void*, wl_keyboard*, uint32_t serial, uint32_t, uint32_t key, uint32_t state)
{
    QsWaylandState& s = qsWayland;
    s.lastSerial = serial;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    UINT message = QsWlTranslateKey(key, state == WL_KEYBOARD_KEY_STATE_PRESSED, &wParam, &lParam);
    if (message && s.keyboardFocus && s.sink)
        s.sink(s.keyboardFocus->owner, message, wParam, lParam);
}

// The modifiers changed.
static void OnModifiers(void*, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched, uint32_t locked,
                        uint32_t group)
{
    QsWlSetModifiers(depressed, latched, locked, group);
}

// NOTE: the compositor leaves key repeat to the client; the program needs none.
static void OnRepeatInfo(void*, wl_keyboard*, int32_t, int32_t) {}

static const wl_keyboard_listener kKeyboardListener = {OnKeymap, OnKeyboardEnter, OnKeyboardLeave,
                                                       OnKey,    OnModifiers,     OnRepeatInfo};

// The MK_ flags of a mouse message: the buttons held and Shift and Ctrl.
static WPARAM MouseFlags(void)
{
    WPARAM flags = qsWayland.buttons;
    if (qsWayland.keyState && ModifierActive(XKB_MOD_NAME_SHIFT))
        flags |= MK_SHIFT;
    if (qsWayland.keyState && ModifierActive(XKB_MOD_NAME_CTRL))
        flags |= MK_CONTROL;
    return flags;
}

// Sends a mouse message at the pointer's place to the window under it (or
// holding the implicit grab).
static void SendMouse(UINT message)
{
    QsWaylandState& s = qsWayland;
    if (!s.pointerFocus || !s.sink)
        return;
    int x = static_cast<int>(std::floor(s.pointerX));
    int y = static_cast<int>(std::floor(s.pointerY));
    s.sink(s.pointerFocus->owner, message, MouseFlags(), MAKELPARAM(x, y));
}

// The pointer came onto one of our surfaces.
static void OnPointerEnter(void*, wl_pointer* pointer, uint32_t serial, wl_surface* surface, wl_fixed_t x, wl_fixed_t y)
{
    QsWaylandState& s = qsWayland;
    s.pointerFocus = QsWlFindWindow(surface);
    s.pointerX = wl_fixed_to_double(x);
    s.pointerY = wl_fixed_to_double(y);
    // The arrow: the compositor's default cursor for this surface.
    wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
    SendMouse(WM_MOUSEMOVE);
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
static void OnPointerMotion(void*, wl_pointer*, uint32_t, wl_fixed_t x, wl_fixed_t y)
{
    qsWayland.pointerX = wl_fixed_to_double(x);
    qsWayland.pointerY = wl_fixed_to_double(y);
    SendMouse(WM_MOUSEMOVE);
}

// A button went down or up.
static void OnPointerButton(void*, wl_pointer*, uint32_t serial, uint32_t, uint32_t button, uint32_t state)
{
    QsWaylandState& s = qsWayland;
    s.lastSerial = serial;
    bool press = state == WL_POINTER_BUTTON_STATE_PRESSED;
    WPARAM flag;
    UINT down, up;
    switch (button) {
    case BTN_LEFT: flag = MK_LBUTTON, down = WM_LBUTTONDOWN, up = WM_LBUTTONUP; break;
    case BTN_RIGHT: flag = MK_RBUTTON, down = WM_RBUTTONDOWN, up = WM_RBUTTONUP; break;
    case BTN_MIDDLE: flag = MK_MBUTTON, down = WM_MBUTTONDOWN, up = WM_MBUTTONUP; break;
    default: return;
    }
    if (press)
        s.buttons |= flag;
    else
        s.buttons &= ~flag;
    SendMouse(press ? down : up);
}

// Wheel turns: the program has no use for them.
static void OnPointerAxis(void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {}

// Version 1 is bound: the frame and axis detail events never come.
static const wl_pointer_listener kPointerListener = {OnPointerEnter, OnPointerLeave, OnPointerMotion, OnPointerButton,
                                                     OnPointerAxis,  nullptr,        nullptr,         nullptr,
                                                     nullptr,        nullptr};

// Takes the seat's pointer and keyboard as they come and go.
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
    // Version 1 events only on the pointer (no frames, no axis sources).
    (void)version;
    qsWayland.seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    wl_seat_add_listener(qsWayland.seat, &kSeatListener, nullptr);
}

void QsWlReleaseSeat(void)
{
    QsWaylandState& s = qsWayland;
    if (s.pointer)
        wl_pointer_destroy(s.pointer);
    if (s.keyboard)
        wl_keyboard_destroy(s.keyboard);
    if (s.seat)
        wl_seat_destroy(s.seat);
    if (s.keyState)
        xkb_state_unref(s.keyState);
    if (s.keymap)
        xkb_keymap_unref(s.keymap);
    s.pointer = nullptr;
    s.keyboard = nullptr;
    s.seat = nullptr;
    s.keyState = nullptr;
    s.keymap = nullptr;
}
