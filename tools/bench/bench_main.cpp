// quellspan-bench: measures the viewer against the limit of its design on one
// X display (a private Xvfb unless told otherwise) and prints medians.
//
// Variants, alternated round by round so that the machine's drift hits each
// alike:
//   program  the real viewer, untouched; a preloaded hook stamps each
//            glXSwapBuffers (and counts calls that may cost a round trip)
//   limit    the viewer's own recorded frame replayed from flat arrays
//   floor    clear and swap only
//   wine     the Windows build under Wine, counted from outside
// Every variant is also counted from outside through the X DAMAGE extension:
// one report per picture put on the window, timed when it reaches us.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/bench/frame_clock.h"

namespace {

const char kNoticeCaptionPrefix[] = "soft by Ostrel";
// How long the harness leaves the notice up, as a quick reader would.
const double kNoticeReadingMs = 700;
const char kWindowTitle[] = "VARNIS & OSTREL - Quellspan";

double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void SleepMs(double ms)
{
    timespec ts = {(time_t)(ms / 1000), (long)(fmod(ms, 1000.0) * 1e6)};
    nanosleep(&ts, nullptr);
}

[[noreturn]] void Fail(const std::string& what)
{
    fprintf(stderr, "quellspan-bench: %s\n", what.c_str());
    exit(1);
}

struct Options {
    std::string program = QS_BENCH_PROGRAM;
    std::string hook = QS_BENCH_HOOK;
    std::string recorder = QS_BENCH_RECORDER;
    std::string replay = QS_BENCH_REPLAY;
    std::string wineExe;
    std::string winePrefix;
    int trials = 5;
    double seconds = 3.0;
    double warmup = 0.7;
    double stillSeconds = 2.0;
    bool ownServer = true;
    bool verbose = false;
};

// ---------------------------------------------------------------------------
// Processes

struct Child {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0;
};

Child Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const std::string& logPath, int keepFd = -1)
{
    Child child;
    child.pid = fork();
    if (child.pid < 0) {
        Fail("fork failed");
    }
    if (child.pid == 0) {
        setpgid(0, 0);
        int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(log, 1);
        dup2(log, 2);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd) {
                close(fd);
            }
        }
        for (const auto& [name, value] : env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    setpgid(child.pid, child.pid);
    return child;
}

// Waits up to ms for the child to end; true if it has.
bool WaitFor(Child& c, double ms)
{
    double until = NowMs() + ms;
    while (!c.reaped) {
        if (waitpid(c.pid, &c.status, WNOHANG) == c.pid) {
            c.reaped = true;
            break;
        }
        if (NowMs() > until) {
            return false;
        }
        SleepMs(2);
    }
    return true;
}

void KillGroup(Child& c)
{
    if (c.pid <= 0 || c.reaped) {
        return;
    }
    kill(-c.pid, SIGTERM);
    if (!WaitFor(c, 2000)) {
        kill(-c.pid, SIGKILL);
        WaitFor(c, 2000);
    }
}

// CPU time of every thread of a process so far, in nanoseconds.
double CpuNs(pid_t pid)
{
    double total = 0;
    std::string dir = "/proc/" + std::to_string(pid) + "/task";
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        return -1;
    }
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        FILE* f = fopen((dir + "/" + e->d_name + "/schedstat").c_str(), "r");
        if (f != nullptr) {
            unsigned long long run = 0;
            if (fscanf(f, "%llu", &run) == 1) {
                total += (double)run;
            }
            fclose(f);
        }
    }
    closedir(d);
    return total;
}

long StatusKb(pid_t pid, const char* field)
{
    FILE* f = fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (f == nullptr) {
        return -1;
    }
    char line[256];
    long value = -1;
    size_t n = strlen(field);
    while (fgets(line, sizeof line, f)) {
        if (strncmp(line, field, n) == 0 && line[n] == ':') {
            value = atol(line + n + 1);
        }
    }
    fclose(f);
    return value;
}

// ---------------------------------------------------------------------------
// The frame clock file

struct FrameClockFile {
    std::string path;
    QsFrameClock* clock = nullptr;

