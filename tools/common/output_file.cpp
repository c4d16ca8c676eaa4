#include "tools/common/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Links followed before giving up with ELOOP, as the kernel does.
const int kMaxLinks = 40;

bool Fail(OutputFile& file, int code)
{
    SetOutputFileError(file, std::strerror(code));
    return false;
}

// The directory part of `path` with its trailing slash, or "" for a bare name.
std::string DirectoryPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BasePart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The descriptor number when `path` names one of this process's own open
// descriptors (/dev/stdout leads to /proc/self/fd/1), else -1. Such a name is
// written through the descriptor itself: its link in /proc does not lead to a
// path that could be replaced (a pipe has none), and writing there is what the
// shell that opened it expects, appending included.
int OwnDescriptor(const std::string& path)
{
    const std::string prefixes[] = {"/dev/fd/", "/proc/self/fd/", "/proc/thread-self/fd/",
                                    "/proc/" + std::to_string(getpid()) + "/fd/"};
    for (const std::string& prefix : prefixes) {
        if (path.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string digits = path.substr(prefix.size());
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) {
            return -1;
        }
        return std::stoi(digits);
    }
    return -1;
}

// The target of the symbolic link `path`, whatever its length.
bool ReadLink(const std::string& path, std::string& target)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
        if (length < 0) {
            return false;
        }
        if (static_cast<size_t>(length) < buffer.size()) {
            target.assign(buffer.data(), static_cast<size_t>(length));
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

// Opens what is not a regular file (a device, a named pipe, a socket) as it
// is: no creating, no truncating, no replacing.
bool OpenStraight(OutputFile& file)
{
    int fd;
    do {
        fd = open(file.target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return Fail(file, errno);
    }
    file.fd = fd;
    file.ownsFd = true;
    return true;
}

// Creates the temporary file beside the target: a hidden name in the same
// directory, so the final rename stays on one file system and is atomic.
// `existing` is the target's status when there is one, else null.
bool OpenBeside(OutputFile& file, const struct stat* existing)
{
    std::string pattern = DirectoryPart(file.target) + "." + BasePart(file.target) + ".XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        return Fail(file, errno);
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    file.temporary = buffer.data();
    file.fd = fd;
    file.ownsFd = true;

    // mkstemp makes the file private. A replaced file keeps its owner (where
    // we may give it: as root, or our own group) and its permissions; a new
    // one gets what an ordinary new file gets under the umask.
    mode_t mode;
    if (existing != nullptr) {
        if (fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            // Not ours to give away: the file becomes ours, as any rewrite makes it.
        }
        mode = existing->st_mode & 0777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    if (fchmod(fd, mode) != 0) {
        const int code = errno;
        DiscardOutputFile(file);
        return Fail(file, code);
    }
    return true;
}

// Follows the name's symbolic links one by one, so that a dangling one still
// leads to the path to create: sets `file.target` to where they end, with
// `exists` and `info` from lstat there. A name of one of this process's own
// descriptors ends the walk with `own` set to that descriptor. Nothing is
// opened. On failure returns false with the reason in `file.error`.
bool FollowLinks(OutputFile& file, struct stat& info, bool& exists, int& own)
{
    std::string path = file.name;
    exists = false;
    own = -1;
    for (int links = 0;; links++) {
        own = OwnDescriptor(path);
        if (own >= 0) {
            if (fcntl(own, F_GETFL) < 0) {
                return Fail(file, errno);
            }
            break;
        }
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                return Fail(file, errno);
            }
            break;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            break;
        }
        if (links == kMaxLinks) {
            return Fail(file, ELOOP);
        }
        std::string link;
        if (!ReadLink(path, link)) {
            return Fail(file, errno);
        }
        path = !link.empty() && link[0] == '/' ? link : DirectoryPart(path) + link;
    }
    file.target = path;
    return true;
}

}  // namespace

