// quellspan-bench-replay: the two reference loops the viewer's frame rate is
// compared with, in a plain Xlib window with a GLX context made the usual way
// (direct rendering, the same visual as the viewer's window when its id is
// given):
//   limit  replays a recorded frame of the viewer (set-up once, then the
//          frame's calls over and over) from flat arrays, with no logic of
//          the program's in between;
//   floor  clears and swaps only.
// Each swap is stamped into the frame clock named by QS_FRAME_CLOCK, exactly
// as the swap hook stamps the viewer's. Runs until SIGTERM or SIGINT.
//
// Usage: quellspan-bench-replay --mode limit|floor --stream FILE
//                               --width W --height H [--visual ID] [--title T]
#include <GL/gl.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>

#include "tools/bench/call_stream.h"
#include "tools/bench/frame_clock.h"

namespace {

volatile sig_atomic_t stopRequested = 0;

void Stop(int)
{
    stopRequested = 1;
}

Display* display;
Window window;
QsFrameClock* frameClock;

void Swap()
{
    uint64_t before = QsClockNow();
    glXSwapBuffers(display, window);
    QsStampSwap(frameClock, before, QsClockNow());
}

// Reads a recorded call's arguments back in order, each from the array of
// its type (see tools/bench/call_stream.h).
struct Cursor {
    const int32_t* i;
    const float* f;
    const double* d;
    float scratch[16];

    template <typename T>
    T Take(int floats)
    {
        if constexpr (std::is_integral_v<T>) {
            return (T)*i++;
        } else if constexpr (std::is_same_v<T, GLfloat>) {
            return *f++;
        } else if constexpr (std::is_same_v<T, GLdouble>) {
            return *d++;
        } else if constexpr (std::is_same_v<T, const GLfloat*>) {
            const float* values = f;
            f += floats;
            return values;
        } else {
            static_assert(std::is_same_v<T, GLfloat*>, "an argument type the stream does not keep");
            return scratch;
        }
    }
};

// Calls the entry point with its arguments taken from the stream, left to
// right (the braces fix the order).
template <int floats, typename... Parameters>
inline void Issue(void (*entry)(Parameters...), Cursor* in)
{
    std::tuple<Parameters...> arguments{in->Take<Parameters>(floats)...};
    std::apply(entry, arguments);
}

// Issues the recorded calls in order. The switch costs a predictable branch
// per call outside the runs; inside a run it is a loop over the floats.
void Play(const bench::CallStream& s)
{
    using bench::Op;
    const uint8_t* op = s.ops.data();
    const uint8_t* end = op + s.ops.size();
    Cursor in = {s.ints.data(), s.floats.data(), s.doubles.data(), {}};
    for (; op != end; ++op) {
        switch ((Op)*op) {
#define GL_CALL(name, parameters, arguments, floats) \
    case Op::name: {                                 \
        Issue<floats>(&::name, &in);                 \
        break;                                       \
    }
#include "render/gl_calls.inc"
#undef GL_CALL
        case Op::kNormalVertexRun: {
            const float* f = in.f;
            const float* stop = f + 6 * *in.i++;
            for (; f != stop; f += 6) {
                glNormal3f(f[0], f[1], f[2]);
                glVertex3f(f[3], f[4], f[5]);
            }
            in.f = stop;
            break;
        }
        case Op::kSwapBuffers: Swap(); break;
        default: fprintf(stderr, "quellspan-bench-replay: bad opcode %d\n", *op); exit(1);
        }
    }
}

int Attribute(GLXFBConfig config, int attribute)
{
    int value = 0;
    glXGetFBConfigAttrib(display, config, attribute, &value);
    return value;
}

// The frame-buffer configuration: the one behind the given visual, or the
// usual double-buffered RGBA request with a 16-bit depth buffer.
GLXFBConfig ChooseConfig(long visualId)
{
    int count = 0;
    GLXFBConfig* configs = nullptr;
    if (visualId != 0) {
        configs = glXGetFBConfigs(display, DefaultScreen(display), &count);
        for (int k = 0; k < count; ++k) {
            if (Attribute(configs[k], GLX_VISUAL_ID) == visualId &&
                (Attribute(configs[k], GLX_DRAWABLE_TYPE) & GLX_WINDOW_BIT) &&
                Attribute(configs[k], GLX_DOUBLEBUFFER)) {
                GLXFBConfig chosen = configs[k];
                XFree(configs);
                return chosen;
            }
        }
        fprintf(stderr, "quellspan-bench-replay: no double-buffered config for visual 0x%lx\n", visualId);
        exit(1);
    }
    const int wanted[] = {GLX_X_RENDERABLE,
                          True,
                          GLX_DRAWABLE_TYPE,
                          GLX_WINDOW_BIT,
                          GLX_RENDER_TYPE,
                          GLX_RGBA_BIT,
                          GLX_DOUBLEBUFFER,
                          True,
                          GLX_DEPTH_SIZE,
                          16,
                          None};
    configs = glXChooseFBConfig(display, DefaultScreen(display), wanted, &count);
    if (configs == nullptr || count == 0) {
        fprintf(stderr, "quellspan-bench-replay: no GLX config\n");
        exit(1);
    }
    GLXFBConfig chosen = configs[0];
    XFree(configs);
    return chosen;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string mode, streamPath, title = "quellspan-bench replay";
    int width = 972, height = 972;
    long visualId = 0;
    for (int k = 1; k + 1 < argc; k += 2) {
        std::string key = argv[k];
        const char* value = argv[k + 1];
        if (key == "--mode")
            mode = value;
        else if (key == "--stream")
            streamPath = value;
        else if (key == "--width")
            width = atoi(value);
        else if (key == "--height")
            height = atoi(value);
        else if (key == "--visual")
            visualId = strtol(value, nullptr, 0);
        else if (key == "--title")
            title = value;
    }
    if (mode != "limit" && mode != "floor") {
        fprintf(stderr,
                "usage: quellspan-bench-replay --mode limit|floor --stream FILE "
                "--width W --height H [--visual ID] [--title T]\n");
        return 2;
    }
    bench::RecordedFrame recorded;
    if (mode == "limit" && !bench::ReadRecordedFrame(streamPath, &recorded)) {
        fprintf(stderr, "quellspan-bench-replay: cannot read %s\n", streamPath.c_str());
        return 1;
    }

    // Mesa's software renderer allocates and frees megabytes in every frame.
    // glibc would give the top of the heap back to the kernel after each frame
    // and fault the same pages in (zeroed) on the next, which costs as much
    // as the drawing itself; the limit of the design keeps them.
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);