    explicit FrameClockFile(const std::string& p) : path(p)
    {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ftruncate(fd, sizeof(QsFrameClock)) != 0) {
            Fail("cannot create " + path);
        }
        void* m = mmap(nullptr, sizeof(QsFrameClock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        close(fd);
        if (m == MAP_FAILED) {
            Fail("cannot map " + path);
        }
        clock = (QsFrameClock*)m;
    }
    ~FrameClockFile()
    {
        munmap(clock, sizeof(QsFrameClock));
        unlink(path.c_str());
    }
    uint64_t Frames() const { return __atomic_load_n(&clock->frames, __ATOMIC_ACQUIRE); }
    double AfterMs(uint64_t n) const { return clock->after[n % QS_FRAME_CLOCK_CAPACITY] / 1e6; }
    double BeforeMs(uint64_t n) const { return clock->before[n % QS_FRAME_CLOCK_CAPACITY] / 1e6; }
    // When a start-up step ended (NAN if it never ran).
    double MarkEndMs(int mark) const
    {
        uint64_t t = __atomic_load_n(&clock->marks[mark][1], __ATOMIC_ACQUIRE);
        return t == 0 ? NAN : t / 1e6;
    }
};

// ---------------------------------------------------------------------------
// The X side

// Windows come and go under our feet (the notice, replay windows): a request
// about one that is gone fails harmlessly.
int IgnoreXError(Display*, XErrorEvent*)
{
    return 0;
}

struct XSide {
    Display* dpy = nullptr;
    Window root = 0;
    int damageEvent = 0;
    // Damage objects being counted: time of each completed report.
    std::map<Damage, std::vector<double>> reports;
    Atom netWmName = 0, utf8 = 0, wmProtocols = 0, wmDelete = 0;

    void Open(const std::string& name)
    {
        dpy = XOpenDisplay(name.c_str());
        if (dpy == nullptr) {
            Fail("cannot open display " + name);
        }
        root = DefaultRootWindow(dpy);
        XSetErrorHandler(IgnoreXError);
        int error = 0, major = 0, minor = 0, opcode = 0;
        if (!XDamageQueryExtension(dpy, &damageEvent, &error)) {
            Fail("the X server has no DAMAGE extension");
        }
        XDamageQueryVersion(dpy, &major, &minor);
        if (!XTestQueryExtension(dpy, &opcode, &error, &major, &minor)) {
            Fail("the X server has no XTEST extension");
        }
        netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
        utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
        wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        XSelectInput(dpy, root, SubstructureNotifyMask);
        XSync(dpy, False);
    }

    std::string Title(Window w)
    {
        std::string title;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                               &after, &data) == Success &&
            data != nullptr && type == utf8) {
            title.assign((const char*)data, count);
        }
        if (data != nullptr) {
            XFree(data);
        }
        if (title.empty()) {
            char* name = nullptr;
            if (XFetchName(dpy, w, &name) && name != nullptr) {
                title = name;
                XFree(name);
            }
        }
        return title;
    }

    void Handle(const XEvent& e, double at)
    {
        if (e.type == damageEvent + XDamageNotify) {
            const XDamageNotifyEvent& d = (const XDamageNotifyEvent&)e;
            auto it = reports.find(d.damage);
            if (it != reports.end() && !d.more) {
                it->second.push_back(at);
            }
        }
    }

    // Handles events until the time is reached.
    void PumpUntil(double untilMs)
    {
        for (;;) {
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                Handle(e, NowMs());
            }
            double left = untilMs - NowMs();
            if (left <= 0) {
                return;
            }
            pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, (int)std::min(left + 1, 50.0));
        }
    }

    // A viewable top-level window whose title starts with prefix; checked on
    // every map and every 20 ms. The time is when we saw it.
    std::optional<std::pair<Window, double>> WaitWindow(const std::string& prefix, double timeoutMs,
                                                        const std::function<bool()>& alive)
    {
        double until = NowMs() + timeoutMs;
        double nextScan = 0;
        while (NowMs() < until) {
            while (XPending(dpy)) {
                XEvent e;
                XNextEvent(dpy, &e);
                double at = NowMs();
                Handle(e, at);
                if (e.type == MapNotify && Title(e.xmap.window).rfind(prefix, 0) == 0) {
                    return std::make_pair(e.xmap.window, at);
                }
            }
            if (NowMs() >= nextScan) {
                if (auto w = Scan(prefix)) {
                    return std::make_pair(*w, NowMs());
                }
                nextScan = NowMs() + 20;
                if (alive && !alive()) {
                    return std::nullopt;
                }
            }
            pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
            poll(&fd, 1, 5);
        }
        return std::nullopt;
    }

    std::optional<Window> Scan(const std::string& prefix)
    {
        Window rootRet, parent, *children = nullptr;
        unsigned n = 0;
        std::optional<Window> found;
        if (XQueryTree(dpy, root, &rootRet, &parent, &children, &n)) {
            for (unsigned k = 0; k < n && !found; ++k) {
                XWindowAttributes a;
                if (XGetWindowAttributes(dpy, children[k], &a) && a.map_state == IsViewable &&
                    Title(children[k]).rfind(prefix, 0) == 0) {
                    found = children[k];
                }
            }
            if (children != nullptr) {
                XFree(children);
            }
        }
        return found;
    }

    void SendDelete(Window w)
    {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = wmProtocols;
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)wmDelete;
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(dpy, w, False, NoEventMask, &e);
        XFlush(dpy);
    }

    void Key(Window focus, KeySym sym)
    {
        XSetInputFocus(dpy, focus, RevertToPointerRoot, CurrentTime);
        KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
    }

    void Click(int x, int y)
    {
        XTestFakeMotionEvent(dpy, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
        XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
        XFlush(dpy);
    }

    Damage StartCounting(Window w)
    {
        Damage d = XDamageCreate(dpy, w, XDamageReportRawRectangles);
        reports[d];
        XSync(dpy, False);
        return d;
    }

    void StopCounting(Damage d)
    {
        XDamageDestroy(dpy, d);
        reports.erase(d);
        XSync(dpy, False);
    }
};

