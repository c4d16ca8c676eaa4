/*
 * Times a spinning variant from two sides: the swap stamps in a shared clock file, and the X
 * DAMAGE reports that arrive on the benchmark's own connection. XSide must be opened first;
 * StartCounting then registers a damage object, and the pumping calls file each report's arrival
 * time under it. MeasureSpin takes counts and CPU time at both ends of an interval and divides the
 * differences by the frames between. MeasureClockSpin does the same without X. Figures that cannot
 * be worked out stay NAN.
 */
#include "tools/bench/frame_counter.h"

#include <X11/extensions/XTest.h>
#include <dirent.h>
#include <poll.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace bench {

double NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void SleepMs(double ms)
{
    // Whole seconds and the rest in nanoseconds: 1500.5 ms becomes 1 s and 500500000 ns.
    timespec ts = {(time_t)(ms / 1000), (long)(fmod(ms, 1000.0) * 1e6)};
    nanosleep(&ts, nullptr);
}

void Fail(const std::string& what)
{
    fprintf(stderr, "quellspan-bench: %s\n", what.c_str());
    exit(1);
}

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
            // The first field of schedstat is the thread's time on the CPU in nanoseconds. A
            // thread that ends during the walk is simply left out.
            if (fscanf(f, "%llu", &run) == 1) {
                total += (double)run;
            }
            fclose(f);
        }
    }
    closedir(d);
    return total;
}