    signal(SIGTERM, Stop);
    signal(SIGINT, Stop);
    frameClock = QsOpenFrameClock();

    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        fprintf(stderr, "quellspan-bench-replay: cannot open the display\n");
        return 1;
    }
    GLXFBConfig config = ChooseConfig(visualId);
    XVisualInfo* visual = glXGetVisualFromFBConfig(display, config);
    Window root = RootWindow(display, DefaultScreen(display));
    XSetWindowAttributes wa = {};
    wa.colormap = XCreateColormap(display, root, visual->visual, AllocNone);
    wa.event_mask = StructureNotifyMask;
    window = XCreateWindow(display, root, 50, 50, (unsigned)width, (unsigned)height, 0, visual->depth, InputOutput,
                           visual->visual, CWColormap | CWEventMask, &wa);
    XStoreName(display, window, title.c_str());
    XMapWindow(display, window);
    for (;;) {
        XEvent e;
        XNextEvent(display, &e);
        if (e.type == MapNotify && e.xmap.window == window) {
            break;
        }
    }
    GLXContext context = glXCreateNewContext(display, config, GLX_RGBA_TYPE, nullptr, True);
    glXMakeCurrent(display, window, context);
    printf("visual 0x%lx depth %d, config: rgba %d/%d/%d/%d depth %d stencil %d samples %d, %s, %s\n", visual->visualid,
           visual->depth, Attribute(config, GLX_RED_SIZE), Attribute(config, GLX_GREEN_SIZE),
           Attribute(config, GLX_BLUE_SIZE), Attribute(config, GLX_ALPHA_SIZE), Attribute(config, GLX_DEPTH_SIZE),
           Attribute(config, GLX_STENCIL_SIZE), Attribute(config, GLX_SAMPLES),
           glXIsDirect(display, context) ? "direct" : "indirect", glGetString(GL_RENDERER));
    fflush(stdout);

    if (mode == "limit") {
        Play(recorded.setup);
        while (!stopRequested) {
            Play(recorded.frame);
        }
    } else {
        while (!stopRequested) {
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            Swap();
        }
    }

    glXMakeCurrent(display, None, nullptr);
    glXDestroyContext(display, context);
    XDestroyWindow(display, window);
    XFree(visual);
    XCloseDisplay(display);
    return 0;
}
