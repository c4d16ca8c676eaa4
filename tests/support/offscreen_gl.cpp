// Offscreen OpenGL for tests: the same Mesa EGL context the snapshot tool
// draws into (surfaceless platform, 8 bits per channel, 24-bit depth).
#include "tests/support/offscreen_gl.h"

#include <GL/gl.h>

#include "tools/common/offscreen_gl.h"

std::string OpenOffscreenGl(int width, int height)
{
    DestroyOffscreenContext();
    std::string error;
    if (!CreateOffscreenContext(width, height, error)) {
        return error.empty() ? "no offscreen OpenGL context" : error;
    }
    return "";
}

void CloseOffscreenGl(void)
{
    DestroyOffscreenContext();
}

Rgb8 ReadPixelRgb8(int x, int y)
{
    unsigned char pixel[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return Rgb8{pixel[0], pixel[1], pixel[2]};
}
