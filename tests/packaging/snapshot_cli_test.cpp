// quellspan-snapshot as a user meets it: the real program run with real
// arguments, its exit code, its messages, and the files it leaves behind.

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/output_targets.h"

namespace fs = std::filesystem;

namespace {

struct RunResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

struct RunSettings {
    std::vector<std::pair<std::string, std::string>> env;  // added or replaced
    long fileSizeLimit = -1;                               // bytes, -1 for none
    std::string standardOutput;                            // instead of the capture, if set
    int limitSeconds = 60;                                 // killed after this
};

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the snapshot program in `dir` with `args`, without a display. Kills it
// if it has not ended after the settings' limit (a minute).
RunResult RunSnapshot(const fs::path& dir, const std::vector<std::string>& args,
                      const RunSettings& settings = RunSettings())
{
    const fs::path outPath = dir.parent_path() / (dir.filename().string() + ".stdout");
    const fs::path errPath = dir.parent_path() / (dir.filename().string() + ".stderr");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) {
            _exit(126);
        }
        const std::string stdoutPath = settings.standardOutput.empty() ? outPath.string() : settings.standardOutput;
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        for (const auto& [name, value] : settings.env) {
            setenv(name.c_str(), value.c_str(), 1);
        }
        if (settings.fileSizeLimit >= 0) {
            const rlimit limit = {static_cast<rlim_t>(settings.fileSizeLimit),
                                  static_cast<rlim_t>(settings.fileSizeLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Past the limit write() fails with EFBIG instead of killing us.
            signal(SIGXFSZ, SIG_IGN);
        }
        umask(022);
        std::vector<char*> argv;
        std::string program = QS_SNAPSHOT_PROGRAM;
        argv.push_back(program.data());
        std::vector<std::string> copies = args;
        for (std::string& arg : copies) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    RunResult result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(settings.limitSeconds);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "quellspan-snapshot did not end within " << settings.limitSeconds << " s";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return result;
}

std::set<std::string> Listing(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // rows top to bottom

    std::array<int, 3> At(int x, int y) const
    {
        const size_t i = (static_cast<size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Decodes PNG bytes with libpng; an empty picture if they are not one.
Picture DecodePng(const std::string& bytes)
{
    Picture picture;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
        return picture;
    }
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return Picture();
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// Reads a PNG file; an empty picture if it is missing or not one.
Picture ReadPng(const fs::path& path)
{
    return DecodePng(ReadText(path));
}

// Pixels that differ from the background colour of the top-left corner.
long FigurePixels(const Picture& picture)
{
    const auto background = picture.At(0, 0);
    long count = 0;
    for (int y = 0; y < picture.height; y++) {
        for (int x = 0; x < picture.width; x++) {
            count += picture.At(x, y) != background;
        }
    }
    return count;
}

// Every test runs in a fresh empty directory of its own.
class SnapshotCli : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : name) {
            if (c == '/') {
                c = '_';
            }
        }
        dir = fs::temp_directory_path() / ("qs-snapshot-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
    }

    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

// ---------------------------------------------------------------------------
// Bad options and values: usage on standard error, exit code 2, no file.

struct BadArguments {
    const char* name;
    std::vector<std::string> args;
    const char* complaint;  // part of the message before the usage
};

class SnapshotBadArguments : public SnapshotCli, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(SnapshotBadArguments, PrintsUsageOnStandardErrorAndExitsWithTwo)
{
    const RunResult result = RunSnapshot(dir, GetParam().args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(GetParam().complaint), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Usage: quellspan-snapshot"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Listing(dir).empty()) << "a rejected run must write nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotBadArguments,
    ::testing::Values(
        BadArguments{"SizeZero", {"--size", "0"}, "--size"}, BadArguments{"SizeNegative", {"--size", "-5"}, "--size"},
        BadArguments{"SizeTooLarge", {"--size", "16385"}, "--size"},
        BadArguments{"SizeHuge", {"--size", "99999999999999999999"}, "--size"},
        BadArguments{"SizeNotANumber", {"--size", "big"}, "--size"},
        BadArguments{"SizeTrailingJunk", {"--size=12px"}, "--size"}, BadArguments{"SizeEmpty", {"--size="}, "--size"},
        BadArguments{"SizeMissing", {"--size"}, "--size"},
        BadArguments{"FramesNegative", {"--frames", "-1"}, "--frames"},
        BadArguments{"FramesFraction", {"--frames", "1.5"}, "--frames"}, BadArguments{"OutputMissing", {"-o"}, "'o'"},
        BadArguments{"OutputEmpty", {"-o", ""}, "-o"}, BadArguments{"UnknownOption", {"--bogus"}, "--bogus"},
        BadArguments{"UnknownShortOption", {"-x"}, "'x'"}, BadArguments{"FogTakesNoValue", {"--fog=1"}, "--fog"},
        BadArguments{"StrayArgument", {"-o", "a.png", "b.png"}, "b.png"}),
    [](const ::testing::TestParamInfo<BadArguments>& info) { return std::string(info.param.name); });

TEST_F(SnapshotCli, HelpGoesToStandardOutputAndSucceeds)
{
    const RunResult result = RunSnapshot(dir, {"--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.err, "");
    for (const char* option : {"Usage: quellspan-snapshot", "--size N", "--frames K", "--fog", "-o FILE"}) {
        EXPECT_NE(result.out.find(option), std::string::npos) << option;
    }
    EXPECT_TRUE(Listing(dir).empty());
}

// ---------------------------------------------------------------------------
// Output that cannot be written: a message naming the file, exit code 1, and
// nothing left behind.

TEST_F(SnapshotCli, UnwritableOutputSaysSoAndLeavesNothing)
{
    fs::create_directory(dir / "folder");
    std::ofstream(dir / "plain") << "not a directory";
    const std::set<std::string> before = Listing(dir);
    struct Case {
        std::string output;
        const char* reason;
    };
    const Case cases[] = {
        {(dir / "missing" / "x.png").string(), "No such file or directory"},
        {(dir / "plain" / "x.png").string(), "Not a directory"},
        {(dir / "folder").string(), "Is a directory"},
        {(dir / "folder").string() + "/", "Is a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const RunResult result = RunSnapshot(dir, {"--size", "16", "-o", c.output});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find("cannot write " + c.output + ": " + c.reason), std::string::npos) << result.err;
        EXPECT_EQ(Listing(dir), before);
        EXPECT_TRUE(fs::is_empty(dir / "folder"));
    }
}

// The disk filling up while the PNG is written (here: a file size limit) must
// neither leave a partial picture nor damage the file that was there before.
TEST_F(SnapshotCli, FailedWriteKeepsTheOldFileAndLeavesNoPartialOne)
{
    std::ofstream(dir / "out.png") << "the previous picture";
    RunSettings settings;
    settings.fileSizeLimit = 1024;
    const RunResult result = RunSnapshot(dir, {"--size", "300", "-o", "out.png"}, settings);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("cannot write out.png"), std::string::npos) << result.err;
    EXPECT_EQ(Listing(dir), std::set<std::string>{"out.png"});
    EXPECT_EQ(ReadText(dir / "out.png"), "the previous picture");

    // Without the limit the same run replaces it.
    const RunResult again = RunSnapshot(dir, {"--size", "300", "-o", "out.png"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Listing(dir), std::set<std::string>{"out.png"});
    EXPECT_EQ(ReadPng(dir / "out.png").width, 300);
}

// ---------------------------------------------------------------------------
// What -o names is written, never replaced: a named pipe's reader gets the
// picture, a link's target is written and the link stays, a device is written
// into, "-" is standard output.

struct OutputCase {
    const char* name;
    // Builds the situation in `dir` (the program's working directory) and
    // gives the -o argument.
    std::string (*arrange)(const fs::path& dir);
    const char* standardOutput;  // a device name under DevicePath, or nullptr for the capture
    const char* reason;          // nullptr: written; else strerror's text in the message
    // `result` is the run, `received` what a reader of the pipe "pipe" got.
    void (*check)(const fs::path& dir, const RunResult& result, const std::string& received);
    bool device = false;  // needs device nodes (DevicePath)
};

void PrintTo(const OutputCase& c, std::ostream* out)
{
    *out << c.name;
}

class SnapshotOutput : public SnapshotCli, public ::testing::WithParamInterface<OutputCase> {};

TEST_P(SnapshotOutput, WritesWhatTheNameStandsFor)
{
    const OutputCase& c = GetParam();
    if (c.device) {
        const std::string why = DevicesUnavailable(dir.string());
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    const std::string output = c.arrange(dir);
    RunSettings settings;
    if (c.standardOutput != nullptr) {
        settings.standardOutput = DevicePath(dir.string(), c.standardOutput);
    }
    std::unique_ptr<PipeReader> reader;
    if (fs::is_fifo(fs::symlink_status(dir / "pipe"))) {
        reader = std::make_unique<PipeReader>((dir / "pipe").string());
    }
    const RunResult result = RunSnapshot(dir, {"--size", "64", "-o", output}, settings);
    const std::string received = reader ? reader->Finish() : std::string();
    if (c.reason == nullptr) {
        EXPECT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(result.err, "");
    } else {
        EXPECT_EQ(result.exitCode, 1);
        const std::string shown = output == "-" ? "to standard output" : output;
        EXPECT_EQ(result.err, "quellspan-snapshot: cannot write " + shown + ": " + c.reason + "\n");
    }
    c.check(dir, result, received);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotOutput,
    ::testing::Values(
        OutputCase{"NamedPipeWithAReader",
                   [](const fs::path& dir) {
                       EXPECT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
                       return std::string("pipe");
                   },
                   nullptr, nullptr,
                   [](const fs::path& dir, const RunResult&, const std::string& received) {
                       EXPECT_EQ(DecodePng(received).width, 64) << "the reader got " << received.size() << " bytes";
                       EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));
                       EXPECT_EQ(Listing(dir), std::set<std::string>{"pipe"});
                   }},
        OutputCase{"SymlinkStaysAndItsTargetGetsThePicture",
                   [](const fs::path& dir) {
                       std::ofstream(dir / "target.png") << "the previous picture";
                       fs::create_symlink("target.png", dir / "link.png");
                       return std::string("link.png");
                   },
                   nullptr, nullptr,
                   [](const fs::path& dir, const RunResult&, const std::string&) {
                       ASSERT_TRUE(fs::is_symlink(dir / "link.png"));
                       EXPECT_EQ(fs::read_symlink(dir / "link.png"), "target.png");
                       EXPECT_EQ(ReadPng(dir / "target.png").width, 64);
                       EXPECT_EQ(Listing(dir), (std::set<std::string>{"link.png", "target.png"}));
                   }},
        OutputCase{"DanglingSymlinkCreatesItsTarget",
                   [](const fs::path& dir) {
                       fs::create_directory(dir / "pictures");
                       fs::create_symlink("pictures/new.png", dir / "link.png");
                       return std::string("link.png");
                   },
                   nullptr, nullptr,
                   [](const fs::path& dir, const RunResult&, const std::string&) {
                       EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
                       EXPECT_EQ(ReadPng(dir / "pictures" / "new.png").width, 64);
                       EXPECT_EQ(Listing(dir / "pictures"), std::set<std::string>{"new.png"});
                   }},
        OutputCase{"FullDeviceFailsAndStaysADevice",
                   [](const fs::path& dir) { return MakeDevice(dir.string(), "full", 1, 7); }, nullptr,
                   "No space left on device",
                   [](const fs::path& dir, const RunResult&, const std::string&) {
                       EXPECT_TRUE(IsCharDevice(DevicePath(dir.string(), "full"), 1, 7));
                   },
                   true},
        OutputCase{"NullDevice", [](const fs::path& dir) { return MakeDevice(dir.string(), "null", 1, 3); }, nullptr,
                   nullptr,
                   [](const fs::path& dir, const RunResult&, const std::string&) {
                       EXPECT_TRUE(IsCharDevice(DevicePath(dir.string(), "null"), 1, 3));
                   },
                   true},
        OutputCase{"DashIsStandardOutput", [](const fs::path&) { return std::string("-"); }, nullptr, nullptr,
                   [](const fs::path& dir, const RunResult& result, const std::string&) {
                       EXPECT_EQ(DecodePng(result.out).width, 64);
                       EXPECT_TRUE(Listing(dir).empty());
                   }},
        OutputCase{"DashOnAFullDevice",
                   [](const fs::path& dir) {
                       MakeDevice(dir.string(), "full", 1, 7);
                       return std::string("-");
                   },
                   "full", "No space left on device",
                   [](const fs::path& dir, const RunResult&, const std::string&) {
                       EXPECT_TRUE(IsCharDevice(DevicePath(dir.string(), "full"), 1, 7));
                   },
                   true}),
    [](const ::testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.name); });

// With no EGL driver to be found there is no offscreen OpenGL at all.
TEST_F(SnapshotCli, NoOffscreenOpenGlSaysSoAndExitsWithOne)
{
    RunSettings settings;
    settings.env = {{"__EGL_VENDOR_LIBRARY_FILENAMES", (dir / "no-such-vendor.json").string()}};
    const RunResult result = RunSnapshot(dir, {"-o", "x.png"}, settings);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("no usable offscreen OpenGL"), std::string::npos) << result.err;
    EXPECT_TRUE(Listing(dir).empty());
}

// When no pbuffer can be made (here EGL refuses every one), the program says
// so with the size it asked for, exits with 1 and leaves no file.
TEST_F(SnapshotCli, NoPbufferSaysSoAndExitsWithOne)
{
    RunSettings settings;
    settings.env = {{"LD_PRELOAD", QS_NO_PBUFFER}};
    const RunResult result = RunSnapshot(dir, {"--size", "300", "-o", "x.png"}, settings);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "quellspan-snapshot: no usable offscreen OpenGL: EGL cannot create a 300 x 300 pbuffer\n");
    EXPECT_TRUE(Listing(dir).empty());
}

// ---------------------------------------------------------------------------
// Pictures.

// Width and height from a PNG file's header, without decoding the picture.
std::pair<long, long> PngSize(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    in.read(reinterpret_cast<char*>(header), sizeof header);
    auto big = [&](int at) {
        return (long)header[at] << 24 | (long)header[at + 1] << 16 | (long)header[at + 2] << 8 | (long)header[at + 3];
    };
    if (!in || std::memcmp(header + 12, "IHDR", 4) != 0) {
        return {-1, -1};
    }
    return {big(16), big(20)};
}

// The smallest size the usage allows gives a picture of that size.
TEST_F(SnapshotCli, SmallestSizeGivesOnePixel)
{
    const RunResult result = RunSnapshot(dir, {"--size", "1", "-o", "pic.png"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(PngSize(dir / "pic.png"), std::make_pair(1L, 1L));
}

// The largest size the usage allows gives a picture of that size too: a
// 16384 x 16384 pbuffer, about 4 GB of memory and a minute of a software
// renderer's time on an idle machine (several beside other tests), so it runs
// on its own (see CMakeLists.txt), with a wide bound.
class SnapshotLargest : public SnapshotCli {};

TEST_F(SnapshotLargest, LargestSizeGivesThatSize)
{
    RunSettings settings;
    settings.limitSeconds = 600;
    const RunResult result = RunSnapshot(dir, {"--size", "16384", "-o", "pic.png"}, settings);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(PngSize(dir / "pic.png"), std::make_pair(16384L, 16384L));
}

struct BackgroundCase {
    const char* name;
    std::vector<std::string> args;
    int size;
    std::array<int, 3> background;
};

class SnapshotBackground : public SnapshotCli, public ::testing::WithParamInterface<BackgroundCase> {};

// The clear colours (0.1, 0.05, 0.05) and (0.5, 0.25, 0.25) read back from an
// 8-bit-per-channel buffer as a window on an X screen gives them; a deeper
// buffer would round the first to (25, 13, 13).
TEST_P(SnapshotBackground, SizeAndBackgroundFollowTheOptions)
{
    std::vector<std::string> args = GetParam().args;
    args.insert(args.end(), {"-o", "pic.png"});
    const RunResult result = RunSnapshot(dir, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Picture picture = ReadPng(dir / "pic.png");
    ASSERT_EQ(picture.width, GetParam().size);
    ASSERT_EQ(picture.height, GetParam().size);
    const int last = GetParam().size - 1;
    for (const auto& [x, y] : {std::pair{0, 0}, {last, 0}, {0, last}, {last, last}}) {
        EXPECT_EQ(picture.At(x, y), GetParam().background) << "corner " << x << "," << y;
    }
    EXPECT_GT(FigurePixels(picture), static_cast<long>(GetParam().size) * GetParam().size / 50)
        << "the figure is missing";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotBackground,
    ::testing::Values(BackgroundCase{"Dark", {"--size", "200"}, 200, {26, 13, 13}},
                      BackgroundCase{"Fog", {"--size", "200", "--fog"}, 200, {128, 64, 64}},
                      BackgroundCase{"OddSize", {"--size=97"}, 97, {26, 13, 13}},
                      BackgroundCase{
                          "FogAfterFrames", {"--fog", "--frames", "30", "--size", "150"}, 150, {128, 64, 64}}),
    [](const ::testing::TestParamInfo<BackgroundCase>& info) { return std::string(info.param.name); });

// The same frame twice gives the same pixels; every frame of spin moves the
// figure, so K and K + 1 frames differ.
TEST_F(SnapshotCli, FramesTurnTheFigureReproducibly)
{
    const std::vector<std::pair<std::string, std::string>> runs = {
        {"0", "a.png"}, {"0", "b.png"}, {"1", "c.png"}, {"2", "d.png"}};
    for (const auto& [frames, file] : runs) {
        const RunResult result = RunSnapshot(dir, {"--size", "240", "--frames", frames, "-o", file});
        ASSERT_EQ(result.exitCode, 0) << result.err;
    }
    const Picture a = ReadPng(dir / "a.png");
    const Picture b = ReadPng(dir / "b.png");
    const Picture c = ReadPng(dir / "c.png");
    const Picture d = ReadPng(dir / "d.png");
    EXPECT_EQ(a.rgb, b.rgb);
    EXPECT_NE(a.rgb, c.rgb);
    EXPECT_NE(c.rgb, d.rgb);
    EXPECT_NE(a.rgb, d.rgb);
}

}  // namespace
