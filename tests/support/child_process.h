// Child processes for the tests and the benchmark: started in their own
// process group, waited for with a time limit, and killed with their
// descendants.
#ifndef QUELLSPAN_TESTS_SUPPORT_CHILD_PROCESS_H
#define QUELLSPAN_TESTS_SUPPORT_CHILD_PROCESS_H

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace harness {

using Millis = std::chrono::milliseconds;

// How long a program may take to end once its X server is gone: it must see
// the lost connection and exit with a failure code, not hang or spin. A
// bound for a busy machine, not a speed target: the benchmark reports how
// long it takes (a fraction of a second when the machine is idle).
constexpr Millis kExitAfterServerLoss{10000};

// One environment change: a value to set, or none to remove the variable.
struct EnvSetting {
    std::string name;
    std::optional<std::string> value;
};

// How a process ended.
struct ExitStatus {
    bool exited = false;  // ended through exit(), not by a signal
    int code = -1;        // exit code when exited
    int signal = 0;       // terminating signal otherwise
};

std::string Describe(const ExitStatus& status);

class ChildProcess {
public:
    // Starts argv[0] (searched in PATH) with the environment changed as given.
    // Standard output and error go to logPath (appended), or standard error to
    // errPath if one is given; standard input is /dev/null. keepFd, if not -1,
    // stays open in the child under its number.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<EnvSetting>& env, const std::string& logPath,
                 int keepFd = -1, const std::string& errPath = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }

    // Waits up to timeout for the process to end; none if it still runs.
    std::optional<ExitStatus> Wait(Millis timeout);

    // True while the process has not ended.
    bool Running();

    // Kills the whole process group, unless the process has ended by itself,
    // and reaps the process.
    void Kill();

    // Asks the whole process group to end (SIGTERM) and kills it if the
    // process has not ended after grace.
    void Stop(Millis grace);

private:
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
};

// Runs a command to its end, with a time limit; its output is captured in
// files under scratchDir. No status if it had to be killed.
struct RunResult {
    std::optional<ExitStatus> status;
    std::string out;
    std::string err;
    bool Succeeded() const { return status && status->exited && status->code == 0; }
};
RunResult Run(const std::vector<std::string>& argv, const std::vector<EnvSetting>& env, Millis timeout,
              const std::string& scratchDir);

// CPU time (user + system) used so far by a process, in clock ticks; none if
// the process is gone.
std::optional<long> CpuTicks(pid_t pid);

// A field of /proc/PID/status given in kB ("VmRSS", "VmHWM"); -1 if the
// process or the field is missing.
long StatusKb(pid_t pid, const std::string& field);

// The first line written to a file (with its line feed) from byte offset
// from on, once it is there; empty if none came within the timeout.
std::string WaitForLine(const std::string& path, Millis timeout, size_t from = 0);

// A whole file; empty if it cannot be read.
std::string ReadAll(const std::string& path);

// The last lines of a log file, for failure messages.
std::string Tail(const std::string& path, size_t maxBytes = 2000);

// A fresh temporary directory, removed with its content on destruction.
class TempDir {
public:
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

}  // namespace harness

#endif
