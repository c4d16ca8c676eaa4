// The Windows build of the viewer under Wine, in a Wine prefix of the test's
// own: boxes and windows are found, read and driven by a small Win32 program
// (wine_probe.exe) run in the same prefix; pixels are read from the X display
// that Wine draws on.
#ifndef QUELLSPAN_TESTS_WINE_WINE_DRIVER_H
#define QUELLSPAN_TESTS_WINE_WINE_DRIVER_H

#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/program_driver.h"

namespace e2e {

// A fresh Wine prefix under a temporary directory, without the Mono and
// Gecko installers and without the menu builder, with a home folder of its
// own beside it, and with unmanaged windows (without a window manager,
// managed windows stall DestroyWindow). Its Wine server is ended on
// destruction.
class WinePrefix {
public:
    WinePrefix();
    ~WinePrefix();
    const std::string& Path() const { return path_; }
    const std::string& ScratchDir() const { return dir_.Path(); }
    // The environment every Wine process of the prefix runs with.
    std::vector<EnvSetting> Env(const std::string& display) const;
    // Ends every Wine process of the prefix and waits for the server to go.
    void KillServer() const;

private:
    TempDir dir_{"quellspan-wine-"};
    std::string path_;
};

class WineDriver : public ProgramDriver {
public:
    WineDriver(XClient& x, const WinePrefix& prefix, const std::string& display, const std::string& exe,
               const std::string& probe);

    std::optional<std::string> WaitForBox(const std::string& caption, Millis timeout) override;
    bool ReadsExactText() const override { return true; }
    bool DismissBox(const std::string& caption, Dismissal how) override;
    bool WindowExists(const std::string& title) override;
    std::optional<Rect> WaitForWindow(const std::string& title, Millis timeout) override;
    bool TypeChar(char c) override;
    bool Drag(const std::vector<Point>& path) override;
    bool RequestClose() override;
    std::optional<ExitStatus> WaitForExit(Millis timeout) override;
    std::string Log() override;
    // What Active Accessibility says of the window with the title and of its
    // controls (the probe's "accessible"); empty if the window is not there.
    std::string Accessible(const std::string& title);

private:
    // Runs the probe with the arguments; waits at most the probe's own limit
    // plus the time Wine takes to start it.
    RunResult Probe(const std::vector<std::string>& args, Millis limit = Millis(0));

    const WinePrefix& prefix_;
    std::string display_, probe_, outputLog_, title_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace e2e

#endif
