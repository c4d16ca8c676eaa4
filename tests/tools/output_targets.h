// What the tests of the programs' output write to besides plain files: named
// pipes with a reader, and device nodes.
#ifndef QUELLSPAN_TESTS_TOOLS_OUTPUT_TARGETS_H
#define QUELLSPAN_TESTS_TOOLS_OUTPUT_TARGETS_H

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

// True when `path` itself (not a link to it) is the character device
// major:minor, e.g. 1:7 for a full device, 1:3 for a null one.
inline bool IsCharDevice(const std::string& path, unsigned major, unsigned minor)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode) && ::major(info.st_rdev) == major &&
           ::minor(info.st_rdev) == minor;
}

// Where a test finds the device `name` ("full", "null"). As root (as CI runs)
// a node of the test's own in its scratch directory `dir`: a program that
// wrongly replaced it would not take the machine's /dev/full away.
// Unprivileged, the system's, which such a program cannot replace.
inline std::string DevicePath(const std::string& dir, const char* name)
{
    return geteuid() == 0 ? dir + "/" + name : std::string("/dev/") + name;
}

// Makes the node DevicePath gives, where it is the test's own, and gives its
// path; "" if it cannot be made.
inline std::string MakeDevice(const std::string& dir, const char* name, unsigned major, unsigned minor)
{
    const std::string path = DevicePath(dir, name);
    if (geteuid() == 0 && mknod(path.c_str(), S_IFCHR | 0666, makedev(major, minor)) != 0) {
        return std::string();
    }
    return path;
}

// Why the devices DevicePath gives cannot be used in `dir`, or "" if they
// can: as root the test's own nodes need mknod, which a rootless container
// refuses, and a node on a file system mounted nodev cannot be opened.
// Unprivileged, the system's /dev/full and /dev/null must be there.
inline std::string DevicesUnavailable(const std::string& dir)
{
    if (geteuid() != 0) {
        for (const char* name : {"/dev/full", "/dev/null"}) {
            if (access(name, W_OK) != 0) {
                return std::string(name) + " cannot be written: " + std::strerror(errno);
            }
        }
        return std::string();
    }
    const std::string probe = dir + "/device-probe";
    if (mknod(probe.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
        return "mknod is not allowed here (" + std::string(std::strerror(errno)) +
               "), as in a rootless container: no device node of the test's own";
    }
    const int fd = open(probe.c_str(), O_WRONLY);
    const int error = errno;
    unlink(probe.c_str());
    if (fd < 0) {
        return "a device node in " + dir + " cannot be opened (" + std::strerror(error) +
               "): its file system is mounted nodev";
    }
    close(fd);
    return std::string();
}

// Reads a named pipe on a thread of its own, as another program reading a
// tool's output would.
class PipeReader {
public:
    // Opens the named pipe at `path` for reading at once (without waiting for
    // a writer), so that whatever the writer does to the name, this reader
    // holds the pipe itself.
    explicit PipeReader(const std::string& path)
    {
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ < 0) {
            return;
        }
        thread_ = std::thread([this] { Read(); });
    }

    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    ~PipeReader() { Finish(); }

    // Everything the writers sent; call once they have all ended.
    std::string Finish()
    {
        writersDone_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
        return received_;
    }

private:
    // Until the writers have ended, an empty read only means that none is
    // connected yet; after that it means the pipe is drained.
    void Read()
    {
        char buffer[8192];
        for (;;) {
            const bool last = writersDone_;
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0) {
                received_.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (last) {
                return;
            }
            pollfd wait = {fd_, POLLIN, 0};
            if (poll(&wait, 1, 10) < 0) {
                return;
            }
            if (wait.revents & POLLHUP) {
                // No writer at the moment: poll would answer at once.
                usleep(10000);
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> writersDone_{false};
    std::string received_;
    std::thread thread_;
};

#endif
