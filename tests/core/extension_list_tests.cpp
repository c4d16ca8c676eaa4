// The one search of an extension list (GL, GLX, EGL): whole names only.
#include <gtest/gtest.h>

#include "platform/extension_list.h"

namespace {

TEST(ExtensionListTest, FindsWholeNamesOnly)
{
    const char* list = "GLX_ARB_create_context GLX_EXT_swap_control_tear GLX_MESA_swap_control EGL_X";
    const struct {
        const char* name;
        bool found;
    } cases[] = {
        {"GLX_ARB_create_context", true},  // first
        {"GLX_MESA_swap_control", true},   // inside
        {"EGL_X", true},                   // last
        {"GLX_EXT_swap_control", false},   // only the start of another name
        {"swap_control", false},           // only the end of one
        {"GLX_ARB_create", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(QsExtensionListHas(list, c.name), c.found) << c.name;
    EXPECT_FALSE(QsExtensionListHas(nullptr, "EGL_X"));
    EXPECT_TRUE(QsExtensionListHas("GLX_EXT_swap_control_tear GLX_EXT_swap_control", "GLX_EXT_swap_control"));
}

}  // namespace
