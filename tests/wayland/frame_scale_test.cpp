// The buffer scale a GL window's frame goes out with while the frame's size
// is not certain: the largest scale, up to the window's, that divides every
// size the frame may have, as the compositor requires of a buffer and its
// scale. No compositor needed.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "platform/wayland/wayland_platform.h"

namespace {

struct ScaleCase {
    const char* what;
    int scale;  // the window's
    std::vector<std::pair<int, int>> sizes;
    int expected;
};

const ScaleCase kScaleCases[] = {
    {"one size at the window's scale", 3, {{1455, 1455}}, 3},
    {"scale 1 stays 1", 1, {{485, 485}}, 1},
    {"the old size does not take the new scale", 2, {{1455, 1455}, {970, 970}}, 1},
    {"a lower scale divides both", 3, {{966, 966}, {644, 644}}, 2},
    {"lowered for a later size, every earlier one checked again", 3, {{483, 483}, {322, 322}, {480, 480}}, 1},
    {"the same sizes in another order", 3, {{322, 322}, {480, 480}, {483, 483}}, 1},
    {"both sides count", 2, {{972, 971}}, 1},
    {"the largest that divides, not the first one below", 4, {{1944, 1944}, {1458, 1458}}, 3},
};

TEST(FrameScaleTest, LargestScaleThatDividesEverySize)
{
    for (const ScaleCase& c : kScaleCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(QsWlScaleDividing(c.scale, c.sizes), c.expected);
    }
}

}  // namespace