// ---------------------------------------------------------------------------
// Measurements

struct Spin {
    double msPerFrame = NAN;        // from the frame clock (swap to swap)
    double damageMsPerFrame = NAN;  // from outside
    double swapMs = NAN;            // time inside glXSwapBuffers
    double damagePerSwap = NAN;
    std::vector<double> callsPerFrame;
    double cpuMsPerFrame = NAN;  // CPU time of all the process's threads
    double firstFrameMs = NAN;  // process start to the end of the first swap
    double firstSwapMs = NAN;   // time inside the first glXSwapBuffers
};

// Lets the variant warm up, then times frames for the given seconds.
Spin MeasureSpin(XSide& x, const Options& o, FrameClockFile* clock, Damage damage, double warmup,
                 pid_t pid)
{
    Spin s;
    // The warm-up counts from the first frame: the first one alone can take
    // far longer than the rest (driver loading, shader compiles).
    double giveUp = NowMs() + 15000;
    while ((clock ? clock->Frames() == 0 : x.reports[damage].empty()) && NowMs() < giveUp) {
        x.PumpUntil(NowMs() + 2);
    }
    x.PumpUntil(NowMs() + warmup * 1000);
    uint64_t n0 = clock ? clock->Frames() : 0;
    std::vector<uint64_t> calls0;
    if (clock) {
        calls0.assign(clock->clock->calls, clock->clock->calls + kCountedCalls);
    }
    std::vector<double>& reports = x.reports[damage];
    size_t r0 = reports.size();
    double cpu0 = CpuNs(pid);
    x.PumpUntil(NowMs() + o.seconds * 1000);
    double cpu1 = CpuNs(pid);
    size_t r1 = reports.size();
    if (clock) {
        uint64_t n1 = clock->Frames();
        if (n0 >= 1 && n1 > n0) {
            s.msPerFrame = (clock->AfterMs(n1 - 1) - clock->AfterMs(n0 - 1)) / (double)(n1 - n0);
            double inSwap = 0;
            for (uint64_t n = n0; n < n1; ++n) {
                inSwap += clock->AfterMs(n) - clock->BeforeMs(n);
            }
            s.swapMs = inSwap / (double)(n1 - n0);
            for (int c = 0; c < kCountedCalls; ++c) {
                s.callsPerFrame.push_back((double)(clock->clock->calls[c] - calls0[c]) / (double)(n1 - n0));
            }
            s.damagePerSwap = (double)(r1 - r0) / (double)(n1 - n0);
            s.cpuMsPerFrame = (cpu1 - cpu0) / 1e6 / (double)(n1 - n0);
        }
    }
    if (r1 - r0 >= 3) {
        s.damageMsPerFrame = (reports[r1 - 1] - reports[r0]) / (double)(r1 - r0 - 1);
        if (clock == nullptr) {
            s.cpuMsPerFrame = (cpu1 - cpu0) / 1e6 / (double)(r1 - r0);
        }
    }
    return s;
}