bool OpenOutputFile(const std::string& name, OutputFile& file)
{
    file = OutputFile();
    file.name = name;
    file.target = name;
    if (name == "-") {
        file.fd = STDOUT_FILENO;
        return true;
    }
    if (name.empty()) {
        return Fail(file, ENOENT);
    }
    if (name.back() == '/') {
        return Fail(file, EISDIR);
    }

    struct stat info;
    bool exists = false;
    int own = -1;
    if (!FollowLinks(file, info, exists, own)) {
        return false;
    }
    if (own >= 0) {
        file.fd = own;
        return true;
    }
    if (!exists) {
        return OpenBeside(file, nullptr);
    }
    if (S_ISREG(info.st_mode)) {
        return OpenBeside(file, &info);
    }
    if (S_ISDIR(info.st_mode)) {
        return Fail(file, EISDIR);
    }
    return OpenStraight(file);
}

bool OutputIsNamedPipe(const std::string& name)
{
    if (name == "-" || name.empty() || name.back() == '/') {
        return false;
    }
    OutputFile file;
    file.name = name;
    struct stat info;
    bool exists = false;
    int own = -1;
    return FollowLinks(file, info, exists, own) && own < 0 && exists && S_ISFIFO(info.st_mode);
}

bool WriteOutputFile(OutputFile& file, const void* data, size_t size)
{
    if (!file.error.empty()) {
        return false;
    }
    if (file.fd < 0) {
        return Fail(file, EBADF);
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(file.fd, bytes, size);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            return Fail(file, errno);
        }
        if (written == 0) {
            // A write that takes nothing and reports no reason.
            return Fail(file, EIO);
        }
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

bool CommitOutputFile(OutputFile& file)
{
    if (!file.error.empty() || file.fd < 0) {
        DiscardOutputFile(file);
        return file.error.empty() ? Fail(file, EBADF) : false;
    }
    if (file.temporary.empty()) {
        // Straight into a device, a pipe or an inherited descriptor: only a
        // descriptor opened here is closed, and its close can still fail.
        const int fd = file.fd;
        const bool owned = file.ownsFd;
        file.fd = -1;
        file.ownsFd = false;
        if (owned && close(fd) != 0 && errno != EINTR) {
            return Fail(file, errno);
        }
        return true;
    }
    // The data reaches the disk before the name points at it, so a crash
    // leaves either the old file or the whole new one.
    if (fsync(file.fd) != 0) {
        const int code = errno;
        DiscardOutputFile(file);
        return Fail(file, code);
    }
    const int fd = file.fd;
    file.fd = -1;
    file.ownsFd = false;
    if (close(fd) != 0 && errno != EINTR) {
        const int code = errno;
        DiscardOutputFile(file);
        return Fail(file, code);
    }
    if (std::rename(file.temporary.c_str(), file.target.c_str()) != 0) {
        const int code = errno;
        DiscardOutputFile(file);
        return Fail(file, code);
    }
    file.temporary.clear();
    return true;
}

void SetOutputFileError(OutputFile& file, const std::string& reason)
{
    if (file.error.empty()) {
        file.error =
            file.name == "-" ? std::string("cannot write to standard output: ") : "cannot write " + file.name + ": ";
        file.error += reason;
    }
}

void DiscardOutputFile(OutputFile& file)
{
    if (file.ownsFd && file.fd >= 0) {
        close(file.fd);
    }
    file.fd = -1;
    file.ownsFd = false;
    if (!file.temporary.empty()) {
        unlink(file.temporary.c_str());
        file.temporary.clear();
    }
}

bool WriteWholeOutputFile(const std::string& name, const std::string& bytes, std::string& error)
{
    OutputFile file;
    if (OpenOutputFile(name, file) && WriteOutputFile(file, bytes.data(), bytes.size()) && CommitOutputFile(file)) {
        return true;
    }
    DiscardOutputFile(file);
    error = file.error;
    return false;
}
