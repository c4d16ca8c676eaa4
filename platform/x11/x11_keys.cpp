// Keys: X key events become Windows key messages here, with virtual-key
// codes from one table and Alt turning them into system keys.
#include "platform/x11/x11_platform.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

// A key symbol and the virtual key Windows gives the same key.
struct KeyMapping {
    KeySym sym;
    WPARAM vk;
};

// Keys other than letters and digits, which are their own upper-case ASCII
// codes (see VirtualKey).
static const KeyMapping kKeyTable[] = {
    {XK_BackSpace, VK_BACK},
    {XK_Tab, VK_TAB},
    {XK_Return, VK_RETURN},
    {XK_KP_Enter, VK_RETURN},
    {XK_Escape, VK_ESCAPE},
    {XK_space, VK_SPACE},
    {XK_Prior, VK_PRIOR},
    {XK_Next, VK_NEXT},
    {XK_End, VK_END},
    {XK_Home, VK_HOME},
    {XK_Left, VK_LEFT},
    {XK_Up, VK_UP},
    {XK_Right, VK_RIGHT},
    {XK_Down, VK_DOWN},
    {XK_Insert, VK_INSERT},
    {XK_Delete, VK_DELETE},
    {XK_F1, VK_F1},
    {XK_F2, VK_F2},
    {XK_F3, VK_F3},
    {XK_F4, VK_F4},
    {XK_F5, VK_F5},
    {XK_F6, VK_F6},
    {XK_F7, VK_F7},
    {XK_F8, VK_F8},
    {XK_F9, VK_F9},
    {XK_F10, VK_F10},
    {XK_F11, VK_F11},
    {XK_F12, VK_F12},
    {XK_Shift_L, VK_SHIFT},
    {XK_Shift_R, VK_SHIFT},
    {XK_Control_L, VK_CONTROL},
    {XK_Control_R, VK_CONTROL},
    {XK_Alt_L, VK_MENU},
    {XK_Alt_R, VK_MENU},
    {XK_Meta_L, VK_MENU},
    {XK_Meta_R, VK_MENU},
    // NOTE: AltGr is Ctrl+Alt on Windows; its characters come as WM_CHAR.
    {XK_ISO_Level3_Shift, VK_MENU},
    {XK_Mode_switch, VK_MENU},
};

// Maps a key symbol (of the key's first level) to the Windows virtual key.
static WPARAM VirtualKey(KeySym sym)
{
    if (sym >= XK_a && sym <= XK_z)
        return 'A' + (sym - XK_a);
    if ((sym >= XK_A && sym <= XK_Z) || (sym >= XK_0 && sym <= XK_9))
        return sym;
    for (const KeyMapping& m : kKeyTable)
        if (m.sym == sym)
            return m.vk;
    return 0;
}

// True for the keys that are Alt itself (not AltGr).
static bool IsAltKey(KeySym sym)
{
    return sym == XK_Alt_L || sym == XK_Alt_R || sym == XK_Meta_L || sym == XK_Meta_R;
}

void QsX11LoadModifiers(void)
{
    // NOTE: which modifier bit Alt sets is the keyboard mapping's choice
    // (Mod1 almost everywhere). A bit that also carries AltGr does not count:
    // AltGr types characters.
    Display* dpy = qsX11.display;
    XModifierKeymap* map = XGetModifierMapping(dpy);
    unsigned int alt = 0, altGr = 0;
    for (int modifier = 0; map && modifier < 8; ++modifier) {
        for (int k = 0; k < map->max_keypermod; ++k) {
            KeyCode code = map->modifiermap[modifier * map->max_keypermod + k];
            if (!code)
                continue;
            KeySym sym = XkbKeycodeToKeysym(dpy, code, 0, 0);
            if (IsAltKey(sym))
                alt |= 1u << modifier;
            if (sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch)
                altGr |= 1u << modifier;
        }
    }
    if (map)
        XFreeModifiermap(map);
    qsX11.altMask = alt & ~altGr;
}

void QsX11PostKey(QsWindow* w, XKeyEvent& e)
{
    bool press = e.type == KeyPress;
    KeySym baseSym = XLookupKeysym(&e, 0);
    WPARAM vk = VirtualKey(baseSym);
    bool altKey = IsAltKey(baseSym);
    // The state is the one before this event: Alt's own press does not show it yet.
    bool altDown = (e.state & qsX11.altMask) != 0 || (altKey && press);
    bool controlDown = (e.state & ControlMask) != 0;

    // Windows makes system keys of everything typed while Alt (without Ctrl)
    // is held, and of F10.
    bool system = (altDown && !controlDown) || vk == VK_F10;
    UINT message = press ? (system ? WM_SYSKEYDOWN : WM_KEYDOWN) : (system ? WM_SYSKEYUP : WM_KEYUP);
    if (altKey) {
        // Alt released after another key is a plain key-up: only Alt pressed
        // and released alone is a system key-up.
        if (press)
            qsX11.altAlone = true;
        else if (!qsX11.altAlone || controlDown)
            message = WM_KEYUP;
    } else if (press) {
        qsX11.altAlone = false;
    }

    LPARAM lParam = kKeyRepeatCount | (static_cast<LPARAM>(e.keycode & 0xFF) << kKeyScanCodeShift);
    if (altDown && !controlDown)
        lParam |= kKeyContextCode;
    if (press) {
        // The character, looked up now with this event's own modifiers, so
        // that a quick F then f still translate as F and f (X knows no
        // keyboard state at translation time). X key codes are 8..255.
        char text[8];
        KeySym sym = NoSymbol;
        int length = XLookupString(&e, text, sizeof text, &sym, nullptr);
        LPARAM character = length == 1 ? static_cast<unsigned char>(text[0]) : 0;
        lParam |= character << kKeyCharShift;
    } else {
        lParam |= kKeyPreviousState | kKeyTransitionState;
    }
    QsX11PostInput(w, message, vk, lParam, e.time, e.x_root, e.y_root);
}
