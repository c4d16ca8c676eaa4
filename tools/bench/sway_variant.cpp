// The sway variant of quellspan-bench: the viewer's Wayland driver on a
// private headless sway (the tests' harness::SwaySession), timed by the swap
// hook through eglSwapBuffers.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>

#include "tests/support/child_process.h"
#include "tools/bench/variants.h"
#if QS_BENCH_WAYLAND
#include "tests/support/sway_session.h"
#endif

namespace bench {

#if QS_BENCH_WAYLAND

namespace {

const char kNoticeCaption[] = "soft by Ostrel - quellspan@example.org ";
const char kWindowTitle[] = "VARNIS & OSTREL - Quellspan";
const harness::Millis kWindowLimit{15000};
constexpr harness::Millis kStopGrace{2000};

// Focuses the process's window (one at a time: the notice, then the main
// window) and presses the key there; false if sway or wtype refused.
bool PressInto(harness::SwaySession& sway, pid_t pid, const std::string& key)
{
    // Sway reads this as one command, such as [pid=1234] focus. The key is sent only after sway
    // has accepted the focus, so a refused focus cannot send it to another window.
    return sway.Message({"[pid=" + std::to_string(pid) + "]", "focus"}) && sway.Key(key);
}

// The compositor's process: the peer of a connection to its Wayland socket
// (found from the session's client environment); -1 if it cannot be told.
pid_t CompositorPid(const harness::SwaySession& sway)
{
    std::string dir, display;
    for (const harness::EnvSetting& e : sway.ClientEnv()) {
        if (e.name == "XDG_RUNTIME_DIR" && e.value) {
            dir = *e.value;
        } else if (e.name == "WAYLAND_DISPLAY" && e.value) {
            display = *e.value;
        }
    }
    // Zeroing the whole address matters: path.copy writes no terminating NUL, so the end of the
    // path comes from these zeros.
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    const std::string path = dir + "/" + display;
    // Equality is refused too, which keeps one byte for the NUL: with Linux's 108-byte sun_path,
    // 107 characters is the longest path accepted.
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    path.copy(address.sun_path, path.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred peer = {};
    socklen_t size = sizeof peer;
    // For a connected Unix socket SO_PEERCRED gives the credentials of the listening side, here
    // the compositor. The chain stops at the first failed step, and the descriptor is closed below
    // whether or not the pid was found.
    bool known = fd >= 0 && connect(fd, (const sockaddr*)&address, sizeof address) == 0 &&
                 getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0;
    if (fd >= 0) {
        close(fd);
    }
    return known ? peer.pid : -1;
}

}  // namespace

// Starts the session and the viewer, gets past the notice, then checks the shell before measuring
// and the EGL frame count after it. The surface size is asked for last, while the viewer still
// draws.
SwayTrial RunSway(Context& c, int scale)
{
    SwayTrial t;
    t.scale = scale;
    // The serial is the counter Context::Log also uses, so no two trials share a folder: at scale
    // 2 with logSerial at 4 this is sway-2-5, and the program's log then starts with 6.
    const std::string dir = c.temp + "/sway-" + std::to_string(scale) + "-" + std::to_string(++c.logSerial);
    mkdir(dir.c_str(), 0700);
    harness::SwaySession sway(scale, dir);

    FrameClockFile clock(c.temp + "/sway.clock");
    std::string log = c.Log("sway-program");
    std::vector<harness::EnvSetting> env = sway.ClientEnv();  // DISPLAY unset
    env.insert(env.end(), {{"LD_PRELOAD", c.o.hook}, {kFrameClockEnv, clock.path}});
    harness::ChildProcess child({c.o.program}, env, log);
    // Shows both logs and stops the viewer before reporting. The code after each check uses the
    // value just tested, such as main->shell, so it depends on Fail not returning.
    auto fail = [&](const std::string& what) {
        ShowLog(log);
        ShowLog(dir + "/sway.log");
        child.Stop(kStopGrace);
        Fail(what + " (sway at scale " + std::to_string(scale) + ")");
    };

    if (!sway.WaitForWindow(kNoticeCaption, kWindowLimit)) {
        fail("the viewer showed no notice on sway");
    }
    SleepMs(kNoticeReadingMs);
    if (!PressInto(sway, child.Pid(), "Return")) {
        fail("Enter could not be given to the notice on sway");
    }
    std::optional<harness::SwayWindow> main = sway.WaitForWindow(kWindowTitle, kWindowLimit);
    if (!main) {
        fail("the viewer's window did not appear on sway");
    }
    if (main->shell != "xdg_shell") {
        fail("the viewer's window on sway is a '" + main->shell +
             "' window, not an xdg_shell one: the Wayland driver is not the one in use");
    }
    t.logicalWidth = main->content.width;
    t.logicalHeight = main->content.height;

    const pid_t compositor = CompositorPid(sway);
    t.spin = MeasureClockSpin(clock, c.o.warmup, c.o.seconds, child.Pid(), compositor);
    const uint64_t frames = clock.Frames();
    // Zero is tested by itself because 0 of 0 would pass the comparison.
    if (frames == 0 || clock.EglFrames() != frames) {
        fail("of " + std::to_string(frames) + " frames on sway, " + std::to_string(clock.EglFrames()) +
             " came through eglSwapBuffers: the Wayland driver's EGL frames are not the ones timed");
    }
    std::optional<std::pair<int, int>> size = clock.SurfaceSize(2000);
    if (!size) {
        fail("the viewer swapped no frame when asked for its surface's size");
    }
    t.deviceWidth = size->first;
    t.deviceHeight = size->second;

    // Stays empty both when Escape was refused and when the viewer did not end within 5 s, so both
    // cases lead to the forced stop. Neither fails the trial, whose figures are already taken.
    std::optional<harness::ExitStatus> status;
    if (PressInto(sway, child.Pid(), "Escape")) {
        status = child.Wait(harness::Millis(5000));
    }
    if (!status) {
        ShowLog(log);
        child.Stop(kStopGrace);
    }
    if (c.o.verbose) {
        ShowLog(log);
    }
    return t;
}

#else

SwayTrial RunSway(Context&, int)
{
    Fail("this build has no Wayland driver, so there is no sway variant (leave it out with --no-wayland)");
}

#endif

}  // namespace bench
