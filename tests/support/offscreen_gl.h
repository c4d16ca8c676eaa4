// A real OpenGL context for tests, without any display: Mesa's surfaceless
// EGL platform with a pbuffer of exactly 8 bits per colour channel (so clear
// colours read back as they do in a window on an X server) and a depth buffer.
#ifndef QUELLSPAN_TESTS_SUPPORT_OFFSCREEN_GL_H
#define QUELLSPAN_TESTS_SUPPORT_OFFSCREEN_GL_H

#include <string>

#include <gtest/gtest.h>

// Creates a new compatibility context drawing into a width x height pbuffer
// and makes it current; the viewport starts at the pbuffer's size. Returns an
// empty string on success, otherwise what failed. Any earlier context made
// here is released first.
std::string OpenOffscreenGl(int width, int height);

// Releases the context and pbuffer made by OpenOffscreenGl.
void CloseOffscreenGl(void);

// The colour of one pixel of the current colour buffer, 8 bits per channel,
// y counted from the bottom row as OpenGL counts it.
struct Rgb8 {
    int r, g, b;
};
Rgb8 ReadPixelRgb8(int x, int y);

// Fixture: every test gets a fresh context of kSize x kSize pixels.
class OffscreenGlTest : public ::testing::Test {
protected:
    static constexpr int kSize = 486;

    void SetUp() override
    {
        const std::string error = OpenOffscreenGl(kSize, kSize);
        ASSERT_EQ(error, "") << "no offscreen OpenGL context";
    }

    void TearDown() override { CloseOffscreenGl(); }
};

#endif