struct ProgramTrial {
    Spin spin;
    double noticeShownMs = NAN;      // process start to the notice on screen
    double firstFrameMs = NAN;       // notice dismissed to the first frame
    // Steps after the notice, ms from its dismissal: GL driver loaded, context
    // created, made current, window seen mapped, first swap begun.
    double driverMs = NAN, contextMs = NAN, currentMs = NAN, mappedMs = NAN, swapBeginMs = NAN;
    double firstSwapMs = NAN;
    double stillCpuMsPerS = NAN;
    double stillFrames = NAN;
    double peakRssKb = NAN;
    int exitCode = -1;
    int width = 0, height = 0;
    long visual = 0;
};

struct Context {
    Options o;
    XSide x;
    std::string display;
    std::string temp;
    std::string recording;
    int screenHeight = 0;
    int width = 0, height = 0;
    long visual = 0;
    int logSerial = 0;

    std::string Log(const std::string& what)
    {
        return temp + "/" + std::to_string(++logSerial) + "-" + what + ".log";
    }
};

void ShowLog(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        return;
    }
    char line[512];
    while (fgets(line, sizeof line, f)) {
        fprintf(stderr, "  | %s", line);
    }
    fclose(f);
}

ProgramTrial RunProgram(Context& c)
{
    ProgramTrial t;
    FrameClockFile clock(c.temp + "/program.clock");
    std::string log = c.Log("program");
    double start = NowMs();
    Child child = Spawn({c.o.program},
                        {{"DISPLAY", c.display}, {"LD_PRELOAD", c.o.hook}, {QS_FRAME_CLOCK_ENV, clock.path}},
                        log);
    auto alive = [&] { return WaitFor(child, 0) == false; };
    auto notice = c.x.WaitWindow(kNoticeCaptionPrefix, 10000, alive);
    if (!notice) {
        ShowLog(log);
        Fail("the viewer showed no notice");
    }
    t.noticeShownMs = notice->second - start;
    // A person reads the notice before pressing OK; the viewer uses that time
    // to load the GL driver. Dismiss it after a short reading pause.
    SleepMs(kNoticeReadingMs);
    double dismissed = NowMs();
    c.x.SendDelete(notice->first);
    auto main = c.x.WaitWindow(kWindowTitle, 10000, alive);
    if (!main) {
        ShowLog(log);
        KillGroup(child);
        Fail("the viewer's window did not appear");
    }
    double until = NowMs() + 10000;
    while (clock.Frames() == 0) {
        if (NowMs() > until || !alive()) {
            ShowLog(log);
            KillGroup(child);
            Fail("the viewer drew no frame after the notice (is the swap hook preloaded?)");
        }
        SleepMs(0.2);
    }
    t.firstFrameMs = clock.AfterMs(0) - dismissed;
    t.firstSwapMs = clock.AfterMs(0) - clock.BeforeMs(0);
    t.swapBeginMs = clock.BeforeMs(0) - dismissed;
    t.mappedMs = main->second - dismissed;
    t.driverMs = clock.MarkEndMs(kMarkGetFBConfigs) - dismissed;
    t.contextMs = clock.MarkEndMs(kMarkCreateContext) - dismissed;
    t.currentMs = clock.MarkEndMs(kMarkMakeCurrent) - dismissed;

    Window w = main->first;
    XWindowAttributes a;
    XGetWindowAttributes(c.x.dpy, w, &a);
    t.width = a.width;
    t.height = a.height;
    t.visual = (long)XVisualIDFromVisual(a.visual);
    int rx = 0, ry = 0;
    Window childWin;
    XTranslateCoordinates(c.x.dpy, w, c.x.root, 0, 0, &rx, &ry, &childWin);

    Damage damage = c.x.StartCounting(w);
    t.spin = MeasureSpin(c.x, c.o, &clock, damage, c.o.warmup, child.pid);

    // Still: a click and release stops the spin for good; one last frame.
    c.x.Click(rx + a.width / 2, ry + a.height / 2);
    c.x.PumpUntil(NowMs() + 500);
    uint64_t frames0 = clock.Frames();
    double cpu0 = CpuNs(child.pid);
    c.x.PumpUntil(NowMs() + c.o.stillSeconds * 1000);
    double cpu1 = CpuNs(child.pid);
    t.stillFrames = (double)(clock.Frames() - frames0);
    t.stillCpuMsPerS = (cpu1 - cpu0) / 1e6 / c.o.stillSeconds;
    t.peakRssKb = (double)StatusKb(child.pid, "VmHWM");
    c.x.StopCounting(damage);

    c.x.Key(w, XK_Escape);
    if (WaitFor(child, 5000) && WIFEXITED(child.status)) {
        t.exitCode = WEXITSTATUS(child.status);
    } else {
        KillGroup(child);
        ShowLog(log);
    }
    return t;
}

