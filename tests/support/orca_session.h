// Orca, GNOME's screen reader, on a private display and session bus, and
// what it said: the tests' one way to run it (through orca_session.py,
// which the browser tests can run too). Orca speaks from the events the
// programs send, not from their trees, so what it says is what a user of a
// screen reader hears.
#ifndef QUELLSPAN_TESTS_SUPPORT_ORCA_SESSION_H
#define QUELLSPAN_TESTS_SUPPORT_ORCA_SESSION_H

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/wait.h"

namespace harness {

class OrcaSession {
public:
    // Starts Orca in workDir on the X display and session bus that env names
    // (DISPLAY, DBUS_SESSION_BUS_ADDRESS; the accessibility bus must be up),
    // and waits until it has said its first words. Throws if it does not.
    OrcaSession(const std::string& workDir, const std::vector<EnvSetting>& env);
    ~OrcaSession();
    OrcaSession(const OrcaSession&) = delete;
    OrcaSession& operator=(const OrcaSession&) = delete;

    // What Orca said so far, one utterance each, its blanks and line feeds
    // made single spaces.
    std::vector<std::string> Said();
    // Waits until what Orca says after its first `from` utterances holds
    // every phrase of wanted, in that order (a phrase within an utterance,
    // several within one; blanks compared as in Said); the last look at
    // what it said after from.
    Polled<std::vector<std::string>> WaitToSay(const std::vector<std::string>& wanted, size_t from, Millis timeout);
    // The events Orca got and what it said, for failure messages.
    std::string Log();

private:
    std::string workDir_, log_;
    std::vector<EnvSetting> env_;
    std::unique_ptr<ChildProcess> orca_;
};

// The utterances, one a line, for failure messages.
std::string Listing(const std::vector<std::string>& said);

}  // namespace harness

#endif
