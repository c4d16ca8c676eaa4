// One trial of each variant quellspan-bench compares, on one X display:
//   program  the real viewer, untouched; a preloaded hook stamps each
//            glXSwapBuffers (and counts calls that may cost a round trip)
//   limit    the viewer's own recorded frame replayed from flat arrays
//   floor    clear and swap only
//   wine     the Windows build under Wine, counted from outside
//   sway     the real viewer on a private headless sway (its Wayland driver,
//            EGL), at scale 2 and 1; the same hook stamps each eglSwapBuffers
#ifndef QUELLSPAN_TOOLS_BENCH_VARIANTS_H
#define QUELLSPAN_TOOLS_BENCH_VARIANTS_H

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tools/bench/frame_counter.h"

namespace bench {

// How long the harness leaves the notice up, as a quick reader would.
constexpr double kNoticeReadingMs = 700;

struct Options {
    std::string program = QS_BENCH_PROGRAM;
    std::string hook = QS_BENCH_HOOK;
    std::string recorder = QS_BENCH_RECORDER;
    std::string replay = QS_BENCH_REPLAY;
    std::string wineExe;
    // Another build of the viewer (--baseline), run like the program in every
    // round: the unhardened build of scripts/bench.sh --unhardened.
    std::string baseline;
    std::string winePrefix;
    int trials = 5;
    double seconds = 3.0;
    double warmup = 0.7;
    double stillSeconds = 2.0;
    bool ownServer = true;
    bool verbose = false;
    // The sway scales measured; none without the Wayland driver or with
    // --no-wayland.
    std::vector<int> swayScales = QS_BENCH_WAYLAND ? std::vector<int>{2, 1} : std::vector<int>{};
};

// What the trials share: the display, a scratch folder, and what the first
// program run found out (window size and visual, the recorded frame).
struct Context {
    Options o;
    XSide x;
    std::string display;
    std::string temp;
    std::string recording;
    int width = 0, height = 0;
    long visual = 0;
    int logSerial = 0;

    // A fresh log file in the scratch folder.
    std::string Log(const std::string& what) { return temp + "/" + std::to_string(++logSerial) + "-" + what + ".log"; }
};

struct ProgramTrial {
    Spin spin;
    double noticeShownMs = NAN;  // process start to the notice on screen
    double firstFrameMs = NAN;   // notice dismissed to the first frame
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

struct WineTrial {
    Spin spin;
    int width = 0, height = 0;  // the drawn area (Wine's client window)
};

struct SwayTrial {
    Spin spin;
    int scale = 0;
    int logicalWidth = 0, logicalHeight = 0;  // the window in sway's tree
    int deviceWidth = 0, deviceHeight = 0;    // the frames (the EGL surface)
};

// The viewer (the build at path) from start to Esc: notice, spinning, still
// after a click.
ProgramTrial RunProgram(Context& c, const std::string& path);
// Records the viewer's set-up and first frame for the window size found.
void RecordFrame(Context& c);
// The reference loops: mode "limit" or "floor".
Spin RunReplay(Context& c, const std::string& mode);
// The Windows build under Wine; none if it would not start.
std::optional<WineTrial> RunWine(Context& c);
// The viewer on a private headless sway at the scale, with no X display,
// spinning; fails unless its window is an xdg-shell one drawn through EGL.
SwayTrial RunSway(Context& c, int scale);

// How long the viewer takes to end once its X server dies, in ms from the
// kill to the exit, on a private Xvfb of its own for each case: with the
// notice shown, spinning, and still. NAN where it did not end within the
// tests' bound (harness::kExitAfterServerLoss) or did not get that far.
struct ServerLossTrial {
    double noticeMs = NAN;
    double spinningMs = NAN;
    double stillMs = NAN;
};
ServerLossTrial RunServerLoss(Context& c);

// Prints a log file to standard error, indented.
void ShowLog(const std::string& path);

}  // namespace bench

#endif