Spin RunReplay(Context& c, const std::string& mode)
{
    FrameClockFile clock(c.temp + "/" + mode + ".clock");
    std::string log = c.Log(mode);
    std::string title = "quellspan-bench " + mode;
    double start = NowMs();
    char visual[32];
    snprintf(visual, sizeof visual, "0x%lx", c.visual);
    Child child = Spawn({c.o.replay, "--mode", mode, "--stream", c.recording, "--width",
                         std::to_string(c.width), "--height", std::to_string(c.height), "--visual",
                         visual, "--title", title},
                        {{"DISPLAY", c.display}, {QS_FRAME_CLOCK_ENV, clock.path}}, log);
    auto alive = [&] { return WaitFor(child, 0) == false; };
    auto w = c.x.WaitWindow(title, 10000, alive);
    if (!w) {
        ShowLog(log);
        KillGroup(child);
        Fail("the " + mode + " loop did not start");
    }
    Damage damage = c.x.StartCounting(w->first);
    Spin s = MeasureSpin(c.x, c.o, &clock, damage, c.o.warmup, child.pid);
    c.x.StopCounting(damage);
    KillGroup(child);
    if (clock.Frames() > 0) {
        s.firstFrameMs = clock.AfterMs(0) - start;
        s.firstSwapMs = clock.AfterMs(0) - clock.BeforeMs(0);
    }
    if (c.o.verbose) {
        ShowLog(log);
    }
    return s;
}

struct WineTrial {
    Spin spin;
    int width = 0, height = 0;  // the drawn area (Wine's client window)
};

void StopWine(Context& c)
{
    std::string log = c.Log("wineserver");
    Child k = Spawn({"wineserver", "-k"}, {{"WINEPREFIX", c.o.winePrefix}}, log);
    if (!WaitFor(k, 10000)) {
        KillGroup(k);
    }
}

// The largest viewable window inside w (Wine draws GL into a child window).
void DrawnArea(Display* dpy, Window w, int* width, int* height)
{
    XWindowAttributes a;
    XGetWindowAttributes(dpy, w, &a);
    *width = a.width;
    *height = a.height;
    Window rootRet, parent, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(dpy, w, &rootRet, &parent, &children, &n)) {
        long best = 0;
        for (unsigned k = 0; k < n; ++k) {
            XWindowAttributes ca;
            if (XGetWindowAttributes(dpy, children[k], &ca) && ca.map_state == IsViewable &&
                (long)ca.width * ca.height > best) {
                best = (long)ca.width * ca.height;
                *width = ca.width;
                *height = ca.height;
            }
        }
        if (children != nullptr) {
            XFree(children);
        }
    }
}

std::optional<WineTrial> RunWine(Context& c)
{
    WineTrial t;
    std::string log = c.Log("wine");
    Child child = Spawn({"wine", c.o.wineExe},
                        {{"DISPLAY", c.display}, {"WINEPREFIX", c.o.winePrefix}, {"WINEDEBUG", "-all"}},
                        log);
    auto alive = [&] { return WaitFor(child, 0) == false; };
    auto notice = c.x.WaitWindow(kNoticeCaptionPrefix, 30000, alive);
    if (!notice) {
        ShowLog(log);
        KillGroup(child);
        StopWine(c);
        fprintf(stderr, "quellspan-bench: the Windows build showed no notice under Wine\n");
        return std::nullopt;
    }
    // The close request first; keys as a fallback (Wine may drop injected keys).
    c.x.SendDelete(notice->first);
    std::optional<std::pair<Window, double>> main;
    for (int attempt = 0; attempt < 20 && !main; ++attempt) {
        main = c.x.WaitWindow(kWindowTitle, 500, alive);
        if (!main && c.x.Scan(kNoticeCaptionPrefix)) {
            c.x.Key(notice->first, XK_Return);
        }
    }
    if (!main) {
        ShowLog(log);
        KillGroup(child);
        StopWine(c);
        fprintf(stderr, "quellspan-bench: the Windows build's window did not appear under Wine\n");
        return std::nullopt;
    }
    DrawnArea(c.x.dpy, main->first, &t.width, &t.height);
    Damage damage = c.x.StartCounting(main->first);
    t.spin = MeasureSpin(c.x, c.o, nullptr, damage, c.o.warmup + 0.5, child.pid);
    c.x.StopCounting(damage);
    StopWine(c);
    if (!WaitFor(child, 5000)) {
        KillGroup(child);
    }
    return t;
}

