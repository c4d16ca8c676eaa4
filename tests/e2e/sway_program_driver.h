// The native program on a headless sway: windows found in sway's tree by
// their titles, a box's text read from what the program lays out with pango,
// input through the compositor, pictures through grim in device pixels.
#ifndef QUELLSPAN_TESTS_E2E_SWAY_PROGRAM_DRIVER_H
#define QUELLSPAN_TESTS_E2E_SWAY_PROGRAM_DRIVER_H

#include <memory>
#include <string>

#include "tests/e2e/program_driver.h"
#include "tests/support/sway_session.h"

namespace e2e {

class SwayProgramDriver : public ProgramDriver {
public:
    // Starts the program on the compositor, with no X display. textLogger is
    // the preload library that records laid-out text; workDir receives the logs.
    SwayProgramDriver(SwaySession& sway, const std::string& program, const std::string& textLogger,
                      const std::string& workDir, const std::vector<EnvSetting>& extraEnv = {});

    std::optional<std::string> WaitForBox(const std::string& caption, Millis timeout) override;
    bool ReadsExactText() const override { return false; }  // the box lays out each line apart
    bool DismissBox(const std::string& caption, Dismissal how) override;
    bool WindowExists(const std::string& title) override;
    std::optional<Rect> WaitForWindow(const std::string& title, Millis timeout) override;
    // The sway backend can only say that the input was sent (swaymsg and
    // wtype succeeded, the compositor took the pointer events), not that it
    // reached the window.
    bool TypeChar(char c) override;
    bool StartHoldingKey(char c, Millis hold) override;
    bool KeyHeld() override;
    bool Drag(const std::vector<Point>& path) override;
    bool RequestClose() override;
    std::optional<ExitStatus> WaitForExit(Millis timeout) override;
    std::string Log() override;
    Picture Grab(const Rect& r) override { return sway_.Grab(r); }
    double GrabScale() const override { return sway_.Scale(); }

    // Types f with Alt held; true if it was sent.
    bool TypeAltF();
    ChildProcess& Process() { return *process_; }

private:
    // Gives the keyboard focus to the toplevel with the title; true if sway
    // accepted the command.
    bool Focus(const std::string& title);
    // Waits until no toplevel has the title; false on time-out.
    bool WaitUntilGone(const std::string& title);

    SwaySession& sway_;
    std::string textLog_, outputLog_;
    size_t textSeen_ = 0;  // text laid out before this offset belongs to closed boxes
    std::unique_ptr<ChildProcess> process_;
    std::string windowTitle_;
    std::unique_ptr<ChildProcess> holder_;  // the wtype that holds a key
};

}  // namespace e2e

#endif
