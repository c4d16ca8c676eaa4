/*
 * Runs a private session bus and, if wanted, an accessibility bus as child processes, and queries
 * applications through a Python client. The constructor's order matters: the launcher and the
 * clients can only be started once the session bus has printed its address. Each query is a new
 * client process, so waiting for a tree means running the client again and again.
 */
#include "tests/e2e/atspi_session.h"

#include <signal.h>

#include <stdexcept>

#include "tests/support/wait.h"

namespace e2e {

namespace {

// How long one run of a client may take on a busy machine.
constexpr Millis kClientLimit{20000};

}  // namespace

AtspiSession::AtspiSession(const std::string& workDir, const std::vector<EnvSetting>& displayEnv,
                           bool withAccessibilityBus)
    : workDir_(workDir), displayEnv_(displayEnv)
{
    const std::string addressFile = workDir + "/session-bus.address";
    // With --nofork the daemon is the child itself, so its process id is the one to stop or kill.
    // It prints its address to standard output, which goes to addressFile.
    sessionBus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"dbus-daemon", "--session", "--nofork", "--print-address=1"},
        std::vector<EnvSetting>{}, addressFile, -1, workDir + "/session-bus.log");
    address_ = WaitForLine(addressFile, kConditionLimit);
    // An empty answer means the wait ran out; it has to be ruled out before pop_back, which is
    // undefined on an empty string.
    if (address_.empty())
        throw std::runtime_error("the session bus gave no address: " + Tail(workDir + "/session-bus.log"));
    address_.pop_back();  // the line feed
    if (!withAccessibilityBus)
        return;

    std::vector<EnvSetting> env = displayEnv_;
    env.push_back({"DBUS_SESSION_BUS_ADDRESS", address_});
    accessibilityBus_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{QS_ATSPI_BUS_LAUNCHER, "--launch-immediately"}, env, workDir + "/a11y-bus.log");
    // It is there once its launcher holds its name on the session bus.
    const std::vector<std::string> ask = {"dbus-send",
                                          "--session",
                                          "--print-reply",
                                          "--dest=org.freedesktop.DBus",
                                          "/org/freedesktop/DBus",
                                          "org.freedesktop.DBus.NameHasOwner",
                                          "string:org.a11y.Bus"};
    // A started launcher does not own its name yet. dbus-send also succeeds when the answer is
    // "boolean false", so the reply's text is checked as well as the exit status.
    bool up = WaitUntil(kConditionLimit, [&] {
        RunResult r = Run(ask, ClientEnv(), kClientLimit, workDir_);
        return r.Succeeded() && r.out.find("boolean true") != std::string::npos;
    });
    if (!up)
        throw std::runtime_error("the accessibility bus did not come up: " + Tail(workDir + "/a11y-bus.log"));
}

AtspiSession::~AtspiSession()
{
    Kill();
}

std::vector<EnvSetting> AtspiSession::ClientEnv() const
{
    return {
        {"DBUS_SESSION_BUS_ADDRESS", address_}, {"AT_SPI_BUS_ADDRESS", std::nullopt}, {"NO_AT_BRIDGE", std::nullopt}};
}

RunResult AtspiSession::Client(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {QS_PYATSPI_PYTHON, QS_ATSPI_CLIENT};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<EnvSetting> env = displayEnv_;
    for (const EnvSetting& e : ClientEnv())
        env.push_back(e);
    return Run(argv, env, kClientLimit, workDir_);
}

std::string AtspiSession::Tree(const std::string& application)
{
    RunResult r = Client({"tree", application});
    return r.Succeeded() ? r.out : "";
}

// On a timeout the caller gets the last tree that did not match, so comparing the result with
// wanted shows the difference.
std::string AtspiSession::WaitForTree(const std::string& application, const std::string& wanted, Millis timeout)
{
    return PollUntil(
               timeout, [&] { return Tree(application); }, [&](const std::string& tree) { return tree == wanted; },
               Millis(100))
        .last;
}

bool AtspiSession::Act(const std::string& application, const std::string& role, const std::string& name)
{
    return Client({"act", application, role, name}).Succeeded();
}

void AtspiSession::StopSessionBus()
{
    kill(sessionBus_->Pid(), SIGSTOP);
}

void AtspiSession::Kill()
{
    // Null when the session was made without an accessibility bus.
    if (accessibilityBus_)
        accessibilityBus_->Kill();
    if (sessionBus_)
        sessionBus_->Kill();
}

// Escapes quotes, backslashes and line feeds only; other characters pass as they are. For example,
// the four characters a, quote, b, line feed come out as "a\"b\n", quotes included.
std::string Quoted(const std::string& s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "\"";
}

}  // namespace e2e
