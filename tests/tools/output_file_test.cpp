// The output writer shared by every program that writes a file, on real files,
// links, pipes and devices. Each case writes from a child process of its own,
// so that it can have its own standard output, file size limit or user.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "tests/tools/output_targets.h"
#include "tools/common/output_file.h"

namespace fs = std::filesystem;

namespace {

// More than a pipe holds, so a reader on a named pipe takes it in pieces.
std::string Payload()
{
    // 300 * 1024 is 307200 bytes, which is also more than the 64 KiB file size limit of the case
    // that fails half way, so that write starts well and then breaks off. The seed is fixed, so
    // every run and every case gets the same bytes.
    std::string bytes(300 * 1024, '\0');
    unsigned state = 12345;
    for (char& c : bytes) {
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the sequence is the same on
        // every build with a 32-bit unsigned. The first step gives 3554416254, whose top byte is
        // 211 (0xD3). The top byte is taken because the low bits of such a generator repeat after
        // a short period.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string ReadText(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, the same as an empty file, so a check
    // for a missing file has to go through Listing.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and the file closed before the caller changes permissions or starts a writer.
    std::ofstream(path, std::ios::binary) << text;
}

std::set<std::string> Listing(const fs::path& dir)
{
    // Names only, without descending into subdirectories. Hidden entries are included, so
    // comparing the whole set with the expected names also catches a leftover temporary file that
    // starts with a dot.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t Permissions(const fs::path& path)
{
    struct stat info;
    // stat follows links, so this is the mode of what a link leads to. The mask drops the file
    // type: 0100644 becomes 0644. A name that cannot be examined gives 0, which matches none of
    // the modes expected here.
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

// How the child that writes is set up.
struct Setting {
    // A relative name is looked up in the scratch directory, because the child changes into it
    // first. With nullptr the child keeps the test's own standard output.
    const char* standardOutput = nullptr;  // opened as the child's standard output
    bool appendToStandardOutput = false;
    long fileSizeLimit = -1;    // bytes, -1 for none
    // Has no effect when the tests already run as an ordinary user; the case then runs as that
    // user.
    bool unprivileged = false;  // as root, write as the user "nobody"
    bool needsRoot = false;     // skipped unless run as root
};

// The two halves travel separately: the flag is the child's exit status, the message comes through
// a pipe. The defaults describe a failure without a message, which is also what a failed pipe()
// call returns.
struct Outcome {
    bool written = false;
    std::string error;
};

// Writes `bytes` to `name` with WriteWholeOutputFile in a child process
// working in `dir`.
Outcome WriteInChild(const fs::path& dir, const std::string& name, const std::string& bytes, const Setting& setting)
{
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return Outcome();
    }
    const pid_t pid = fork();
    if (pid == 0) {
        close(channel[0]);
        // Comes before standard output is opened and before the writer runs, since both may be
        // given names relative to the scratch directory.
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        // Fixes the mode of new files whatever umask the tests were started with: 0666 less 022 is
        // the 0644 that the cases expect.
        umask(022);
        if (setting.standardOutput != nullptr) {
            const int flags = O_WRONLY | O_CREAT | (setting.appendToStandardOutput ? O_APPEND : O_TRUNC);
            const int fd = open(setting.standardOutput, flags, 0644);
            // The duplicate shares the open file description, O_APPEND included, so the first
            // descriptor is no longer needed. This happens before the user is changed: as with a
            // shell started by root, the child then holds a descriptor for a file that "nobody"
            // might not be allowed to open.
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                _exit(126);
            }
            close(fd);
        }
        if (setting.fileSizeLimit >= 0) {
            // Soft and hard limit are both set. The limit counts for regular files and not for
            // pipes, so the error message can still be sent to the parent.
            const rlimit limit = {static_cast<rlim_t>(setting.fileSizeLimit),
                                  static_cast<rlim_t>(setting.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Past the limit write() fails with EFBIG instead of ending us.
            signal(SIGXFSZ, SIG_IGN);
        }
        // The user goes last: after setuid the process has lost the right to change its groups.
        // Clearing the supplementary groups keeps root's group memberships from granting access
        // that "nobody" would not have.
        if (setting.unprivileged && geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(126);
        }
        std::string error;
        const bool written = WriteWholeOutputFile(name, bytes, error);
        // The message goes out whether or not the writer claimed success, so the parent notices a
        // message that accompanies a success. An empty one sends nothing, and the parent reads end
        // of file.
        if (!error.empty() && write(channel[1], error.data(), error.size()) < 0) {
            _exit(126);
        }
        // _exit rather than exit: buffered test output copied by fork() would otherwise be flushed
        // a second time, and into the very file a case has set up as standard output.
        _exit(written ? 0 : 1);
    }
    // The parent's copy of the writing end has to go first, or the loop below would not see end of
    // file and would wait forever.
    close(channel[1]);
    Outcome outcome;
    char buffer[512];
    ssize_t n;
    // Reads until the child ends and its end of the pipe closes. Reading comes before waitpid, so
    // a long message cannot leave the child blocked on a full pipe while the parent waits for it.
    while ((n = read(channel[0], buffer, sizeof buffer)) > 0) {
        outcome.error.append(buffer, static_cast<size_t>(n));
    }
    close(channel[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // Being killed by a signal or leaving with 126 fails the test here, so a broken setup is not
    // mistaken for a write that was correctly refused. EXPECT is used because ASSERT cannot return
    // from a function with a result.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) <= 1) << "the child failed to set up: " << status;
    outcome.written = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return outcome;
}

// One row of the table. The functions are plain pointers, which lambdas without captures convert
// to, so a case keeps no state between arrange and check: all they share is the directory and the
// fixed names in it.
struct Case {
    // Becomes the last part of the test's name, so it has to be unique in the table and free of
    // spaces and punctuation, which googletest refuses.
    const char* name;
    // Builds the situation in `dir` and gives the name to write to.
    std::string (*arrange)(const fs::path& dir);
    Setting setting;
    // Compared letter for letter after the name, so it has to be the system's exact wording in the
    // C locale.
    const char* reason;  // nullptr: written; else strerror's text in the message
    // What must hold afterwards; `received` is what a reader of the pipe "pipe" got.
    void (*check)(const fs::path& dir, const std::string& payload, const std::string& received);
};

// googletest finds this through the argument's namespace when it prints a parameter. Without it
// the failure output would show the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

// Every test works in a fresh directory of its own, removed afterwards.
class ScratchDirectory : public ::testing::Test {
protected:
    // A failed ASSERT in here keeps the test body from running.
    void SetUp() override
    {
        // An array and not a pointer to a literal, because mkdtemp overwrites the X's in place. It
        // creates the directory with mode 0700, which shuts out other users until the chmod below.
        char name[] = "/tmp/qs-output-file-test.XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        // The unprivileged writer needs a way in.
        ASSERT_EQ(chmod(name, 0755), 0);
    }

    void TearDown() override
    {
        for (const auto& entry : fs::recursive_directory_iterator(dir)) {
            // Gives back write permission to directories such as "locked" (0555), whose contents
            // an ordinary user could not delete otherwise. Links are passed over because chmod
            // follows them and could change something outside the scratch directory.
            if (!entry.is_symlink() && entry.is_directory()) {
                chmod(entry.path().c_str(), 0755);
            }
        }
        // Removes links themselves and not what they point to, so a link to /dev/full leaves the
        // device alone.
        fs::remove_all(dir);
    }

    fs::path dir;
};

// The fixture already derives from Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class OutputFileCase : public ScratchDirectory, public ::testing::WithParamInterface<Case> {};

// The order is fixed: arrange builds the situation, a reader is attached if there is a pipe, the
// child writes and ends, the reader is drained, and check then looks at what is left. The last
// step runs after failures too, since most of the promises concern what a failed write leaves
// behind.
TEST_P(OutputFileCase, WritesWhatTheNameStandsForAndNeverClobbersIt)
{
    const Case& c = GetParam();
    if (c.setting.needsRoot && geteuid() != 0) {
        GTEST_SKIP() << "device nodes of our own need root";
    }
    const std::string payload = Payload();
    const std::string name = c.arrange(dir);
    std::unique_ptr<PipeReader> reader;
    // The reader has to be there before the child starts: opening a pipe for writing normally
    // waits for a reader, and WriteInChild returns only after the child has ended. The name is
    // fixed, so a case that wants a reader must call its pipe "pipe".
    if (fs::is_fifo(dir / "pipe")) {
        reader = std::make_unique<PipeReader>((dir / "pipe").string());
    }
    const Outcome outcome = WriteInChild(dir, name, payload, c.setting);
    // Called after the child has ended, as Finish takes the next empty read to mean that
    // everything has arrived.
    const std::string received = reader ? reader->Finish() : std::string();
    if (c.reason == nullptr) {
        EXPECT_TRUE(outcome.written) << outcome.error;
        EXPECT_EQ(outcome.error, "");
    } else {
        EXPECT_FALSE(outcome.written);
        // The message shows the name as it was given, not what it resolves to: "cannot write link:
        // No space left on device" for a link to /dev/full, but "cannot write to standard output:
        // ..." for "-".
        const std::string shown = name == "-" ? "to standard output" : name;
        EXPECT_EQ(outcome.error, "cannot write " + shown + ": " + c.reason);
    }
    c.check(dir, payload, received);
}

// The settings are filled in by position: standard output, append, size limit, unprivileged, needs
// root. So {nullptr, false, -1, true} drops root to "nobody", and {nullptr, false, -1, false,
// true} runs as root or is skipped. Names are relative to the scratch directory unless they start
// with a slash.
const Case kCases[] = {
    {"NewFile",
     [](const fs::path&) { return std::string("out.bin"); },
     {},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string&) {
         EXPECT_EQ(ReadText(dir / "out.bin"), payload);
         // Fails if the narrower mode of a private temporary file, such as 0600, were carried over
         // to the finished file.
         EXPECT_EQ(Permissions(dir / "out.bin"), 0644u) << "an ordinary new file under umask 022";
         EXPECT_EQ(Listing(dir), std::set<std::string>{"out.bin"}) << "a temporary file was left";
     }},
    {"ExistingFileIsReplacedAndKeepsItsPermissions",
     [](const fs::path& dir) {
         WriteText(dir / "out.bin", "old contents");
         // Differs from the 0644 a new file would get, so the check can tell kept permissions from
         // default ones.
         chmod((dir / "out.bin").c_str(), 0640);
         return (dir / "out.bin").string();
     },
     {},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string&) {
         EXPECT_EQ(ReadText(dir / "out.bin"), payload);
         EXPECT_EQ(Permissions(dir / "out.bin"), 0640u);
         EXPECT_EQ(Listing(dir), std::set<std::string>{"out.bin"});
     }},
    {"SymlinkStaysAndItsTargetIsWritten",
     [](const fs::path& dir) {
         WriteText(dir / "target.bin", "old contents");
         fs::create_symlink("target.bin", dir / "link.bin");
         return std::string("link.bin");
     },
     {},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string&) {
         // ASSERT leaves the lambda at once; read_symlink on the next line would throw if the link
         // had been replaced by a file.
         ASSERT_TRUE(fs::is_symlink(dir / "link.bin"));
         EXPECT_EQ(fs::read_symlink(dir / "link.bin"), "target.bin");
         EXPECT_EQ(ReadText(dir / "target.bin"), payload);
         EXPECT_EQ(Listing(dir), (std::set<std::string>{"link.bin", "target.bin"}));
     }},
    // Relative targets count from the directory of the link that holds them.
    {"ChainOfRelativeSymlinksAcrossDirectories",
     [](const fs::path& dir) {
         fs::create_directories(dir / "a");
         fs::create_directories(dir / "b");
         WriteText(dir / "b" / "real.bin", "old contents");
         fs::create_symlink("real.bin", dir / "b" / "second");
         // Followed by hand: a/first leads to ../b/second counted from a, which is b/second, and
         // that leads to real.bin counted from b, which is b/real.bin. Counted from the working
         // directory, the first step would already leave the scratch directory.
         fs::create_symlink("../b/second", dir / "a" / "first");
         return std::string("a/first");
     },
     {},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(dir / "a" / "first"));
         EXPECT_TRUE(fs::is_symlink(dir / "b" / "second"));
         EXPECT_EQ(ReadText(dir / "b" / "real.bin"), payload);
         EXPECT_EQ(Listing(dir / "a"), std::set<std::string>{"first"});
         EXPECT_EQ(Listing(dir / "b"), (std::set<std::string>{"real.bin", "second"}));
     }},
    {"DanglingSymlinkCreatesItsTarget",
     [](const fs::path& dir) {
         // The directory exists and only the file is missing, so the write can succeed. With no
         // old file to take permissions from, the new one gets the 0644 of an ordinary new file.
         fs::create_directories(dir / "sub");
         fs::create_symlink("sub/new.bin", dir / "link.bin");
         return std::string("link.bin");
     },
     {},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
         EXPECT_EQ(ReadText(dir / "sub" / "new.bin"), payload);
         EXPECT_EQ(Permissions(dir / "sub" / "new.bin"), 0644u);
         EXPECT_EQ(Listing(dir / "sub"), std::set<std::string>{"new.bin"});
     }},
    {"DanglingSymlinkIntoAMissingDirectory",
     [](const fs::path& dir) {
         fs::create_symlink("missing/new.bin", dir / "link.bin");
         return std::string("link.bin");
     },
     {},
     "No such file or directory",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
         // The missing directory must not be created along the way.
         EXPECT_EQ(Listing(dir), std::set<std::string>{"link.bin"});
     }},
    {"SymlinkLoop",
     [](const fs::path& dir) {
         fs::create_symlink("b", dir / "a");
         fs::create_symlink("a", dir / "b");
         return std::string("a");
     },
     {},
     "Too many levels of symbolic links",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(dir / "a"));
         EXPECT_TRUE(fs::is_symlink(dir / "b"));
         EXPECT_EQ(Listing(dir), (std::set<std::string>{"a", "b"}));
     }},
    {"NamedPipeWithAReader",
     [](const fs::path& dir) {
         // EXPECT rather than ASSERT, because this function returns a value.
         EXPECT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
         return std::string("pipe");
     },
     {},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string& received) {
         // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not 300 KiB of
         // binary data.
         EXPECT_TRUE(received == payload)
             << "the reader got " << received.size() << " of " << payload.size() << " bytes";
         EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
         EXPECT_EQ(Listing(dir), std::set<std::string>{"pipe"});
     }},
    // The system's devices are written as "nobody" when run as root: a writer
    // that replaced what it writes to must not take /dev/full or /dev/stdout
    // away from the whole machine. Device nodes of the test's own, further
    // down, show the same as root.
    {"DevNull",
     [](const fs::path&) { return std::string("/dev/null"); },
     {nullptr, false, -1, true},
     nullptr,
     [](const fs::path& dir, const std::string&, const std::string&) {
         // IsCharDevice does not follow links, so a regular file or a link put in the device's
         // place fails here.
         EXPECT_TRUE(IsCharDevice("/dev/null", 1, 3));
         EXPECT_TRUE(Listing(dir).empty());
     }},
    {"DevFullFailsAndStaysADevice",
     [](const fs::path&) { return std::string("/dev/full"); },
     {nullptr, false, -1, true},
     "No space left on device",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(IsCharDevice("/dev/full", 1, 7));
         EXPECT_TRUE(Listing(dir).empty());
     }},
    {"SymlinkToDevFull",
     [](const fs::path& dir) {
         fs::create_symlink("/dev/full", dir / "link");
         return std::string("link");
     },
     {nullptr, false, -1, true},
     "No space left on device",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(fs::is_symlink(dir / "link"));
         EXPECT_TRUE(IsCharDevice("/dev/full", 1, 7));
         EXPECT_EQ(Listing(dir), std::set<std::string>{"link"});
     }},
    // As root every directory is writable, so the writer drops to "nobody".
    {"UnwritableDirectory",
     [](const fs::path& dir) {
         fs::create_directories(dir / "locked");
         WriteText(dir / "locked" / "out.bin", "old contents");
         // The file itself may be written by everyone; what is refused is creating or replacing
         // entries in its directory. The expected error therefore shows that the writer does not
         // fall back to overwriting the file in place. The directory is locked last, since an
         // ordinary user could not create the file in it afterwards.
         chmod((dir / "locked" / "out.bin").c_str(), 0666);
         chmod((dir / "locked").c_str(), 0555);
         return std::string("locked/out.bin");
     },
     {nullptr, false, -1, true},
     "Permission denied",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_EQ(ReadText(dir / "locked" / "out.bin"), "old contents");
         EXPECT_EQ(Listing(dir / "locked"), std::set<std::string>{"out.bin"});
     }},
    // The disk filling up half way (here: a file size limit) leaves the old
    // file whole and no partial one.
    {"WriteFailingHalfWayKeepsTheOldFile",
     [](const fs::path& dir) {
         WriteText(dir / "out.bin", "old contents");
         return std::string("out.bin");
     },
     {nullptr, false, 64 * 1024, false},
     "File too large",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_EQ(ReadText(dir / "out.bin"), "old contents");
         EXPECT_EQ(Listing(dir), std::set<std::string>{"out.bin"});
     }},
    {"DashIsStandardOutput",
     [](const fs::path&) { return std::string("-"); },
     {"stdout.bin", false, -1, false},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string&) {
         EXPECT_EQ(ReadText(dir / "stdout.bin"), payload);
         // Also shows that no file called "-" was created.
         EXPECT_EQ(Listing(dir), std::set<std::string>{"stdout.bin"});
     }},
    {"DashOnAFullDevice",
     [](const fs::path&) { return std::string("-"); },
     {"/dev/full", false, -1, true},
     "No space left on device",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(IsCharDevice("/dev/full", 1, 7));
         EXPECT_TRUE(Listing(dir).empty());
     }},
    // /dev/stdout is written through the descriptor the shell opened: a file
    // opened for appending is appended to, not replaced.
    {"DevStdoutAppendsWhereTheShellSaysSo",
     [](const fs::path& dir) {
         // 14 bytes that have to stay in front: the finished file is these followed by the 307200
         // of the payload.
         WriteText(dir / "log.bin", "earlier lines\n");
         return std::string("/dev/stdout");
     },
     {"log.bin", true, -1, true},
     nullptr,
     [](const fs::path& dir, const std::string& payload, const std::string&) {
         EXPECT_TRUE(ReadText(dir / "log.bin") == "earlier lines\n" + payload);
         EXPECT_EQ(Listing(dir), std::set<std::string>{"log.bin"});
     }},
    {"DevStdoutOnAFullDevice",
     [](const fs::path&) { return std::string("/dev/stdout"); },
     {"/dev/full", false, -1, true},
     "No space left on device",
     [](const fs::path&, const std::string&, const std::string&) {
         EXPECT_TRUE(IsCharDevice("/dev/full", 1, 7));
         // /dev/stdout is itself a link, so a writer that replaced the name would show up here
         // even with /dev/full intact.
         EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
     }},
    // Root may replace anything: the device nodes stay devices all the same.
    {"DeviceNodeAsRoot",
     [](const fs::path& dir) {
         EXPECT_EQ(mknod((dir / "full").c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
         return std::string("full");
     },
     {nullptr, false, -1, false, true},
     "No space left on device",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(IsCharDevice((dir / "full").string(), 1, 7));
         EXPECT_EQ(Listing(dir), std::set<std::string>{"full"});
     }},
    {"SymlinkToDeviceNodeAsRoot",
     [](const fs::path& dir) {
         EXPECT_EQ(mknod((dir / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
         fs::create_symlink("null", dir / "link");
         return std::string("link");
     },
     {nullptr, false, -1, false, true},
     nullptr,
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(IsCharDevice((dir / "null").string(), 1, 3));
         EXPECT_TRUE(fs::is_symlink(dir / "link"));
         EXPECT_EQ(Listing(dir), (std::set<std::string>{"link", "null"}));
     }},
    // A socket cannot be opened as a file: reported, and left a socket.
    {"Socket",
     [](const fs::path& dir) {
         const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address = {};
         address.sun_family = AF_UNIX;
         // The address was zeroed and one byte is held back, so the path stays terminated. It must
         // be absolute, since this runs in the test process, which does not change directory; at
         // 38 characters it fits well within sun_path.
         std::strncpy(address.sun_path, (dir / "socket").c_str(), sizeof address.sun_path - 1);
         EXPECT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
         // Closing the descriptor leaves the socket's name in the directory until it is unlinked.
         close(fd);
         return std::string("socket");
     },
     {},
     "No such device or address",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(fs::is_socket(fs::symlink_status(dir / "socket")));
         EXPECT_EQ(Listing(dir), std::set<std::string>{"socket"});
     }},
    {"Directory",
     [](const fs::path& dir) {
         fs::create_directories(dir / "folder");
         return std::string("folder");
     },
     {},
     "Is a directory",
     [](const fs::path& dir, const std::string&, const std::string&) {
         // Nothing may be left inside the directory either, such as a temporary file.
         EXPECT_TRUE(fs::is_empty(dir / "folder"));
         EXPECT_EQ(Listing(dir), std::set<std::string>{"folder"});
     }},
    {"SymlinkToADirectory",
     [](const fs::path& dir) {
         fs::create_directories(dir / "folder");
         fs::create_symlink("folder", dir / "link");
         return std::string("link");
     },
     {},
     "Is a directory",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_TRUE(fs::is_empty(dir / "folder"));
         EXPECT_TRUE(fs::is_symlink(dir / "link"));
     }},
    {"TrailingSlash",
     [](const fs::path&) { return std::string("new/"); },
     {},
     "Is a directory",
     [](const fs::path& dir, const std::string&, const std::string&) { EXPECT_TRUE(Listing(dir).empty()); }},
    {"FileInPlaceOfADirectory",
     [](const fs::path& dir) {
         WriteText(dir / "plain", "a file");
         return std::string("plain/out.bin");
     },
     {},
     "Not a directory",
     [](const fs::path& dir, const std::string&, const std::string&) {
         EXPECT_EQ(ReadText(dir / "plain"), "a file");
         EXPECT_EQ(Listing(dir), std::set<std::string>{"plain"});
     }},
};

