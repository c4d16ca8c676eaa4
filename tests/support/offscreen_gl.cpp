// Offscreen OpenGL for tests on Mesa's surfaceless EGL platform.
#include "tests/support/offscreen_gl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>

#include <vector>

namespace {

struct OffscreenGl {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLSurface surface = EGL_NO_SURFACE;
    EGLContext context = EGL_NO_CONTEXT;
};

OffscreenGl offscreen;

// The first pbuffer config with exactly 8 bits of red, green and blue and a
// depth buffer. eglChooseConfig puts deeper colour first (10-10-10-2), where
// 0.1 reads back as 25 instead of 26, so the list is filtered by hand.
bool ChooseConfig(EGLDisplay display, EGLConfig* chosen)
{
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT,
        EGL_RED_SIZE, 8,
        EGL_GREEN_SIZE, 8,
        EGL_BLUE_SIZE, 8,
        EGL_DEPTH_SIZE, 16,
        EGL_NONE,
    };
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, nullptr, 0, &count) || count <= 0) {
        return false;
    }
    std::vector<EGLConfig> configs((size_t)count);
    if (!eglChooseConfig(display, attributes, configs.data(), count, &count)) {
        return false;
    }
    for (EGLint i = 0; i < count; ++i) {
        EGLint red = 0, green = 0, blue = 0;
        eglGetConfigAttrib(display, configs[(size_t)i], EGL_RED_SIZE, &red);
        eglGetConfigAttrib(display, configs[(size_t)i], EGL_GREEN_SIZE, &green);
        eglGetConfigAttrib(display, configs[(size_t)i], EGL_BLUE_SIZE, &blue);
        if (red == 8 && green == 8 && blue == 8) {
            *chosen = configs[(size_t)i];
            return true;
        }
    }
    return false;
}

}  // namespace

std::string OpenOffscreenGl(int width, int height)
{
    CloseOffscreenGl();

    auto getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (getPlatformDisplay == nullptr) {
        return "eglGetPlatformDisplayEXT is missing";
    }
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        return "no surfaceless EGL display";
    }
    offscreen.display = display;

    EGLConfig config;
    if (!ChooseConfig(display, &config)) {
        CloseOffscreenGl();
        return "no pbuffer config with 8 bits per channel";
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    offscreen.surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (offscreen.surface == EGL_NO_SURFACE) {
        CloseOffscreenGl();
        return "eglCreatePbufferSurface failed";
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        CloseOffscreenGl();
        return "desktop OpenGL is not available through EGL";
    }
    offscreen.context = eglCreateContext(display, config, EGL_NO_CONTEXT, nullptr);
    if (offscreen.context == EGL_NO_CONTEXT) {
        CloseOffscreenGl();
        return "eglCreateContext failed";
    }
    if (!eglMakeCurrent(display, offscreen.surface, offscreen.surface, offscreen.context)) {
        CloseOffscreenGl();
        return "eglMakeCurrent failed";
    }
    return "";
}

void CloseOffscreenGl(void)
{
    if (offscreen.display == EGL_NO_DISPLAY) {
        return;
    }
    eglMakeCurrent(offscreen.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (offscreen.context != EGL_NO_CONTEXT) {
        eglDestroyContext(offscreen.display, offscreen.context);
    }
    if (offscreen.surface != EGL_NO_SURFACE) {
        eglDestroySurface(offscreen.display, offscreen.surface);
    }
    eglTerminate(offscreen.display);
    offscreen = OffscreenGl();
}

Rgb8 ReadPixelRgb8(int x, int y)
{
    unsigned char pixel[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    return Rgb8{pixel[0], pixel[1], pixel[2]};
}
