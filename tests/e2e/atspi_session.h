// A screen reader's side of the tests: a private session bus (dbus-daemon,
// as dbus-run-session starts one), the accessibility bus that
// at-spi-bus-launcher starts beside it, and a pyatspi client
// (atspi_client.py) that prints an application's tree and does an object's
// action, as Orca reads and acts through the same library.
#ifndef QUELLSPAN_TESTS_E2E_ATSPI_SESSION_H
#define QUELLSPAN_TESTS_E2E_ATSPI_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace e2e {

using namespace harness;

class AtspiSession {
public:
    // Starts the session bus and, on it unless told not to, the
    // accessibility bus for the window system that displayEnv names
    // (DISPLAY, or a compositor's variables). Throws if either does not
    // come up.
    AtspiSession(const std::string& workDir, const std::vector<EnvSetting>& displayEnv,
                 bool withAccessibilityBus = true);
    ~AtspiSession();
    AtspiSession(const AtspiSession&) = delete;
    AtspiSession& operator=(const AtspiSession&) = delete;

    // What a program needs to find the session bus (and nothing else).
    std::vector<EnvSetting> ClientEnv() const;

    // The application's tree as atspi_client.py prints it; empty while the
    // application is not there.
    std::string Tree(const std::string& application);
    // Waits until the tree is exactly wanted; the last tree seen.
    std::string WaitForTree(const std::string& application, const std::string& wanted, Millis timeout);
    // Does the action of the object of that role and name; true if pyatspi
    // found it and the application answered that it was done.
    bool Act(const std::string& application, const std::string& role, const std::string& name);

    // Stops the session bus (SIGSTOP): it still accepts connections, and
    // never answers.
    void StopSessionBus();
    // Kills both buses at once, as a crash would.
    void Kill();

private:
    RunResult Client(const std::vector<std::string>& arguments);

    std::string workDir_, address_;
    std::vector<EnvSetting> displayEnv_;
    std::unique_ptr<ChildProcess> sessionBus_, accessibilityBus_;
};

// A string as atspi_client.py prints names and texts (JSON's quoting).
std::string Quoted(const std::string& s);

}  // namespace e2e

#endif
