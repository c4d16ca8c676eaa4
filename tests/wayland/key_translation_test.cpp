// Keys through xkbcommon become the same Windows key messages as on X11:
// virtual keys from the first level, characters from the current modifiers,
// Alt making system keys and AltGr typing characters, and a changed keymap
// taking effect at once. Real keymaps from xkeyboard-config, no compositor.
#include <gtest/gtest.h>

#include <linux/input-event-codes.h>

#include <string>
#include <vector>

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
    qsWayland.altAlone = false;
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
    std::vector<const char*> held;  // modifiers in effect
    uint32_t key;                   // kernel key number
    bool press;
    UINT message;
    WPARAM vk;
    int character;  // 0 for none
    bool context;   // the Alt bit of lParam
};

const UINT kSysKeyDown = 0x0104, kSysKeyUp = 0x0105, kKeyDown = 0x0100, kKeyUp = 0x0101;

const KeyCase kKeyCases[] = {
    {"f", "us", {}, KEY_F, true, kKeyDown, 'F', 'f', false},
    {"F with Shift", "us", {"Shift"}, KEY_F, true, kKeyDown, 'F', 'F', false},
    {"f released", "us", {}, KEY_F, false, kKeyUp, 'F', 0, false},
    {"Esc", "us", {}, KEY_ESC, true, kKeyDown, 0x1B, 27, false},
    {"Enter", "us", {}, KEY_ENTER, true, kKeyDown, 0x0D, 13, false},
    {"digit", "us", {}, KEY_7, true, kKeyDown, '7', '7', false},
    {"Alt+f is a system key", "us", {"Mod1"}, KEY_F, true, kSysKeyDown, 'F', 'f', true},
    {"Alt+f released", "us", {"Mod1"}, KEY_F, false, kSysKeyUp, 'F', 0, true},
    // Ctrl+f is the control character 6, as Windows and X give it.
    {"Ctrl+Alt+f is not", "us", {"Mod1", "Control"}, KEY_F, true, kKeyDown, 'F', 6, false},
    {"F10 is a system key", "us", {}, KEY_F10, true, kSysKeyDown, 0x79, 0, false},
    {"AltGr+q types @ on German keys", "de", {"Mod5"}, KEY_Q, true, kKeyDown, 'Q', '@', false},
    {"AltGr+7 types { on German keys", "de", {"Mod5"}, KEY_7, true, kKeyDown, '7', '{', false},
    {"y and z trade places on German keys", "de", {}, KEY_Y, true, kKeyDown, 'Z', 'z', false},
    {"French keys: the A key types a", "fr", {}, KEY_Q, true, kKeyDown, 'A', 'a', false},
    {"Latin-1 character", "de", {}, KEY_SEMICOLON, true, kKeyDown, 0, 0xF6, false},  // ö
};

class KeyTranslation : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyTranslation, GivesTheWindowsMessage)
{
    const KeyCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(LoadLayout(c.layout));
    QsWlSetModifiers(Mask(c.held), 0, 0, 0);
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    UINT message = QsWlTranslateKey(c.key, c.press, &wParam, &lParam);
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(wParam, c.vk);
    EXPECT_EQ((lParam >> 32) & 0xFF, c.character);
    EXPECT_EQ((lParam & (LPARAM(1) << 29)) != 0, c.context);
    EXPECT_EQ((lParam >> 16) & 0xFF, LPARAM(c.key + 8)) << "the scan code field holds the XKB key code";
    EXPECT_EQ((lParam & (LPARAM(1) << 31)) != 0, !c.press) << "transition state";
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyTranslation, ::testing::ValuesIn(kKeyCases),
                         [](const ::testing::TestParamInfo<KeyCase>& info) {
                             std::string name;
                             for (const char* p = info.param.what; *p; ++p)
                                 if (isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

// Alt pressed and released alone is a system key-up (it opens the window
// menu on Windows); released after another key it is a plain key-up.
TEST(AltKey, AloneOrAfterAnotherKey)
{
    ASSERT_NO_FATAL_FAILURE(LoadLayout("us"));
    WPARAM wParam;
    LPARAM lParam;
    QsWlSetModifiers(0, 0, 0, 0);
    EXPECT_EQ(QsWlTranslateKey(KEY_LEFTALT, true, &wParam, &lParam), kSysKeyDown);
    EXPECT_EQ(wParam, WPARAM(0x12));
    QsWlSetModifiers(Mask({"Mod1"}), 0, 0, 0);
    EXPECT_EQ(QsWlTranslateKey(KEY_LEFTALT, false, &wParam, &lParam), kSysKeyUp);

    QsWlSetModifiers(0, 0, 0, 0);
    QsWlTranslateKey(KEY_LEFTALT, true, &wParam, &lParam);
    QsWlSetModifiers(Mask({"Mod1"}), 0, 0, 0);
    EXPECT_EQ(QsWlTranslateKey(KEY_F, true, &wParam, &lParam), kSysKeyDown);
    EXPECT_EQ(QsWlTranslateKey(KEY_F, false, &wParam, &lParam), kSysKeyUp);
    EXPECT_EQ(QsWlTranslateKey(KEY_LEFTALT, false, &wParam, &lParam), kKeyUp);
}

}  // namespace