// Gives names such as Table/OutputFileCase.WritesWhatTheNameStandsForAndNeverClobbersIt/NewFile,
// so a single case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Table, OutputFileCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Until it is committed the output lives beside the target under a hidden
// temporary name, and the target keeps its old contents; giving it up
// removes the temporary file.
using OutputFileSteps = ScratchDirectory;

// Drives the writer one step at a time: open, any number of writes, then commit or discard. The
// table's cases see only the end result, so the state in between is checked here.
TEST_F(OutputFileSteps, WritesBesideTheTargetUntilCommitted)
{
    fs::create_directories(dir / "sub");
    WriteText(dir / "sub" / "target.bin", "old contents");
    fs::create_symlink("sub/target.bin", dir / "link.bin");
    const std::string path = (dir / "link.bin").string();

    // Discarding comes first because it leaves "old contents" in place for the second pass. The
    // other way round, the check of the untouched target would find "new contents".
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "discarded");
        OutputFile file;
        ASSERT_TRUE(OpenOutputFile(path, file)) << file.error;
        // The link is already resolved when the file is opened, so the temporary file goes into
        // sub, beside the real target, and not beside the link.
        EXPECT_EQ(file.target, (dir / "sub" / "target.bin").string());
        // 4 and 8 bytes in two calls have to end up as the 12 bytes of "new contents".
        ASSERT_TRUE(WriteOutputFile(file, "new ", 4)) << file.error;
        ASSERT_TRUE(WriteOutputFile(file, "contents", 8)) << file.error;

        const std::set<std::string> during = Listing(dir / "sub");
        ASSERT_EQ(during.size(), 2u);
        // Picks whichever of the two names is not the target. The size check above has to stop the
        // test first, as the iterators would be invalid on an empty set.
        const std::string temporary = *during.rbegin() == "target.bin" ? *during.begin() : *during.rbegin();
        // rfind with position 0 can match only at the start, so this tests for a prefix; the rest
        // of the temporary name is left open.
        EXPECT_EQ(temporary.rfind(".target.bin.", 0), 0u) << temporary;
        EXPECT_EQ(fs::path(file.temporary).filename(), temporary);
        EXPECT_EQ(ReadText(dir / "sub" / "target.bin"), "old contents");

        if (commit) {
            EXPECT_TRUE(CommitOutputFile(file)) << file.error;
            EXPECT_EQ(ReadText(dir / "sub" / "target.bin"), "new contents");
        } else {
            DiscardOutputFile(file);
            EXPECT_EQ(ReadText(dir / "sub" / "target.bin"), "old contents");
        }
        EXPECT_EQ(Listing(dir / "sub"), std::set<std::string>{"target.bin"});
        EXPECT_TRUE(fs::is_symlink(dir / "link.bin"));
    }

    // A failure the caller finds (an encoder's) is reported the same way,
    // and the first failure stays.
    OutputFile file;
    ASSERT_TRUE(OpenOutputFile(path, file));
    SetOutputFileError(file, "bad picture");
    SetOutputFileError(file, "a later complaint");
    EXPECT_FALSE(WriteOutputFile(file, "x", 1));
    // No discard follows: the listing below shows that the temporary file is gone after a refused
    // commit, and the target still has the contents of the second pass above.
    EXPECT_FALSE(CommitOutputFile(file));
    // The path is the link as the caller gave it, not the resolved target.
    EXPECT_EQ(file.error, "cannot write " + path + ": bad picture");
    EXPECT_EQ(ReadText(dir / "sub" / "target.bin"), "new contents");
    EXPECT_EQ(Listing(dir / "sub"), std::set<std::string>{"target.bin"});
}

