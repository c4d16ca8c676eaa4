// The snapshot of frame n equals, pixel for pixel, the viewer's frame n read
// from its window on Xvfb at the same size.
//
// The viewer runs unchanged on a private Xvfb with the frame_capture library
// preloaded, which reads its window right after the swaps of frames 1 and 2.
// The notice box is dismissed with Return, as a user would. Then:
//   snapshot --frames 0 == viewer frame 1
//   snapshot --frames 1 == viewer frame 2
//   viewer frame 1 != viewer frame 2 (the spin moves the figure, so the two
//                                     equalities pin the frame count down)
#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "tests/support/child_process.h"
#include "tests/support/x_display.h"

namespace {

using harness::Millis;

const char kNoticeCaptionPrefix[] = "soft by Ostrel";

// A viewable top-level window whose title starts with prefix, once there is one.
std::optional<harness::XWindow> WaitForTitlePrefix(harness::XClient& x, const std::string& prefix,
                                                   harness::ChildProcess& owner, Millis timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline && owner.Running()) {
        for (harness::XWindow w : x.TopLevelWindows()) {
            std::optional<std::string> title = x.Title(w);
            std::optional<harness::WindowInfo> info = x.Info(w);
            if (title && title->rfind(prefix, 0) == 0 && info && info->viewable)
                return w;
        }
        std::this_thread::sleep_for(Millis(100));
    }
    return std::nullopt;
}

bool WaitForFile(const std::string& path, Millis timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(Millis(100));
    }
    return true;
}

// Number of pixels in which two pictures differ (ImageMagick's absolute error).
std::string Differing(const std::string& a, const std::string& b, const std::string& scratch)
{
    harness::RunResult r = harness::Run({"compare", "-metric", "AE", a, b, "null:"}, {}, Millis(60000), scratch);
    std::string count = r.err;
    while (!count.empty() && isspace(static_cast<unsigned char>(count.back())))
        count.pop_back();
    return count;
}

TEST(SnapshotMatchesViewer, FirstTwoFramesArePixelForPixelTheViewers)
{
    harness::TempDir work("quellspan-snapshot-match-");
    const std::string dir = work.Path();
    // A 1080-high screen gives the viewer its usual 972 x 972 window.
    harness::XvfbServer server(1920, 1080, true, dir + "/xvfb.log");
    harness::XClient x(server.Display());
    const std::string log = dir + "/viewer.log";
    harness::ChildProcess viewer({QS_VIEWER},
                                 {{"DISPLAY", server.Display()},
                                  {"QS_CAPTURE_DIR", dir},
                                  {"QS_CAPTURE_FRAMES", "2"},
                                  {"LD_PRELOAD", QS_FRAME_CAPTURE}},
                                 log);

    std::optional<harness::XWindow> notice = WaitForTitlePrefix(x, kNoticeCaptionPrefix, viewer, Millis(20000));
    ASSERT_TRUE(notice) << "no notice box appeared: " << harness::Tail(log);
    // The box takes the keyboard focus itself once mapped; Return, typed
    // then, must reach it.
    ASSERT_TRUE(x.WaitForFocus(*notice, Millis(20000))) << "the notice never took the keyboard focus";
    ASSERT_TRUE(x.TypeKeyInto(*notice, XK_Return, false)) << "Return did not reach the notice";

    ASSERT_TRUE(WaitForFile(dir + "/frame-2.ppm", Millis(30000)))
        << "no frames read from the viewer's window: " << harness::Tail(log);
    viewer.Kill();

    std::ifstream ppm(dir + "/frame-1.ppm");
    std::string magic;
    int width = 0, height = 0;
    ppm >> magic >> width >> height;
    std::cout << "viewer's drawing area: " << width << " x " << height << "\n";
    ASSERT_GT(width, 0);
    ASSERT_EQ(width, height) << "the viewer's drawing area is not square";

    for (int n = 1; n <= 2; ++n) {
        const std::string shot = dir + "/snapshot-" + std::to_string(n) + ".png";
        harness::RunResult r =
            harness::Run({QS_SNAPSHOT, "--size", std::to_string(width), "--frames", std::to_string(n - 1), "-o", shot},
                         {{"DISPLAY", std::nullopt}}, Millis(120000), dir);
        ASSERT_TRUE(r.Succeeded()) << r.err;
        const std::string frame = dir + "/frame-" + std::to_string(n) + ".ppm";
        const std::string d = Differing(frame, shot, dir);
        std::cout << "frame " << n << ": viewer and snapshot differ in " << d << " pixels\n";
        if (d != "0") {
            // Kept beside the test's other output in the build tree, where
            // the next run replaces them.
            const std::string keep = std::string(QS_KEEP_DIR) + "/mismatch-" + std::to_string(n);
            std::filesystem::create_directories(keep);
            std::filesystem::copy(frame, keep, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::copy(shot, keep, std::filesystem::copy_options::overwrite_existing);
            ADD_FAILURE() << "the snapshot does not equal the viewer's frame " << n << "; pictures kept in " << keep;
        }
    }
    const std::string d = Differing(dir + "/frame-1.ppm", dir + "/frame-2.ppm", dir);
    std::cout << "viewer frames 1 and 2 differ in " << d << " pixels\n";
    EXPECT_NE(d, "0") << "frames 1 and 2 are the same: the spin did not move the figure";
}

}  // namespace
