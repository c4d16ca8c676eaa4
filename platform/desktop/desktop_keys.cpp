// The desktop drivers' one key table and one scan-code table.
#include "platform/desktop/desktop_keys.h"

#include <linux/input-event-codes.h>
#include <xkbcommon/xkbcommon-keysyms.h>

namespace {

// A key symbol and the virtual key Windows gives the same key.
struct SymbolKey {
    uint32_t sym;
    WPARAM vk;
};

// Keys other than letters, digits and F1-F12, which follow from their
// symbols (see QsVirtualKeyOfSymbol).
const SymbolKey kSymbolKeys[] = {
    {XKB_KEY_BackSpace, VK_BACK},
    {XKB_KEY_Tab, VK_TAB},
    {XKB_KEY_Return, VK_RETURN},
    {XKB_KEY_KP_Enter, VK_RETURN},
    {XKB_KEY_Escape, VK_ESCAPE},
    {XKB_KEY_space, VK_SPACE},
    {XKB_KEY_Prior, VK_PRIOR},
    {XKB_KEY_Next, VK_NEXT},
    {XKB_KEY_End, VK_END},
    {XKB_KEY_Home, VK_HOME},
    {XKB_KEY_Left, VK_LEFT},
    {XKB_KEY_Up, VK_UP},
    {XKB_KEY_Right, VK_RIGHT},
    {XKB_KEY_Down, VK_DOWN},
    {XKB_KEY_Insert, VK_INSERT},
    {XKB_KEY_Delete, VK_DELETE},
    {XKB_KEY_Shift_L, VK_SHIFT},
    {XKB_KEY_Shift_R, VK_SHIFT},
    {XKB_KEY_Control_L, VK_CONTROL},
    {XKB_KEY_Control_R, VK_CONTROL},
    {XKB_KEY_Alt_L, VK_MENU},
    {XKB_KEY_Alt_R, VK_MENU},
    {XKB_KEY_Meta_L, VK_MENU},
    {XKB_KEY_Meta_R, VK_MENU},
    // NOTE: AltGr is Ctrl+Alt on Windows; its characters come as WM_CHAR.
    {XKB_KEY_ISO_Level3_Shift, VK_MENU},
    {XKB_KEY_Mode_switch, VK_MENU},
};

// A kernel key number and its set-1 scan code, for the keys outside the
// main block, where the two numberings part.
struct KernelScan {
    uint32_t key;
    unsigned scan;
};

const KernelScan kKernelScans[] = {
    {KEY_F11, 0x57},
    {KEY_F12, 0x58},
    {KEY_KPENTER, kQsScanExtended | 0x1C},
    {KEY_RIGHTCTRL, kQsScanExtended | 0x1D},
    {KEY_KPSLASH, kQsScanExtended | 0x35},
    {KEY_SYSRQ, kQsScanExtended | 0x37},
    {KEY_RIGHTALT, kQsScanExtended | 0x38},
    {KEY_HOME, kQsScanExtended | 0x47},
    {KEY_UP, kQsScanExtended | 0x48},
    {KEY_PAGEUP, kQsScanExtended | 0x49},
    {KEY_LEFT, kQsScanExtended | 0x4B},
    {KEY_RIGHT, kQsScanExtended | 0x4D},
    {KEY_END, kQsScanExtended | 0x4F},
    {KEY_DOWN, kQsScanExtended | 0x50},
    {KEY_PAGEDOWN, kQsScanExtended | 0x51},
    {KEY_INSERT, kQsScanExtended | 0x52},
    {KEY_DELETE, kQsScanExtended | 0x53},
    {KEY_LEFTMETA, kQsScanExtended | 0x5B},
    {KEY_RIGHTMETA, kQsScanExtended | 0x5C},
    {KEY_COMPOSE, kQsScanExtended | 0x5D},
};

}  // namespace

WPARAM QsVirtualKeyOfSymbol(uint32_t sym)
{
    if (sym >= XKB_KEY_a && sym <= XKB_KEY_z)
        return 'A' + (sym - XKB_KEY_a);
    if ((sym >= XKB_KEY_A && sym <= XKB_KEY_Z) || (sym >= XKB_KEY_0 && sym <= XKB_KEY_9))
        return sym;
    if (sym >= XKB_KEY_F1 && sym <= XKB_KEY_F12)
        return VK_F1 + (sym - XKB_KEY_F1);
    for (const SymbolKey& k : kSymbolKeys)
        if (k.sym == sym)
            return k.vk;
    return 0;
}

bool QsIsAltSymbol(uint32_t sym)
{
    return sym == XKB_KEY_Alt_L || sym == XKB_KEY_Alt_R || sym == XKB_KEY_Meta_L || sym == XKB_KEY_Meta_R;
}

unsigned QsScanCodeOfKernelKey(uint32_t key)
{
    // NOTE: the kernel numbers the main block (Esc to F10, the keypad, the
    // key left of Z) as set 1 does.
    if (key >= KEY_ESC && key <= KEY_KPDOT)
        return key;
    if (key == KEY_102ND)
        return 0x56;
    for (const KernelScan& k : kKernelScans)
        if (k.key == key)
            return k.scan;
    return 0;
}
