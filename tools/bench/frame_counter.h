// Driving X and counting frames for quellspan-bench, on the tests' harness
// (tests/support): windows found by title as they map, input through XTEST,
// and every picture put on a window counted through the X DAMAGE extension,
// beside the frame clock that the swap hook or the replay fills from inside.
#ifndef QUELLSPAN_TOOLS_BENCH_FRAME_COUNTER_H
#define QUELLSPAN_TOOLS_BENCH_FRAME_COUNTER_H

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <sys/types.h>

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/x_display.h"
#include "tools/bench/frame_clock.h"

namespace bench {

double NowMs();
void SleepMs(double ms);
[[noreturn]] void Fail(const std::string& what);

// CPU time of every thread of a process so far, in nanoseconds; -1 if gone.
double CpuNs(pid_t pid);

// A frame clock in a file of its own, handed to the swapping process through
// QS_FRAME_CLOCK; removed on destruction.
struct FrameClockFile {
    std::string path;
    QsFrameClock* clock = nullptr;

    explicit FrameClockFile(const std::string& p);
    ~FrameClockFile();
    uint64_t Frames() const { return __atomic_load_n(&clock->frames, __ATOMIC_ACQUIRE); }
    double AfterMs(uint64_t n) const { return clock->after[n % kFrameClockCapacity] / 1e6; }
    double BeforeMs(uint64_t n) const { return clock->before[n % kFrameClockCapacity] / 1e6; }
    // When a start-up step ended (NAN if it never ran).
    double MarkEndMs(int mark) const
    {
        uint64_t t = __atomic_load_n(&clock->marks[mark][1], __ATOMIC_ACQUIRE);
        return t == 0 ? NAN : t / 1e6;
    }
    // Swaps made through eglSwapBuffers (the Wayland driver's).
    uint64_t EglFrames() const { return __atomic_load_n(&clock->eglFrames, __ATOMIC_ACQUIRE); }
    // The EGL surface's size in device pixels at the next swap; none if no
    // EGL swap answers within the time.
    std::optional<std::pair<int, int>> SurfaceSize(double timeoutMs) const;
};

// The benchmark's connection: the harness's X client, with maps and DAMAGE
// reports handled as they arrive.
struct XSide {
    std::unique_ptr<harness::XClient> client;
    Display* dpy = nullptr;
    Window root = 0;
    int damageEvent = 0;
    // Damage objects being counted: time of each completed report.
    std::map<Damage, std::vector<double>> reports;

    void Open(const std::string& name);
    std::string Title(Window w);
    // Handles events until the time is reached.
    void PumpUntil(double untilMs);
    // A viewable top-level window whose title starts with prefix; checked on
    // every map and every 20 ms. The time is when we saw it.
    std::optional<std::pair<Window, double>> WaitWindow(const std::string& prefix, double timeoutMs,
                                                        const std::function<bool()>& alive);
    std::optional<Window> Scan(const std::string& prefix);

    // Input, as a user makes it.
    void SendDelete(Window w);
    void Key(Window focus, KeySym sym);
    void Click(int x, int y);

    Damage StartCounting(Window w);
    void StopCounting(Damage d);

private:
    void Handle(const XEvent& e, double at);
};

// What one variant did while it spun.
struct Spin {
    double msPerFrame = NAN;        // from the frame clock (swap to swap)
    double damageMsPerFrame = NAN;  // from outside
    double swapMs = NAN;            // time inside glXSwapBuffers or eglSwapBuffers
    double damagePerSwap = NAN;
    std::vector<double> callsPerFrame;
    double cpuMsPerFrame = NAN;            // CPU time of all the process's threads
    double compositorCpuMsPerFrame = NAN;  // the same of the compositor (sway)
    double firstFrameMs = NAN;             // process start to the end of the first swap
    double firstSwapMs = NAN;              // time inside the first glXSwapBuffers
};

// Lets the variant warm up from its first frame, then times frames for the
// given seconds. Without a clock (Wine), frames are counted from outside only.
Spin MeasureSpin(XSide& x, FrameClockFile* clock, Damage damage, double warmupSeconds, double seconds, pid_t pid);
// The same from the frame clock alone, where there is no X server to count
// from outside (a Wayland compositor); the compositor's CPU time per frame
// too, if its process is known (not -1).
Spin MeasureClockSpin(FrameClockFile& clock, double warmupSeconds, double seconds, pid_t pid, pid_t compositor);

}  // namespace bench

#endif
