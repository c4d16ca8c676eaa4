/*
 * Runs single trials of the viewer, its replay loops and its Windows build, and times how the
 * viewer reacts to losing its X server. A trial starts a child process with its own log, finds its
 * windows by title and gets past the notice where there is one, then hands the window to
 * MeasureSpin. Frame times come from a clock file named in the child's environment, except under
 * Wine, where only damage on the window is counted. The replay needs the window size, visual and
 * recording in the Context, so RecordFrame has to come before RunReplay.
 */
#include "tools/bench/variants.h"

#include <X11/keysym.h>

#include <cstdio>
#include <memory>

#include "tests/support/child_process.h"

namespace bench {
namespace {

const char kNoticeCaptionPrefix[] = "soft by Ostrel";
const char kWindowTitle[] = "VARNIS & OSTREL - Quellspan";
// How long a process asked to end may take before it is killed.
constexpr harness::Millis kStopGrace{2000};

}  // namespace

void ShowLog(const std::string& path)
{
    // A log that cannot be opened is passed over silently, so this can be called on any failure
    // path.
    FILE* f = fopen(path.c_str(), "r");
    if (f == nullptr) {
        return;
    }
    char line[512];
    // fgets takes at most 511 characters at a time, so a longer line comes out in several pieces,
    // each with its own prefix.
    while (fgets(line, sizeof line, f)) {
        fprintf(stderr, "  | %s", line);
    }
    fclose(f);
}

// Times start-up, then the spinning, then the still window, and last the exit. The order is fixed:
// the click ends the spinning for good, and Escape ends the process whose CPU time and memory are
// read before it.
ProgramTrial RunProgram(Context& c, const std::string& path)
{
    ProgramTrial t;
    FrameClockFile clock(c.temp + "/program.clock");
    std::string log = c.Log("program");
    double start = NowMs();
    harness::ChildProcess child({path},
                                {{"DISPLAY", c.display}, {"LD_PRELOAD", c.o.hook}, {kFrameClockEnv, clock.path}}, log);
    auto alive = [&] { return child.Running(); };
    auto notice = c.x.WaitWindow(kNoticeCaptionPrefix, 10000, alive);
    if (!notice) {
        ShowLog(log);
        Fail("the viewer showed no notice");
    }
    t.noticeShownMs = notice->second - start;
    // A person reads the notice before pressing OK; the viewer uses that time
    // to load the GL driver. Dismiss it after a short reading pause.
    SleepMs(kNoticeReadingMs);
    // Stamped before the request is sent, so the start-up figures include its delivery.
    double dismissed = NowMs();
    c.x.SendDelete(notice->first);
    auto main = c.x.WaitWindow(kWindowTitle, 10000, alive);
    if (!main) {
        ShowLog(log);
        child.Stop(kStopGrace);
        Fail("the viewer's window did not appear");
    }
    // Waits up to 10 s for the first stamped frame, and gives up sooner if the viewer ends. The
    // polling interval does not blur the results, since the times come from the clock file.
    double until = NowMs() + 10000;
    while (clock.Frames() == 0) {
        if (NowMs() > until || !alive()) {
            ShowLog(log);
            child.Stop(kStopGrace);
            Fail("the viewer drew no frame after the notice (is the swap hook preloaded?)");
        }
        SleepMs(0.2);
    }
    // With the dismissal at 5000, the first swap begun at 5080 and finished at 5084, firstFrameMs
    // is 84, firstSwapMs 4 and swapBeginMs 80.
    t.firstFrameMs = clock.AfterMs(0) - dismissed;
    t.firstSwapMs = clock.AfterMs(0) - clock.BeforeMs(0);
    t.swapBeginMs = clock.BeforeMs(0) - dismissed;
    t.mappedMs = main->second - dismissed;
    // A step that finished while the notice was still up gives a negative value here.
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
    // Gives the window's origin in root coordinates, which the click at the window's centre needs.
    XTranslateCoordinates(c.x.dpy, w, c.x.root, 0, 0, &rx, &ry, &childWin);

    Damage damage = c.x.StartCounting(w);
    t.spin = MeasureSpin(c.x, &clock, damage, c.o.warmup, c.o.seconds, child.Pid());

    // Still: a click and release stops the spin for good; one last frame.
    c.x.Click(rx + a.width / 2, ry + a.height / 2);
    // Half a second for the last frame to pass, so that it is not counted among the still frames.
    c.x.PumpUntil(NowMs() + 500);
    uint64_t frames0 = clock.Frames();
    double cpu0 = CpuNs(child.Pid());
    c.x.PumpUntil(NowMs() + c.o.stillSeconds * 1000);
    double cpu1 = CpuNs(child.Pid());
    t.stillFrames = (double)(clock.Frames() - frames0);
    // CpuNs is in nanoseconds: 3,000,000 ns used over 2 still seconds is 3 ms / 2, or 1.5 ms per
    // second.
    t.stillCpuMsPerS = (cpu1 - cpu0) / 1e6 / c.o.stillSeconds;
    // VmHWM is the peak resident size since the process started, so it covers loading and spinning
    // too. It has to be read while the process is alive.
    t.peakRssKb = (double)harness::StatusKb(child.Pid(), "VmHWM");
    c.x.StopCounting(damage);

    c.x.Key(w, XK_Escape);
    std::optional<harness::ExitStatus> status = child.Wait(harness::Millis(5000));
    // Only a normal exit sets exitCode. After a signal or a time-out it keeps its -1, and the log
    // is shown.
    if (status && status->exited) {
        t.exitCode = status->code;
    } else {
        child.Stop(kStopGrace);
        ShowLog(log);
    }
    return t;
}

// Runs the replay program on a window of the recorded size and visual until the measurement is
// over, then stops it from here.
Spin RunReplay(Context& c, const std::string& mode)
{
    FrameClockFile clock(c.temp + "/" + mode + ".clock");
    std::string log = c.Log(mode);
    // The same string is given to the child as its title and used to find its window, so the two
    // must stay equal.
    std::string title = "quellspan-bench " + mode;
    double start = NowMs();
    char visual[32];
    snprintf(visual, sizeof visual, "0x%lx", c.visual);
    harness::ChildProcess child(
        {c.o.replay, "--mode", mode, "--stream", c.recording, "--width", std::to_string(c.width), "--height",
         std::to_string(c.height), "--visual", visual, "--title", title},
        {{"DISPLAY", c.display}, {kFrameClockEnv, clock.path}}, log);
    auto alive = [&] { return child.Running(); };
    auto w = c.x.WaitWindow(title, 10000, alive);
    if (!w) {
        ShowLog(log);
        child.Stop(kStopGrace);
        Fail("the " + mode + " loop did not start");
    }
    Damage damage = c.x.StartCounting(w->first);
    Spin s = MeasureSpin(c.x, &clock, damage, c.o.warmup, c.o.seconds, child.Pid());
    c.x.StopCounting(damage);
    child.Stop(kStopGrace);
    if (clock.Frames() > 0) {
        // Counted from the start of the process, as there is no notice to dismiss; RunProgram
        // counts from the dismissal instead.
        s.firstFrameMs = clock.AfterMs(0) - start;
        s.firstSwapMs = clock.AfterMs(0) - clock.BeforeMs(0);
    }
    if (c.o.verbose) {
        ShowLog(log);
    }
    return s;
}

namespace {

void StopWine(Context& c)
{
    std::string log = c.Log("wineserver");
    // Ends every process in this Wine prefix, the viewer included, and not just the wine command
    // started here.
    harness::ChildProcess k({"wineserver", "-k"}, {{"WINEPREFIX", c.o.winePrefix}}, log);
    if (!k.Wait(harness::Millis(10000))) {
        k.Stop(kStopGrace);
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
        // Starting at 0 leaves w's own size in place when no child is viewable. With viewable
        // children of 1000 x 680 and 200 x 30, the areas are 680000 and 6000, and the first one
        // wins. Only direct children are looked at.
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

}  // namespace

// A failed start returns none after cleaning up, where RunProgram would call Fail. Each way out
// runs StopWine.
std::optional<WineTrial> RunWine(Context& c)
{
    WineTrial t;
    std::string log = c.Log("wine");
    harness::ChildProcess child({"wine", c.o.wineExe},
                                {{"DISPLAY", c.display}, {"WINEPREFIX", c.o.winePrefix}, {"WINEDEBUG", "-all"}}, log);
    auto alive = [&] { return child.Running(); };
    auto notice = c.x.WaitWindow(kNoticeCaptionPrefix, 30000, alive);
    if (!notice) {
        ShowLog(log);
        child.Stop(kStopGrace);
        StopWine(c);
        fprintf(stderr, "quellspan-bench: the Windows build showed no notice under Wine\n");
        return std::nullopt;
    }
    // The close request first; keys as a fallback (Wine may drop injected keys).
    c.x.SendDelete(notice->first);
    std::optional<std::pair<Window, double>> main;
    // Up to 20 waits of 500 ms, about 10 s in all. Return is pressed only while a notice can still
    // be found.
    for (int attempt = 0; attempt < 20 && !main; ++attempt) {
        main = c.x.WaitWindow(kWindowTitle, 500, alive);
        if (!main && c.x.Scan(kNoticeCaptionPrefix)) {
            c.x.Key(notice->first, XK_Return);
        }
    }
    if (!main) {
        ShowLog(log);
        child.Stop(kStopGrace);
        StopWine(c);
        fprintf(stderr, "quellspan-bench: the Windows build's window did not appear under Wine\n");
        return std::nullopt;
    }
    DrawnArea(c.x.dpy, main->first, &t.width, &t.height);
    Damage damage = c.x.StartCounting(main->first);
    // No hook is loaded under Wine, so there is no clock to pass and frames are counted from
    // damage alone. The warm-up is half a second longer: 1.2 s with the default 0.7.
    t.spin = MeasureSpin(c.x, nullptr, damage, c.o.warmup + 0.5, c.o.seconds, child.Pid());
    c.x.StopCounting(damage);
    // Comes before the wait because this is what makes the viewer end.
    StopWine(c);
    if (!child.Wait(harness::Millis(5000))) {
        child.Stop(kStopGrace);
    }
    return t;
}

namespace {

// What the viewer shows when its server is killed.
enum class LossMoment { kNotice, kSpinning, kStill };

// A viewable top-level window whose title starts with prefix, once there is
// one; none after the time-out.
std::optional<harness::WindowInfo> WaitTitled(harness::XClient& x, const std::string& prefix, double timeoutMs)
{
    const double until = NowMs() + timeoutMs;
    // The windows are scanned at least once, even with a time-out of zero.
    do {
        for (harness::XWindow w : x.TopLevelWindows()) {
            std::optional<std::string> title = x.Title(w);
            std::optional<harness::WindowInfo> info = x.Info(w);
            // A window can vanish between the listing and the queries, so title and info are both
            // checked before use.
            if (title && title->rfind(prefix, 0) == 0 && info && info->viewable) {
                return info;
            }
        }
        SleepMs(20);
    } while (NowMs() < until);
    return std::nullopt;
}

// One viewer on a server of its own, the server killed at the moment; the
// ms until the viewer ended, NAN if it did not in time.
double TimeServerLoss(Context& c, LossMoment moment)
{
    // Declared before the client and the viewer, so on an early return the viewer is destroyed
    // first and the server last.
    auto server = std::make_unique<harness::XvfbServer>(1920, 1080, true, c.Log("loss-xvfb"));
    auto x = std::make_unique<harness::XClient>(server->Display());
    std::string log = c.Log("loss");
    harness::ChildProcess child({c.o.program}, {{"DISPLAY", server->Display()}}, log);
    std::optional<harness::WindowInfo> notice = WaitTitled(*x, kNoticeCaptionPrefix, 10000);
    if (!notice || !x->WaitForFocus(notice->id, harness::Millis(10000))) {
        ShowLog(log);
        return NAN;
    }
    if (moment != LossMoment::kNotice) {
        std::optional<harness::WindowInfo> main;
        if (x->SendDeleteRequest(notice->id)) {
            main = WaitTitled(*x, kWindowTitle, 10000);
        }
        if (!main) {
            ShowLog(log);
            return NAN;
        }
        SleepMs(500);  // frames follow one another
        if (moment == LossMoment::kStill) {
            const harness::Rect& r = main->rect;
            bool clicked = x->MovePointerTo(r.x + r.width / 2, r.y + r.height / 2) && x->PressInto(main->id, 1);
            // The release comes first in the test, so the button is let go even when the move or
            // the press failed.
            if (!(x->ReleaseButton(1) && clicked)) {
                return NAN;
            }
            SleepMs(500);  // the last frame drawn
        }
    }
    // Our own connection is closed before the kill, so that the server's death reaches the viewer
    // alone.
    x.reset();
    // Taken before Kill, because the viewer may already have ended when Kill returns. The result
    // therefore includes the time Kill itself takes.
    const double killed = NowMs();
    server->Kill();  // returns once the server is gone, so the viewer may be too
    std::optional<harness::ExitStatus> status = child.Wait(harness::kExitAfterServerLoss);
    return status ? NowMs() - killed : NAN;
}

}  // namespace

ServerLossTrial RunServerLoss(Context& c)
{
    ServerLossTrial t;
    t.noticeMs = TimeServerLoss(c, LossMoment::kNotice);
    t.spinningMs = TimeServerLoss(c, LossMoment::kSpinning);
    t.stillMs = TimeServerLoss(c, LossMoment::kStill);
    return t;
}

void RecordFrame(Context& c)
{
    // RunReplay passes this path on as its stream.
    c.recording = c.temp + "/frame.calls";
    std::string log = c.Log("record");
    harness::ChildProcess rec({c.o.recorder, c.recording, std::to_string(c.width), std::to_string(c.height)}, {}, log);
    std::optional<harness::ExitStatus> status = rec.Wait(harness::Millis(30000));
    // A time-out, a signal and a non-zero exit code all count as failure.
    if (!status || !status->exited || status->code != 0) {
        ShowLog(log);
        Fail("recording the frame failed");
    }
    ShowLog(log);
}

}  // namespace bench
