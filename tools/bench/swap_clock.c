// Preloaded into the viewer (LD_PRELOAD) to time its frames from outside
// without changing what it does: glXSwapBuffers (the X11 driver's swap) and
// eglSwapBuffers (the Wayland driver's) are passed straight through, with a
// CLOCK_MONOTONIC stamp on either side written into the shared frame clock.
// A few calls that may cost a round trip to the X server are passed through
// and counted. Nothing else is touched.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <EGL/egl.h>
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>

#include "tools/bench/frame_clock.h"

// May be NULL: the helpers below then record nothing, and the intercepted calls still go through.
static struct QsFrameClock* frameClock;

// Runs when the library is loaded, before the program's main, so the calls made from main on find
// the clock already opened.
__attribute__((constructor)) static void OpenFrameClock(void)
{
    frameClock = QsOpenFrameClock();
}

// The atomic add loses no count when several threads call at once. Relaxed order is enough because
// no other data is published through the counter.
static void Count(enum QsCountedCall call)
{
    if (frameClock != NULL) {
        __atomic_fetch_add(&frameClock->calls[call], 1, __ATOMIC_RELAXED);
    }
}

// RTLD_NEXT searches the libraries after this one, so it finds the real function; a plain call by
// name would come back to the wrapper and recurse. Each wrapper keeps the result in a static and
// looks it up only once.
static void* Next(const char* name)
{
    return dlsym(RTLD_NEXT, name);
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    static void (*real)(Display*, GLXDrawable);
    if (real == NULL) {
        real = (void (*)(Display*, GLXDrawable))Next("glXSwapBuffers");
    }
    // Taken after the lookup, so the cost of dlsym in the first swap stays out of the measured
    // time.
    uint64_t before = QsClockNow();
    real(display, drawable);
    QsStampSwap(frameClock, before, QsClockNow());
}

// Writes the surface's size into the clock if the benchmark asked for it.
static void AnswerSizeRequest(EGLDisplay display, EGLSurface surface)
{
    static EGLBoolean (*query)(EGLDisplay, EGLSurface, EGLint, EGLint*);
    // Without a request this costs one atomic load per swap, and no EGL query is made.
    if (frameClock == NULL || __atomic_load_n(&frameClock->sizeWanted, __ATOMIC_ACQUIRE) == 0) {
        return;
    }
    if (query == NULL) {
        query = (EGLBoolean(*)(EGLDisplay, EGLSurface, EGLint, EGLint*))Next("eglQuerySurface");
    }
    EGLint width = 0, height = 0;
    if (query != NULL) {
        query(display, surface, EGL_WIDTH, &width);
        query(display, surface, EGL_HEIGHT, &height);
    }
    // Both sizes are written before the release store clears the flag, so a reader that sees 0
    // with an acquire load also sees the sizes. If eglQuerySurface was not found the answer is 0 x
    // 0, and the request still ends.
    frameClock->surfaceSize[0] = (uint64_t)width;
    frameClock->surfaceSize[1] = (uint64_t)height;
    __atomic_store_n(&frameClock->sizeWanted, 0, __ATOMIC_RELEASE);
}

// The Wayland driver's swap, stamped as glXSwapBuffers is; EGL swaps are
// counted apart, so the benchmark can tell which driver drew.
EGLBoolean eglSwapBuffers(EGLDisplay display, EGLSurface surface)
{
    static EGLBoolean (*real)(EGLDisplay, EGLSurface);
    if (real == NULL) {
        real = (EGLBoolean(*)(EGLDisplay, EGLSurface))Next("eglSwapBuffers");
    }
    uint64_t before = QsClockNow();
    EGLBoolean result = real(display, surface);
    // Saved before the counter is updated, so that work is not timed as part of the swap.
    uint64_t after = QsClockNow();
    if (frameClock != NULL) {
        __atomic_fetch_add(&frameClock->eglFrames, 1, __ATOMIC_RELAXED);
    }
    QsStampSwap(frameClock, before, after);
    // Outside the stamps, and only when asked.
    AnswerSizeRequest(display, surface);
    return result;
}