// ---------------------------------------------------------------------------
// Report

double Median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return std::isnan(d); }), v.end());
    if (v.empty()) {
        return NAN;
    }
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Range(std::vector<double> v, const char* format)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double d) { return std::isnan(d); }), v.end());
    if (v.empty()) {
        return "-";
    }
    auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    char buffer[64];
    std::string f = std::string(format) + "..";
    f += format;
    snprintf(buffer, sizeof buffer, f.c_str(), *lo, *hi);
    return buffer;
}

template <typename T, typename F>
std::vector<double> Pick(const std::vector<T>& v, F f)
{
    std::vector<double> out;
    for (const T& t : v) {
        out.push_back(f(t));
    }
    return out;
}

void Usage()
{
    printf("usage: quellspan-bench [--trials N] [--seconds S] [--display] [--wine-exe EXE --wineprefix DIR]\n"
           "                       [--program PATH] [--verbose]\n"
           "  --display   use the display in $DISPLAY instead of a private Xvfb 1920x1080\n");
}

std::string StartXvfb(Child* server, const std::string& log)
{
    int fds[2];
    if (pipe(fds) != 0) {
        Fail("pipe failed");
    }
    *server = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1920x1080x24",
                     "-nolisten", "tcp", "-noreset"},
                    {}, log, fds[1]);
    close(fds[1]);
    std::string number;
    char ch;
    pollfd p = {fds[0], POLLIN, 0};
    while (poll(&p, 1, 10000) > 0 && read(fds[0], &ch, 1) == 1 && ch != '\n') {
        number += ch;
    }
    close(fds[0]);
    if (number.empty()) {
        ShowLog(log);
        Fail("Xvfb did not start");
    }
    return ":" + number;
}

}  // namespace

