/* Preloaded into quellspan-snapshot: an EGL whose pbuffers cannot be made, as
 * when the driver has no memory left for one or no pbuffer of the size. Every
 * other EGL call is the real one. */
#include <EGL/egl.h>

EGLSurface eglCreatePbufferSurface(EGLDisplay display, EGLConfig config, const EGLint* attributes)
{
    (void)display;
    (void)config;
    (void)attributes;
    return EGL_NO_SURFACE;
}
