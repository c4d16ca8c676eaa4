// Keys through xkbcommon give the core what the X11 driver gives it: virtual
// keys from the first level, characters from the current modifiers, Alt
// counted and AltGr not (it types characters), and a changed keymap taking
// effect at once. Real keymaps from xkeyboard-config, no compositor.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "platform/desktop/desktop_keys.h"
#include "platform/wayland/wayland_platform.h"

namespace {

// Compiles a layout's keymap and hands its text to the driver, as the
// compositor's wl_keyboard.keymap event does.
void LoadLayout(const char* layout)
{
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_rule_names names = {"evdev", "pc105", layout, "", ""};
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    ASSERT_NE(keymap, nullptr) << layout;
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    ASSERT_TRUE(QsWlLoadKeymap(text));
    free(text);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
}

// The modifier mask of the named XKB modifiers in the loaded keymap.
uint32_t Mask(const std::vector<const char*>& names)
{
    uint32_t mask = 0;
    for (const char* n : names)
        mask |= 1u << xkb_keymap_mod_get_index(qsWayland.keymap, n);
    return mask;
}

struct KeyCase {
    const char* what;
    const char* layout;
    std::vector<const char*> held;  // XKB modifiers in effect
    uint32_t key;                   // kernel key number
    bool press;
    WPARAM vk;
    int modifiers;  // QsModifiers handed up
    int character;  // 0 for none
};

const int kAlt = kQsModAlt, kCtrl = kQsModControl, kShift = kQsModShift;

const KeyCase kKeyCases[] = {
    {"f", "us", {}, KEY_F, true, 'F', 0, 'f'},
    {"F with Shift", "us", {"Shift"}, KEY_F, true, 'F', kShift, 'F'},
    {"f released", "us", {}, KEY_F, false, 'F', 0, 0},
    {"Esc", "us", {}, KEY_ESC, true, 0x1B, 0, 27},
    {"Enter", "us", {}, KEY_ENTER, true, 0x0D, 0, 13},
    {"digit", "us", {}, KEY_7, true, '7', 0, '7'},
    {"F10", "us", {}, KEY_F10, true, 0x79, 0, 0},
    {"Alt+f", "us", {"Mod1"}, KEY_F, true, 'F', kAlt, 'f'},
    {"Alt's own press counts", "us", {}, KEY_LEFTALT, true, 0x12, kAlt, 0},
    {"Alt's release", "us", {"Mod1"}, KEY_LEFTALT, false, 0x12, kAlt, 0},
    // Ctrl+f is the control character 6, as Windows and X give it.
    {"Ctrl+Alt+f", "us", {"Mod1", "Control"}, KEY_F, true, 'F', kAlt | kCtrl, 6},
    {"AltGr is not Alt", "de", {}, KEY_RIGHTALT, true, 0x12, 0, 0},
    {"AltGr+q types @ on German keys", "de", {"Mod5"}, KEY_Q, true, 'Q', 0, '@'},
    {"AltGr+7 types { on German keys", "de", {"Mod5"}, KEY_7, true, '7', 0, '{'},
    {"y and z trade places on German keys", "de", {}, KEY_Y, true, 'Z', 0, 'z'},
    {"French keys: the A key types a", "fr", {}, KEY_Q, true, 'A', 0, 'a'},
    {"Latin-1 character", "de", {}, KEY_SEMICOLON, true, 0, 0, 0xF6},  // ö
};

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesWhatTheCoreWants)
{
    const KeyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadLayout(c.layout));
    QsWlSetModifiers(Mask(c.held), 0, 0, 0);
    QsWlKey k = QsWlTranslateKey(c.key, c.press);
    EXPECT_EQ(k.vk, c.vk);
    EXPECT_EQ(k.modifiers, c.modifiers);
    EXPECT_EQ(k.character, c.character);
    EXPECT_EQ(k.scanCode, QsScanCodeOfKernelKey(c.key)) << "the scan code is set 1's";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// A keymap that arrives later replaces the first at once: the same key
// types another character.
// The scan codes Windows reports (a PC keyboard's set 1), from the kernel's
// key numbers, for X11 and Wayland alike: the main block as it is, the rest
// from the table, extended keys marked.
TEST(ScanCodes, AreSetOnesForKernelKeys)
{
    const struct {
        uint32_t key;
        unsigned scan;
    } cases[] = {
        {KEY_ESC, 0x01},
        {KEY_F, 0x21},
        {KEY_ENTER, 0x1C},
        {KEY_LEFTALT, 0x38},
        {KEY_F10, 0x44},
        {KEY_KPDOT, 0x53},
        {KEY_102ND, 0x56},
        {KEY_F11, 0x57},
        {KEY_F12, 0x58},
        {KEY_RIGHTALT, kQsScanExtended | 0x38},
        {KEY_RIGHTCTRL, kQsScanExtended | 0x1D},
        {KEY_KPENTER, kQsScanExtended | 0x1C},
        {KEY_UP, kQsScanExtended | 0x48},
        {KEY_DELETE, kQsScanExtended | 0x53},
        {KEY_LEFTMETA, kQsScanExtended | 0x5B},
        {KEY_MUTE, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QsScanCodeOfKernelKey(c.key), c.scan) << "kernel key " << c.key;
}

TEST(Keymap, ChangeTakesEffect)
{
    ASSERT_NO_FATAL_FAILURE(LoadLayout("us"));
    QsWlSetModifiers(0, 0, 0, 0);
    EXPECT_EQ(QsWlTranslateKey(KEY_Q, true).character, 'q');
    ASSERT_NO_FATAL_FAILURE(LoadLayout("fr"));
    EXPECT_EQ(QsWlTranslateKey(KEY_Q, true).character, 'a');
}

}  // namespace
