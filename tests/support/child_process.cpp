/*
 * Starts programs in process groups of their own, waits for them by polling, and reads back their
 * log files and their figures under /proc. Construction forks and execs; Wait reaps the child once
 * and keeps its status, and Running, Kill and Stop go through Wait, so a status seen by one is
 * there for the others. Run ties this together: it starts a child with two capture files, waits,
 * lets the destructor kill one that overran, then reads and deletes the files.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace harness {

std::string Describe(const ExitStatus& status)
{
    if (status.exited)
        return "exit code " + std::to_string(status.code);
    return std::string("signal ") + strsignal(status.signal);
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<EnvSetting>& env,
                           const std::string& logPath, int keepFd, const std::string& errPath)
{
    // Everything the child needs is prepared before fork: it only calls
    // async-signal-safe functions afterwards.
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        // Splits at the first '=', so A=b=c gives A the value b=c; the map then leaves one entry
        // per name.
        const char* eq = std::strchr(*e, '=');
        if (eq != nullptr)
            vars[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const EnvSetting& s : env) {
        if (s.value)
            vars[s.name] = *s.value;
        else
            vars.erase(s.name);
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : vars)
        envStrings.push_back(name + "=" + value);
    // The pointers refer into envStrings, which must be complete by now: adding to it later could
    // move the strings.
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args)
        argp.push_back(s.data());
    argp.push_back(nullptr);

    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (log < 0)
        throw std::runtime_error("cannot open log " + logPath);
    int err = errPath.empty() ? log : open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (err < 0) {
        close(log);
        throw std::runtime_error("cannot open log " + errPath);
    }
    pid_ = fork();
    if (pid_ < 0) {
        close(log);
        if (err != log)
            close(err);
        throw std::runtime_error("fork failed");
    }
    if (pid_ == 0) {
        setpgid(0, 0);
        int devnull = open("/dev/null", O_RDONLY);
        // Copies made by dup2 lack the close-on-exec flag, so 0, 1 and 2 survive the exec although
        // the logs were opened with it.
        dup2(devnull, 0);
        dup2(log, 1);
        dup2(err, 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd)
                close(fd);
        execvpe(argp[0], argp.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent. A program that
        // cannot be started thus shows up as exit code 127, not as an exception.
        _exit(127);
    }
    setpgid(pid_, pid_);  // also from here, so Kill works even before the child ran
    close(log);
    if (err != log)
        close(err);
}

ChildProcess::~ChildProcess()
{
    Kill();
}

std::optional<ExitStatus> ChildProcess::Wait(Millis timeout)
{
    if (status_)
        return status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        // Polls before looking at the clock, so a timeout of 0 still notices a child that has
        // ended.
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            ExitStatus s;
            s.exited = WIFEXITED(raw);
            s.code = s.exited ? WEXITSTATUS(raw) : -1;
            s.signal = WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
            status_ = s;
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(Millis(10));
    }
}

bool ChildProcess::Running()
{
    return !Wait(Millis(0));
}

void ChildProcess::Kill()
{
    if (pid_ <= 0)
        return;
    // A process that ended by itself is left alone with what it started: a
    // Wine program's server must outlive it. One still running goes with its
    // whole group.
    if (!Wait(Millis(0))) {
        kill(-pid_, SIGKILL);
        Wait(Millis(5000));
    }
    // Makes further calls, the destructor's included, do nothing, so a reused pid is not
    // signalled; status_ is kept.
    pid_ = -1;
}

void ChildProcess::Stop(Millis grace)
{
    if (pid_ <= 0)
        return;
    if (!Wait(Millis(0))) {
        kill(-pid_, SIGTERM);
        // Descendants that outlive a process ending within grace are not killed: Kill then finds
        // it ended and leaves the group alone.
        if (!Wait(grace))
            kill(-pid_, SIGKILL);
    }
    Kill();
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

RunResult Run(const std::vector<std::string>& argv, const std::vector<EnvSetting>& env, Millis timeout,
              const std::string& scratchDir)
{
    static int serial = 0;
    const std::string base = scratchDir + "/run-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    RunResult result;
    {
        // The block ends the child before the files are read; after a timeout the output written
        // so far is still returned, with no status.
        ChildProcess child(argv, env, base + ".out", -1, base + ".err");
        result.status = child.Wait(timeout);
    }
    result.out = ReadAll(base + ".out");
    result.err = ReadAll(base + ".err");
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return result;
}

std::optional<long> CpuTicks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return std::nullopt;
    // The command name in field 2 may hold blanks; fields count from its ')'.
    size_t close = line.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    // Skips the ')' and the blank after it, so reading starts at field 3: 7 (a b) S 1 gives S
    // first. utime is field 14 and stime field 15.
    std::istringstream rest(line.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

long StatusKb(pid_t pid, const std::string& field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // The colon after the name rules out longer names with the same start; atol skips the blanks
    // and stops before kB.
    while (std::getline(in, line))
        if (line.size() > field.size() && line.compare(0, field.size(), field) == 0 && line[field.size()] == ':')
            return std::atol(line.c_str() + field.size() + 1);
    return -1;
}

std::string WaitForLine(const std::string& path, Millis timeout, size_t from)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::string text = ReadAll(path);
        size_t end = text.size() > from ? text.find('\n', from) : std::string::npos;
        // Only a finished line counts. A blank line comes back as a lone line feed, which differs
        // from the empty result of a timeout.
        if (end != std::string::npos)
            return text.substr(from, end + 1 - from);
        if (std::chrono::steady_clock::now() >= deadline)
            return "";
        std::this_thread::sleep_for(Millis(10));
    }
}

std::string Tail(const std::string& path, size_t maxBytes)
{
    std::string s = ReadAll(path);
    // Cuts by bytes, so the text may begin in mid-line, and the result can be maxBytes + 3 long.
    if (s.size() > maxBytes)
        s = "..." + s.substr(s.size() - maxBytes);
    return s;
}

TempDir::TempDir(const std::string& prefix)
{
    std::string templ = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(templ.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path_ = templ;
}

TempDir::~TempDir()
{
    // The error_code overload is used because a destructor must not throw; what cannot be removed
    // stays.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace harness
