#include "tools/common/offscreen_gl.h"

#include "platform/extension_list.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstring>
#include <vector>

namespace {

struct OffscreenRecord {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface surface = EGL_NO_SURFACE;
};

OffscreenRecord Offscreen;

EGLint ConfigValue(EGLDisplay display, EGLConfig config, EGLint attribute)
{
    EGLint value = 0;
    eglGetConfigAttrib(display, config, attribute, &value);
    return value;
}

// Picks a config with exactly 8 bits of red, green and blue and a 24-bit
// depth buffer, as a window on an ordinary 24-bit X screen gets. Both matter
// for equal pixels: eglChooseConfig puts deeper colour formats first (10 bits
// per channel, for instance), which round the clear colours differently, and
// its smallest depth buffer (16 bits) hides different stretches of the globe's
// lines behind the tubes than a 24-bit one.
bool ChooseConfig(EGLDisplay display, EGLConfig& chosen)
{
    const EGLint wanted[] = {
        EGL_SURFACE_TYPE,
        EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE,
        EGL_OPENGL_BIT,
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_DEPTH_SIZE,
        16,
        EGL_NONE,
    };
    EGLint count = 0;
    if (!eglChooseConfig(display, wanted, nullptr, 0, &count) || count <= 0) {
        return false;
    }
    std::vector<EGLConfig> configs(count);
    if (!eglChooseConfig(display, wanted, configs.data(), count, &count)) {
        return false;
    }
    // Score: exact 8-bit colour first, then depth closest to 24 (deeper
    // before shallower), then EGL's own order.
    int bestScore = -1;
    for (EGLint i = 0; i < count; i++) {
        if (ConfigValue(display, configs[i], EGL_RED_SIZE) != 8 ||
            ConfigValue(display, configs[i], EGL_GREEN_SIZE) != 8 ||
            ConfigValue(display, configs[i], EGL_BLUE_SIZE) != 8) {
            continue;
        }
        const EGLint depth = ConfigValue(display, configs[i], EGL_DEPTH_SIZE);
        const int score = depth == 24 ? 3 : depth > 24 ? 2 : 1;
        if (score > bestScore) {
            bestScore = score;
            chosen = configs[i];
        }
    }
    return bestScore > 0;
}

}  // namespace

bool CreateOffscreenContext(int width, int height, std::string& error)
{
    // NOTE: the surfaceless platform needs no X server, no GPU device node and
    // no window system at all; Mesa renders it with llvmpipe when nothing
    // better is there.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!QsExtensionListHas(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        error = "EGL has no surfaceless platform (Mesa's EGL is needed)";
        return false;
    }
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay == nullptr) {
        error = "EGL cannot open a platform display";
        return false;
    }
    Offscreen.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (Offscreen.display == EGL_NO_DISPLAY || !eglInitialize(Offscreen.display, nullptr, nullptr)) {
        Offscreen.display = EGL_NO_DISPLAY;
        error = "EGL cannot open the surfaceless display";
        return false;
    }

    EGLConfig config = nullptr;
    if (!ChooseConfig(Offscreen.display, config)) {
        error = "EGL offers no OpenGL pbuffer format with 8 bits per colour and a depth buffer";
        DestroyOffscreenContext();
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_API)) {
        error = "EGL does not support desktop OpenGL";
        DestroyOffscreenContext();
        return false;
    }
    Offscreen.context = eglCreateContext(Offscreen.display, config, EGL_NO_CONTEXT, nullptr);
    if (Offscreen.context == EGL_NO_CONTEXT) {
        error = "EGL cannot create an OpenGL context";
        DestroyOffscreenContext();
        return false;
    }
    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    Offscreen.surface = eglCreatePbufferSurface(Offscreen.display, config, surfaceAttributes);
    if (Offscreen.surface == EGL_NO_SURFACE) {
        error = "EGL cannot create a " + std::to_string(width) + " x " + std::to_string(height) + " pbuffer";
        DestroyOffscreenContext();
        return false;
    }
    if (!eglMakeCurrent(Offscreen.display, Offscreen.surface, Offscreen.surface, Offscreen.context)) {
        error = "EGL cannot make the OpenGL context current";
        DestroyOffscreenContext();
        return false;
    }
    return true;
}

void DestroyOffscreenContext(void)
{
    if (Offscreen.display == EGL_NO_DISPLAY) {
        return;
    }
    eglMakeCurrent(Offscreen.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (Offscreen.surface != EGL_NO_SURFACE) {
        eglDestroySurface(Offscreen.display, Offscreen.surface);
    }
    if (Offscreen.context != EGL_NO_CONTEXT) {
        eglDestroyContext(Offscreen.display, Offscreen.context);
    }
    eglTerminate(Offscreen.display);
    Offscreen = OffscreenRecord();
}
