// A second compositor for the Wayland tests: a private headless weston (one
// output of a given logical size and integer scale, drawn with pixman), read
// back through its screenshooter. weston offers no xdg-decoration, so its
// windows show the frames a client draws itself, and no input: its tests
// only look.
#ifndef QUELLSPAN_TESTS_SUPPORT_WESTON_SESSION_H
#define QUELLSPAN_TESTS_SUPPORT_WESTON_SESSION_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/x_display.h"

namespace harness {

// Reads a PNG file as RGB; an empty picture when it cannot.
Picture ReadPng(const std::string& path);

// For finding windows on a screenshot: the bounding box of the pixels of one
// colour (empty when there are none), and the commonest colour of a
// rectangle with its share of the pixels.
Rect BoxOf(const Picture& p, Rgb colour);
std::pair<Rgb, double> Commonest(const Picture& p, const Rect& r);

class WestonSession {
public:
    // Starts weston on a headless output of width x height logical pixels at
    // the integer scale; workDir receives its log and the screenshots.
    // Throws if it does not come up.
    WestonSession(int width, int height, int scale, const std::string& workDir);
    ~WestonSession();
    WestonSession(const WestonSession&) = delete;
    WestonSession& operator=(const WestonSession&) = delete;

    // What a client needs to find this compositor (and no X display).
    std::vector<EnvSetting> ClientEnv() const;
    // The whole output in device pixels; an empty picture when the
    // screenshooter failed.
    Picture Screenshot();

private:
    std::string workDir_, runtimeDir_;
    std::unique_ptr<TempDir> runtime_;  // XDG_RUNTIME_DIR, 0700
    std::unique_ptr<ChildProcess> weston_;
    int shots_ = 0;
};

}  // namespace harness

#endif