// The generators that run during the build write through the same writer:
// a link stays a link, a named pipe's reader gets the file, and a full device
// fails the build step with the path and the reason, and stays a device.
using OutputFileUsers = ScratchDirectory;

TEST_F(OutputFileUsers, BuildTimeGenerators)
{
    const std::string base = dir.string();
    // As root this is a node in the scratch directory, otherwise the system's /dev/full; either
    // way the expected messages below are built from the path returned.
    const std::string full = MakeDevice(base, "full", 1, 7);
    ASSERT_NE(full, "") << std::strerror(errno);
    // The link may be made before its directory, since symlink does not look at the target. The
    // target file does not exist yet, so the generator has to create it through the link.
    ASSERT_EQ(symlink("generated/models.cpp", (base + "/models-link.cpp").c_str()), 0);
    ASSERT_EQ(mkdir((base + "/generated").c_str(), 0755), 0);
    ASSERT_EQ(mkfifo((base + "/icon-pipe").c_str(), 0644), 0);
    const std::string icon = std::string(QS_SOURCE_DIR) + "/resources/icon.txt";

    // err is the whole of what the program prints to standard error, so an empty string also
    // demands silence on success.
    struct Run {
        std::string command;
        int exitCode;
        std::string err;
    };
    const Run runs[] = {
        {std::string(QS_FIGURE_GEN) + " " + base + "/models-link.cpp", 0, ""},
        {std::string(QS_FIGURE_GEN) + " " + full, 1,
         "figure_gen: cannot write " + full + ": No space left on device\n"},
        {std::string(QS_ICON_GEN) + " " + icon + " --png " + base + "/icon-pipe --ico " + base + "/icon.ico", 0, ""},
        {std::string(QS_ICON_GEN) + " " + icon + " --ico " + full, 1,
         "icon_gen: cannot write " + full + ": No space left on device\n"},
    };
    std::string received;
    for (const Run& run : runs) {
        SCOPED_TRACE(run.command);
        std::unique_ptr<PipeReader> reader;
        if (run.command.find("icon-pipe") != std::string::npos) {
            // Opened before the command starts, because std::system returns only when the command
            // has ended and a pipe without a reader would hold it up.
            reader = std::make_unique<PipeReader>(base + "/icon-pipe");
        }
        // timeout passes on the program's exit status and gives 124 if the time runs out, so a
        // generator stuck on the pipe fails the comparison below and does not hang the tests. Each
        // run truncates err, so messages do not pile up.
        const int status = std::system(("timeout 60 " + run.command + " 2>" + base + "/err").c_str());
        if (reader) {
            // Kept outside the loop because the reader is gone at the end of this pass.
            received = reader->Finish();
        }
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), run.exitCode);
        EXPECT_EQ(ReadText(base + "/err"), run.err);
    }
    EXPECT_TRUE(fs::is_symlink(base + "/models-link.cpp"));
    EXPECT_EQ(ReadText(base + "/generated/models.cpp").rfind("// Written by figure_gen", 0), 0u);
    // The eight bytes that start every PNG file; the explicit length sets exactly how many are
    // compared. If nothing was received, substr(0, 8) gives an empty string and the check fails
    // without throwing.
    EXPECT_EQ(received.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    EXPECT_TRUE(fs::is_fifo(base + "/icon-pipe"));
    EXPECT_TRUE(IsCharDevice(full, 1, 7));
}

}  // namespace
