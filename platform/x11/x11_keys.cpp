// Keys: X key events go up to the core here, with virtual-key codes and scan
// codes from the desktop drivers' tables (platform/desktop/desktop_keys.h), the
// modifiers Windows knows and the character the key types.
#include "platform/x11/x11_platform.h"
#include "platform/desktop/desktop_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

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
            if (QsIsAltSymbol(static_cast<uint32_t>(sym)))
                alt |= 1u << modifier;
            if (sym == XK_ISO_Level3_Shift || sym == XK_Mode_switch)
                altGr |= 1u << modifier;
        }
    }
    if (map)
        XFreeModifiermap(map);
    qsX11.altMask = alt & ~altGr;
}

void QsX11SetKeysDown(const char keys[32])
{
    qsX11.keysDown.reset();
    for (unsigned code = 8; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8)))
            qsX11.keysDown[code] = true;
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
    if ((e.state & qsX11.altMask) != 0 || (QsIsAltSymbol(static_cast<uint32_t>(baseSym)) && press))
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
    // NOTE: X key codes are the kernel's key numbers plus 8 (the evdev key
    // codes every X server since 2010 uses, Xvfb and Xwayland included).
    const unsigned scanCode = code >= 8 ? QsScanCodeOfKernelKey(code - 8) : 0;
    QsInputKey(w, press, repeated, QsVirtualKeyOfSymbol(static_cast<uint32_t>(baseSym)), scanCode, modifiers, character,
               static_cast<DWORD>(e.time), QsX11ScreenPoint(e.x_root, e.y_root));
}