int main(int argc, char** argv)
{
    Context c;
    for (int k = 1; k < argc; ++k) {
        std::string a = argv[k];
        auto value = [&]() -> std::string {
            if (k + 1 >= argc) {
                Usage();
                exit(2);
            }
            return argv[++k];
        };
        if (a == "--trials") c.o.trials = std::max(1, atoi(value().c_str()));
        else if (a == "--seconds") c.o.seconds = atof(value().c_str());
        else if (a == "--display") c.o.ownServer = false;
        else if (a == "--wine-exe") c.o.wineExe = value();
        else if (a == "--wineprefix") c.o.winePrefix = value();
        else if (a == "--program") c.o.program = value();
        else if (a == "--verbose") c.o.verbose = true;
        else {
            Usage();
            return a == "--help" ? 0 : 2;
        }
    }
    signal(SIGPIPE, SIG_IGN);
    char tmpl[] = "/tmp/quellspan-bench.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) {
        Fail("cannot make a temporary directory");
    }
    c.temp = tmpl;

    Child server;
    if (c.o.ownServer) {
        c.display = StartXvfb(&server, c.Log("xvfb"));
    } else {
        const char* d = getenv("DISPLAY");
        if (d == nullptr) {
            Fail("--display given but DISPLAY is not set");
        }
        c.display = d;
    }
    c.x.Open(c.display);
    c.screenHeight = DisplayHeight(c.x.dpy, DefaultScreen(c.x.dpy));
    int screenWidth = DisplayWidth(c.x.dpy, DefaultScreen(c.x.dpy));

    std::vector<ProgramTrial> program;
    std::vector<Spin> limit, floor;
    std::vector<WineTrial> wine;
    bool withWine = !c.o.wineExe.empty();

    // The first program run tells the window's size and visual, which the
    // reference loops then use; the frame is recorded for that size.
    printf("Quellspan benchmark on %s (%dx%d), %d trials of %.1f s per variant, alternating\n",
           c.display.c_str(), screenWidth, c.screenHeight, c.o.trials, c.o.seconds);
    fflush(stdout);
    program.push_back(RunProgram(c));
    c.width = program[0].width;
    c.height = program[0].height;
    c.visual = program[0].visual;
    c.recording = c.temp + "/frame.calls";
    {
        std::string log = c.Log("record");
        Child rec = Spawn({c.o.recorder, c.recording, std::to_string(c.width), std::to_string(c.height)},
                          {}, log);
        if (!WaitFor(rec, 30000) || !WIFEXITED(rec.status) || WEXITSTATUS(rec.status) != 0) {
            ShowLog(log);
            Fail("recording the frame failed");
        }
        ShowLog(log);
    }

    const std::vector<std::string> order = {"program", "limit", "floor", "wine"};
    for (int round = 0; round < c.o.trials; ++round) {
        for (size_t k = 0; k < order.size(); ++k) {
            const std::string& v = order[(k + (size_t)round) % order.size()];
            if (v == "program" && !(round == 0)) {
                program.push_back(RunProgram(c));
            } else if (v == "limit") {
                limit.push_back(RunReplay(c, "limit"));
            } else if (v == "floor") {
                floor.push_back(RunReplay(c, "floor"));
            } else if (v == "wine" && withWine) {
                if (auto t = RunWine(c)) {
                    wine.push_back(*t);
                } else {
                    withWine = false;
                }
            }
        }
        printf("  round %d: program %.2f, limit %.2f, floor %.2f", round + 1,
               program.back().spin.msPerFrame, limit.back().msPerFrame, floor.back().msPerFrame);
        if (!wine.empty() && (int)wine.size() == round + 1) {
            printf(", wine %.2f (outside count)", wine.back().spin.damageMsPerFrame);
        }
        printf(" ms/frame\n");
        fflush(stdout);
    }

    // Ratios pair the trials of the same round.
    std::vector<double> toLimit, toFloor, wineToProgram, wineToProgramOutside;
    for (int r = 0; r < c.o.trials; ++r) {
        toLimit.push_back(program[r].spin.msPerFrame / limit[r].msPerFrame);
        toFloor.push_back(program[r].spin.msPerFrame / floor[r].msPerFrame);
        if (r < (int)wine.size()) {
            wineToProgramOutside.push_back(wine[r].spin.damageMsPerFrame / program[r].spin.damageMsPerFrame);
        }
    }
    auto prog = [&](auto f) { return Median(Pick(program, f)); };
    auto spinOf = [](const ProgramTrial& t) { return t.spin; };
    (void)spinOf;

    printf("\nWindow %d x %d, visual 0x%lx; frame recorded from DrawFrame; medians of %d trials (range)\n",
           c.width, c.height, c.visual, c.o.trials);
    printf("  %-34s %8.2f ms/frame  (%s)\n", "program, spinning:",
           prog([](const ProgramTrial& t) { return t.spin.msPerFrame; }),
           Range(Pick(program, [](const ProgramTrial& t) { return t.spin.msPerFrame; }), "%.2f").c_str());
    printf("  %-34s %8.2f ms/frame  (%s)\n", "limit, recorded frame replayed:",
           Median(Pick(limit, [](const Spin& s) { return s.msPerFrame; })),
           Range(Pick(limit, [](const Spin& s) { return s.msPerFrame; }), "%.2f").c_str());
    printf("  %-34s %8.2f ms/frame  (%s)\n", "floor, clear and swap:",
           Median(Pick(floor, [](const Spin& s) { return s.msPerFrame; })),
           Range(Pick(floor, [](const Spin& s) { return s.msPerFrame; }), "%.2f").c_str());
    if (!wine.empty()) {
        printf("  %-34s %8.2f ms/frame  (%s), drawn area %d x %d\n", "Windows build under Wine:",
               Median(Pick(wine, [](const WineTrial& t) { return t.spin.damageMsPerFrame; })),
               Range(Pick(wine, [](const WineTrial& t) { return t.spin.damageMsPerFrame; }), "%.2f").c_str(),
               wine[0].width, wine[0].height);
    }
    printf("  counted from outside (DAMAGE):     program %.2f, limit %.2f, floor %.2f ms/frame\n",
           prog([](const ProgramTrial& t) { return t.spin.damageMsPerFrame; }),
           Median(Pick(limit, [](const Spin& s) { return s.damageMsPerFrame; })),
           Median(Pick(floor, [](const Spin& s) { return s.damageMsPerFrame; })));
    printf("  CPU per frame (all threads):       program %.2f, limit %.2f, floor %.2f",
           prog([](const ProgramTrial& t) { return t.spin.cpuMsPerFrame; }),
           Median(Pick(limit, [](const Spin& s) { return s.cpuMsPerFrame; })),
           Median(Pick(floor, [](const Spin& s) { return s.cpuMsPerFrame; })));
    if (!wine.empty()) {
        printf(", Wine %.2f", Median(Pick(wine, [](const WineTrial& t) { return t.spin.cpuMsPerFrame; })));
    }
    printf(" ms\n");
    printf("  time inside glXSwapBuffers:        program %.2f, limit %.2f, floor %.2f ms/frame\n",
           prog([](const ProgramTrial& t) { return t.spin.swapMs; }),
           Median(Pick(limit, [](const Spin& s) { return s.swapMs; })),
           Median(Pick(floor, [](const Spin& s) { return s.swapMs; })));
    static const char* kCallNames[kCountedCalls] = {"XSync", "XFlush", "XPending", "XEventsQueued",
                                                    "XNextEvent", "XGetGeometry", "glFinish", "glFlush"};
    printf("  program's calls per frame:        ");
    for (int k = 0; k < kCountedCalls; ++k) {
        printf(" %s %.2f", kCallNames[k], prog([k](const ProgramTrial& t) {
                   return t.spin.callsPerFrame.empty() ? NAN : t.spin.callsPerFrame[(size_t)k];
               }));
    }
    printf("\n");
    printf("  ratio program / limit:   %.3f  (%s; target <= 1.03)\n", Median(toLimit),
           Range(toLimit, "%.3f").c_str());
    printf("  ratio program / floor:   %.2f  (%s)\n", Median(toFloor), Range(toFloor, "%.2f").c_str());
    if (!wineToProgramOutside.empty()) {
        printf("  ratio Wine / program:    %.2f  (%s; both counted from outside; > 1: native faster)\n",
               Median(wineToProgramOutside), Range(wineToProgramOutside, "%.2f").c_str());
    }
    printf("  start-up: process start to notice on screen %.1f ms (%s); notice dismissed (after %.0f ms "
           "of reading) to first frame %.1f ms (%s; target < 100)\n",
           prog([](const ProgramTrial& t) { return t.noticeShownMs; }),
           Range(Pick(program, [](const ProgramTrial& t) { return t.noticeShownMs; }), "%.1f").c_str(),
           kNoticeReadingMs, prog([](const ProgramTrial& t) { return t.firstFrameMs; }),
           Range(Pick(program, [](const ProgramTrial& t) { return t.firstFrameMs; }), "%.1f").c_str());
    printf("    after the notice, ms: GL driver loaded %.1f, context created %.1f, made current %.1f, "
           "window mapped %.1f, first swap begun %.1f, ended %.1f (the first swap alone %.1f)\n",
           prog([](const ProgramTrial& t) { return t.driverMs; }),
           prog([](const ProgramTrial& t) { return t.contextMs; }),
           prog([](const ProgramTrial& t) { return t.currentMs; }),
           prog([](const ProgramTrial& t) { return t.mappedMs; }),
           prog([](const ProgramTrial& t) { return t.swapBeginMs; }),
           prog([](const ProgramTrial& t) { return t.firstFrameMs; }),
           prog([](const ProgramTrial& t) { return t.firstSwapMs; }));
    printf("    for comparison, process start to first frame: limit %.1f ms (first swap %.1f), floor %.1f ms "
           "(first swap %.1f)\n",
           Median(Pick(limit, [](const Spin& s) { return s.firstFrameMs; })),
           Median(Pick(limit, [](const Spin& s) { return s.firstSwapMs; })),
           Median(Pick(floor, [](const Spin& s) { return s.firstFrameMs; })),
           Median(Pick(floor, [](const Spin& s) { return s.firstSwapMs; })));
    printf("  peak resident memory: %.1f MB (%s kB)\n",
           prog([](const ProgramTrial& t) { return t.peakRssKb; }) / 1024.0,
           Range(Pick(program, [](const ProgramTrial& t) { return t.peakRssKb; }), "%.0f").c_str());
    printf("  while still (after click and release): CPU %.3f ms per s (%s), frames in %.1f s: %s\n",
           prog([](const ProgramTrial& t) { return t.stillCpuMsPerS; }),
           Range(Pick(program, [](const ProgramTrial& t) { return t.stillCpuMsPerS; }), "%.3f").c_str(),
           c.o.stillSeconds,
           Range(Pick(program, [](const ProgramTrial& t) { return t.stillFrames; }), "%.0f").c_str());
    printf("  exit codes after Esc: %s\n",
           Range(Pick(program, [](const ProgramTrial& t) { return (double)t.exitCode; }), "%.0f").c_str());

    XCloseDisplay(c.x.dpy);
    if (c.o.ownServer) {
        KillGroup(server);
    }
    std::string rm = "rm -rf '" + c.temp + "'";
    if (system(rm.c_str()) != 0) {
        fprintf(stderr, "quellspan-bench: could not remove %s\n", c.temp.c_str());
    }
    return 0;
}