FrameClockFile::FrameClockFile(const std::string& p) : path(p)
{
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // Truncating and then extending gives a file of zeros, so the swap count starts at 0 and a
    // start mark of 0 means the step never ran.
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

FrameClockFile::~FrameClockFile()
{
    munmap(clock, sizeof(QsFrameClock));
    unlink(path.c_str());
}

void XSide::Open(const std::string& name)
{
    // The harness's client ignores errors about windows that are gone: they
    // come and go under our feet (the notice, replay windows).
    try {
        client = std::make_unique<harness::XClient>(name);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
    dpy = client->Connection();
    root = DefaultRootWindow(dpy);
    int error = 0, major = 0, minor = 0;
    if (!XDamageQueryExtension(dpy, &damageEvent, &error)) {
        Fail("the X server has no DAMAGE extension");
    }
    XDamageQueryVersion(dpy, &major, &minor);
    // Asks for the MapNotify events of top-level windows, which WaitWindow relies on.
    XSelectInput(dpy, root, SubstructureNotifyMask);
    XSync(dpy, False);
}

std::string XSide::Title(Window w)
{
    return client->Title(w).value_or("");
}

void XSide::Handle(const XEvent& e, double at)
{
    if (e.type == damageEvent + XDamageNotify) {
        const XDamageNotifyEvent& d = (const XDamageNotifyEvent&)e;
        auto it = reports.find(d.damage);
        // One change can arrive as several rectangles; more is set on all but the last, so only
        // the last is timed. Reports for an object no longer in the map are dropped.
        if (it != reports.end() && !d.more) {
            it->second.push_back(at);
        }
    }
}

void XSide::PumpUntil(double untilMs)
{
    for (;;) {
        // The queue is drained before the poll, because Xlib may already have read events that the
        // socket would no longer announce.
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
        // The added 1 keeps a remainder such as 0.4 ms from being cut to 0, which would make the
        // loop spin.
        poll(&fd, 1, (int)std::min(left + 1, 50.0));
    }
}

std::optional<std::pair<Window, double>> XSide::WaitWindow(const std::string& prefix, double timeoutMs,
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
        // The first pass scans at once and so finds a window that was mapped before the call.
        // Later scans catch a title set only after the map.
        if (NowMs() >= nextScan) {
            if (auto w = Scan(prefix)) {
                return std::make_pair(*w, NowMs());
            }
            nextScan = NowMs() + 20;
            // Asked only after a scan has found nothing; an empty function means no check.
            if (alive && !alive()) {
                return std::nullopt;
            }
        }
        pollfd fd = {ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, 5);
    }
    return std::nullopt;
}

std::optional<Window> XSide::Scan(const std::string& prefix)
{
    for (harness::XWindow w : client->TopLevelWindows()) {
        auto info = client->Info(w);
        if (info && info->viewable && Title(w).rfind(prefix, 0) == 0) {
            return w;
        }
    }
    return std::nullopt;
}

void XSide::SendDelete(Window w)
{
    harness::SendDeleteRequest(dpy, w);
}

void XSide::Key(Window focus, KeySym sym)
{
    // Key events made through XTEST go to the window with the focus, so the focus is set first.
    harness::Focus(dpy, focus);
    harness::TapKey(dpy, sym, false);
}

void XSide::Click(int x, int y)
{
    harness::MovePointer(dpy, x, y);
    harness::Button(dpy, 1, true);
    harness::Button(dpy, 1, false);
}

Damage XSide::StartCounting(Window w)
{
    // Raw rectangles are reported for each drawing without the damage having to be subtracted in
    // between.
    Damage d = XDamageCreate(dpy, w, XDamageReportRawRectangles);
    // Creates the empty list; without it Handle would drop every report of this object.
    reports[d];
    XSync(dpy, False);
    return d;
}

void XSide::StopCounting(Damage d)
{
    XDamageDestroy(dpy, d);
    reports.erase(d);
    XSync(dpy, False);
}

namespace {

// Fills the clock's figures of a spin: frames n0..n1 (swap to swap), time in
// the swaps, counted calls and CPU per frame.
void FromClock(Spin& s, const FrameClockFile& clock, uint64_t n0, uint64_t n1, const std::vector<uint64_t>& calls0,
               double cpuNs)
{
    // The interval starts at the end of swap n0 - 1, so at least one swap must come before it.
    if (n0 < 1 || n1 <= n0) {
        return;
    }
    // With n0 = 10 and n1 = 110 this runs from the end of swap 9 to the end of swap 109; 1600 ms
    // over those 100 frames gives 16. The stamps sit in a ring, so the interval must span fewer
    // than kFrameClockCapacity swaps.
    s.msPerFrame = (clock.AfterMs(n1 - 1) - clock.AfterMs(n0 - 1)) / (double)(n1 - n0);
    double inSwap = 0;
    for (uint64_t n = n0; n < n1; ++n) {
        inSwap += clock.AfterMs(n) - clock.BeforeMs(n);
    }
    s.swapMs = inSwap / (double)(n1 - n0);
    for (int c = 0; c < kCountedCalls; ++c) {
        s.callsPerFrame.push_back((double)(clock.clock->calls[c] - calls0[(size_t)c]) / (double)(n1 - n0));
    }
    s.cpuMsPerFrame = cpuNs / 1e6 / (double)(n1 - n0);
}

// The counted calls so far.
std::vector<uint64_t> CallsSoFar(const FrameClockFile& clock)
{
    return std::vector<uint64_t>(clock.clock->calls, clock.clock->calls + kCountedCalls);
}

}  // namespace

Spin MeasureSpin(XSide& x, FrameClockFile* clock, Damage damage, double warmupSeconds, double seconds, pid_t pid)
{
    Spin s;
    // The warm-up counts from the first frame: the first one alone can take
    // far longer than the rest (driver loading, shader compiles).
    double giveUp = NowMs() + 15000;
    // Events are pumped even when the clock is what is watched, so that reports get their times as
    // they arrive. After 15 s without a frame the measurement goes on regardless.
    while ((clock ? clock->Frames() == 0 : x.reports[damage].empty()) && NowMs() < giveUp) {
        x.PumpUntil(NowMs() + 2);
    }
    x.PumpUntil(NowMs() + warmupSeconds * 1000);
    uint64_t n0 = clock ? clock->Frames() : 0;
    std::vector<uint64_t> calls0;
    if (clock) {
        calls0 = CallsSoFar(*clock);
    }
    // The reference stays valid while pumping appends to the list, since map entries do not move;
    // StopCounting ends it.
    std::vector<double>& reports = x.reports[damage];
    size_t r0 = reports.size();
    double cpu0 = CpuNs(pid);
    x.PumpUntil(NowMs() + seconds * 1000);
    double cpu1 = CpuNs(pid);
    size_t r1 = reports.size();
    if (clock) {
        uint64_t n1 = clock->Frames();
        FromClock(s, *clock, n0, n1, calls0, cpu1 - cpu0);
        if (n0 >= 1 && n1 > n0) {
            s.damagePerSwap = (double)(r1 - r0) / (double)(n1 - n0);
        }
    }
    // n reports enclose n - 1 gaps: 100 reports spread over 1584 ms give 1584 / 99 = 16 ms.
    if (r1 - r0 >= 3) {
        s.damageMsPerFrame = (reports[r1 - 1] - reports[r0]) / (double)(r1 - r0 - 1);
        // Without a clock each report stands for one frame in the CPU figure.
        if (clock == nullptr) {
            s.cpuMsPerFrame = (cpu1 - cpu0) / 1e6 / (double)(r1 - r0);
        }
    }
    return s;
}

Spin MeasureClockSpin(FrameClockFile& clock, double warmupSeconds, double seconds, pid_t pid, pid_t compositor)
{
    Spin s;
    double giveUp = NowMs() + 15000;
    while (clock.Frames() == 0 && NowMs() < giveUp) {
        SleepMs(2);
    }
    SleepMs(warmupSeconds * 1000);
    uint64_t n0 = clock.Frames();
    std::vector<uint64_t> calls0 = CallsSoFar(clock);
    double cpu0 = CpuNs(pid);
    double other0 = compositor > 0 ? CpuNs(compositor) : -1;
    SleepMs(seconds * 1000);
    double cpu1 = CpuNs(pid);
    double other1 = compositor > 0 ? CpuNs(compositor) : -1;
    uint64_t n1 = clock.Frames();
    FromClock(s, clock, n0, n1, calls0, cpu1 - cpu0);
    // CpuNs gives -1 for a process that is gone, and an unknown compositor is set to -1 above;
    // either leaves the figure NAN.
    if (other0 >= 0 && other1 >= 0 && n1 > n0) {
        s.compositorCpuMsPerFrame = (other1 - other0) / 1e6 / (double)(n1 - n0);
    }
    return s;
}

std::optional<std::pair<int, int>> FrameClockFile::SurfaceSize(double timeoutMs) const
{
    __atomic_store_n(&clock->sizeWanted, 1, __ATOMIC_RELEASE);
    double until = NowMs() + timeoutMs;
    // The hook clears the request after writing the size, so seeing 0 here means surfaceSize can
    // be read. After a timeout the request stays set, and a later swap may still answer it.
    while (__atomic_load_n(&clock->sizeWanted, __ATOMIC_ACQUIRE) != 0) {
        if (NowMs() > until) {
            return std::nullopt;
        }
        SleepMs(1);
    }
    return std::make_pair((int)clock->surfaceSize[0], (int)clock->surfaceSize[1]);
}

}  // namespace bench
