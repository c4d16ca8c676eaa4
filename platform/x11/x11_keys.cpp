// Keys: X key events go up to the core here, with virtual-key codes from one
// table, the modifiers Windows knows and the character the key types.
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

// True when a release is the first half of a held key's release/press pair
// (a server without detectable autorepeat): the press with the same key code
// and time stamp is already queued.
static bool ReleaseOfRepeat(const XKeyEvent& e)
{
    if (qsX11.detectableRepeat || XEventsQueued(e.display, QueuedAfterReading) == 0)
        return false;
    XEvent next;
    XPeekEvent(e.display, &next);
    return next.type == KeyPress && next.xkey.window == e.window && next.xkey.keycode == e.keycode &&
           next.xkey.time == e.time;
}

void QsX11OnKey(QsWindow* w, XKeyEvent& e)
{
    bool press = e.type == KeyPress;
    const unsigned code = e.keycode & 0xFF;
    if (!press && ReleaseOfRepeat(e))
        return;  // the key stays down: its press that follows is a repeat
    const bool repeated = press && qsX11.keysDown[code];
    qsX11.keysDown[code] = press;
    KeySym baseSym = XLookupKeysym(&e, 0);
    // The state is the one before this event: Alt's own press does not show it yet.
    int modifiers = 0;
    if ((e.state & qsX11.altMask) != 0 || (IsAltKey(baseSym) && press))
        modifiers |= kQsModAlt;
    if (e.state & ControlMask)
        modifiers |= kQsModControl;
    if (e.state & ShiftMask)
        modifiers |= kQsModShift;
    unsigned char character = 0;
    if (press) {
        // The character, looked up now with this event's own modifiers (X
        // knows no keyboard state at translation time).
        char text[8];
        KeySym sym = NoSymbol;
        if (XLookupString(&e, text, sizeof text, &sym, nullptr) == 1)
            character = static_cast<unsigned char>(text[0]);
    }
    // X key codes are 8..255; they stand in for the scan code.
    QsInputKey(w, press, repeated, VirtualKey(baseSym), code, modifiers, character, static_cast<DWORD>(e.time),
               QsX11ScreenPoint(e.x_root, e.y_root));
}