// Keeps only the first call of each kind; an end stamp of 0 means not yet marked. Calls at
// 100..140 and then 200..230 leave 100 and 140. The end is stored last, with release order, so
// whoever sees it set with an acquire load also finds the matching start.
static void Mark(enum QsStartMark mark, uint64_t before, uint64_t after)
{
    if (frameClock != NULL && frameClock->marks[mark][1] == 0) {
        frameClock->marks[mark][0] = before;
        __atomic_store_n(&frameClock->marks[mark][1], after, __ATOMIC_RELEASE);
    }
}

GLXFBConfig* glXGetFBConfigs(Display* display, int screen, int* count)
{
    static GLXFBConfig* (*real)(Display*, int, int*);
    if (real == NULL) {
        real = (GLXFBConfig * (*)(Display*, int, int*)) Next("glXGetFBConfigs");
    }
    uint64_t before = QsClockNow();
    GLXFBConfig* result = real(display, screen, count);
    Mark(kMarkGetFBConfigs, before, QsClockNow());
    return result;
}

GLXContext glXCreateNewContext(Display* display, GLXFBConfig config, int renderType, GLXContext share, Bool direct)
{
    static GLXContext (*real)(Display*, GLXFBConfig, int, GLXContext, Bool);
    if (real == NULL) {
        real = (GLXContext(*)(Display*, GLXFBConfig, int, GLXContext, Bool))Next("glXCreateNewContext");
    }
    uint64_t before = QsClockNow();
    // The mark is set whatever the call returns, so it shows when the attempt ended, not that it
    // succeeded.
    GLXContext result = real(display, config, renderType, share, direct);
    Mark(kMarkCreateContext, before, QsClockNow());
    return result;
}

Bool glXMakeCurrent(Display* display, GLXDrawable drawable, GLXContext context)
{
    static Bool (*real)(Display*, GLXDrawable, GLXContext);
    if (real == NULL) {
        real = (Bool(*)(Display*, GLXDrawable, GLXContext))Next("glXMakeCurrent");
    }
    uint64_t before = QsClockNow();
    Bool result = real(display, drawable, context);
    // A null context releases the current one. Marking that would use up the single slot, and the
    // first real binding could no longer be recorded.
    if (context != NULL) {
        Mark(kMarkMakeCurrent, before, QsClockNow());
    }
    return result;
}

// params is the parenthesised parameter list, used both for the definition and for the pointer
// type; args is the matching list of names. The count is made before the call, so one that blocks,
// as XNextEvent can, is counted on entry.
#define PASS_THROUGH(ret, name, counter, params, args) \
    ret name params                                    \
    {                                                  \
        static ret(*real) params;                      \
        if (real == NULL) {                            \
            real = (ret(*) params)Next(#name);         \
        }                                              \
        Count(counter);                                \
        return real args;                              \
    }

PASS_THROUGH(int, XSync, kCountXSync, (Display * d, Bool discard), (d, discard))
PASS_THROUGH(int, XFlush, kCountXFlush, (Display * d), (d))
PASS_THROUGH(int, XPending, kCountXPending, (Display * d), (d))
PASS_THROUGH(int, XEventsQueued, kCountXEventsQueued, (Display * d, int mode), (d, mode))
PASS_THROUGH(int, XNextEvent, kCountXNextEvent, (Display * d, XEvent* e), (d, e))
PASS_THROUGH(Status, XGetGeometry, kCountXGetGeometry,
             (Display * d, Drawable w, Window* root, int* x, int* y, unsigned* width, unsigned* height,
              unsigned* border, unsigned* depth),
             (d, w, root, x, y, width, height, border, depth))

void glFinish(void)
{
    // Written out by hand because the macro returns the result of the real call, which C does not
    // allow in a void function.
    static void (*real)(void);
    if (real == NULL) {
        real = (void (*)(void))Next("glFinish");
    }
    Count(kCountGlFinish);
    real();
}

void glFlush(void)
{
    static void (*real)(void);
    if (real == NULL) {
        real = (void (*)(void))Next("glFlush");
    }
    Count(kCountGlFlush);
    real();
}
