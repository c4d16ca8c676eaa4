// The native program on an X display: windows found by their titles, text
// read from what the program draws, input made with XTEST.
#ifndef QUELLSPAN_TESTS_E2E_X11_DRIVER_H
#define QUELLSPAN_TESTS_E2E_X11_DRIVER_H

#include <chrono>
#include <memory>
#include <string>

#include "tests/e2e/program_driver.h"

namespace e2e {

class X11Driver : public ProgramDriver {
public:
    // Starts the program on the display. textLogger is the preload library
    // that records drawn text; workDir receives the logs.
    X11Driver(XClient& x, const std::string& program, const std::string& display, const std::string& textLogger,
              const std::string& workDir, const std::vector<EnvSetting>& extraEnv = {});

    std::optional<std::string> WaitForBox(const std::string& caption, Millis timeout) override;
    bool ReadsExactText() const override { return false; }
    bool DismissBox(const std::string& caption, Dismissal how) override;
    bool WindowExists(const std::string& title) override;
    std::optional<Rect> WaitForWindow(const std::string& title, Millis timeout) override;
    bool TypeChar(char c) override;
    bool StartHoldingKey(char c, Millis hold) override;
    bool KeyHeld() override;
    bool Drag(const std::vector<Point>& path) override;
    bool RequestClose() override;
    std::optional<ExitStatus> WaitForExit(Millis timeout) override;
    std::string Log() override;

    ChildProcess& Process() { return *process_; }
    XWindow MainWindow() const { return window_; }

private:
    std::string textLog_, outputLog_;
    size_t textSeen_ = 0;  // text drawn before this offset belongs to closed boxes
    std::unique_ptr<ChildProcess> process_;
    XWindow window_ = 0;
    Rect client_;
    unsigned long heldKey_ = 0;  // the keysym held, 0 for none
    std::chrono::steady_clock::time_point heldUntil_;
};

}  // namespace e2e

#endif
