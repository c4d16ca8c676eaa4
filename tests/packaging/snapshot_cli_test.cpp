// quellspan-snapshot as a user meets it: the real program run with real
// arguments, its exit code, its messages, and the files it leaves behind.

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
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
#include <webp/demux.h>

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
        BadArguments{"SizeTooLarge", {"--size", "16385"}, "--size needs a whole number from 1 to 16384, not"},
        BadArguments{"SizeHuge", {"--size", "99999999999999999999"}, "--size"},
        BadArguments{"SizeNotANumber", {"--size", "big"}, "--size"},
        BadArguments{"SizeTrailingJunk", {"--size=12px"}, "--size"}, BadArguments{"SizeEmpty", {"--size="}, "--size"},
        BadArguments{"SizeMissing", {"--size"}, "--size"},
        BadArguments{"FramesNegative", {"--frames", "-1"}, "--frames"},
        BadArguments{"FramesFraction", {"--frames", "1.5"}, "--frames"}, BadArguments{"OutputMissing", {"-o"}, "'o'"},
        BadArguments{"OutputEmpty", {"-o", ""}, "-o"}, BadArguments{"UnknownOption", {"--bogus"}, "--bogus"},
        BadArguments{"UnknownShortOption", {"-x"}, "'x'"}, BadArguments{"FogTakesNoValue", {"--fog=1"}, "--fog"},
        BadArguments{"StrayArgument", {"-o", "a.png", "b.png"}, "b.png"},
        // Clips.
        BadArguments{"SecondsWithoutClip", {"--seconds", "3"}, "needs --clip '--seconds'"},
        BadArguments{"FpsWithoutClip", {"--fps", "24", "-o", "a.png"}, "needs --clip '--fps'"},
        BadArguments{"LosslessWithoutClip", {"--lossless"}, "needs --clip '--lossless'"},
        BadArguments{"ClipUnknownExtension", {"--clip", "spin.gif"}, "--clip needs a name ending in"},
        BadArguments{"ClipNoExtension", {"--clip", "mp4"}, "--clip needs a name ending in"},
        BadArguments{"ClipDashAlone", {"--clip", "-"}, "--clip needs a name ending in"},
        BadArguments{"ClipEmpty", {"--clip="}, "--clip"},
        BadArguments{"ClipSizeTooSmall", {"--clip", "a.webp", "--size", "8"}, "16 to 4096"},
        BadArguments{"ClipSizeTooLarge",
                     {"--clip", "a.webp", "--size", "4098"},
                     "a clip's --size is 16 to 4096 pixels, not '4098'"},
        BadArguments{"ClipOddSizeMp4", {"--clip", "a.mp4", "--size", "65"}, "even --size"},
        BadArguments{"ClipOddSizeWebm", {"--clip", "a.WEBM", "--size", "65"}, "even --size"},
        BadArguments{"SecondsZero", {"--clip", "a.webp", "--seconds", "0"}, "--seconds"},
        BadArguments{"SecondsNegative", {"--clip", "a.webp", "--seconds", "-2"}, "--seconds"},
        BadArguments{"SecondsTooLong", {"--clip", "a.webp", "--seconds", "601"}, "more than 0 and up to 600, not"},
        BadArguments{"SecondsNotANumber", {"--clip", "a.webp", "--seconds", "nan"}, "--seconds"},
        BadArguments{"FpsZero", {"--clip", "a.webp", "--fps", "0"}, "--fps"},
        BadArguments{
            "FpsTooHigh", {"--clip", "a.webp", "--fps", "121"}, "--fps needs a whole number from 1 to 120, not"},
        BadArguments{"FpsFraction", {"--clip", "a.webp", "--fps", "29.97"}, "--fps"},
        BadArguments{"ClipTooFewFrames", {"--clip", "a.webp", "--seconds", "0.01"}, "2 to 36000 frames"},
        BadArguments{"ClipTooManyFrames",
                     {"--clip", "a.webp", "--seconds", "600", "--fps", "120"},
                     "must give 2 to 36000 frames, not '72000'"},
        BadArguments{"LosslessForMp4", {"--clip", "a.mp4", "--lossless"}, "--lossless is for .webp"},
        BadArguments{"Mp4ToStandardOutput", {"--clip", "a.mp4", "-o", "-"}, "needs a file"}),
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

// ---------------------------------------------------------------------------
// Clips: one whole turn of the spin, read back with Debian's ffprobe and
// ffmpeg, webpmux, and libwebp's own animation decoder.

// Quotes one word for the shell.
std::string Quoted(const std::string& word)
{
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

// Runs a shell command and gives its standard output; `status` gets its exit
// status.
std::string Capture(const std::string& command, int& status)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        status = -1;
        return std::string();
    }
    std::string out;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, got);
    }
    const int raw = pclose(pipe);
    status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// "key=value" lines as ffprobe and the like print them.
std::string Field(const std::string& text, const std::string& key)
{
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, key.size() + 1, key + "=") == 0) {
            return line.substr(key.size() + 1);
        }
    }
    return "(no " + key + ")";
}

// What ffprobe says about the first video stream, its frames counted.
std::string Probe(const fs::path& file)
{
    int status = 0;
    const std::string out = Capture(
        "ffprobe -v error -select_streams v:0 -count_frames -show_entries "
        "stream=codec_name,width,height,pix_fmt,nb_read_frames,r_frame_rate:"
        "format=duration -of default=nw=1 " +
            Quoted(file.string()),
        status);
    EXPECT_EQ(status, 0) << "ffprobe " << file;
    return out;
}

// Every frame of a video, decoded by ffmpeg to RGB.
std::vector<Picture> DecodeVideo(const fs::path& file, int size)
{
    int status = 0;
    const std::string raw =
        Capture("ffmpeg -v error -i " + Quoted(file.string()) + " -f rawvideo -pix_fmt rgb24 -", status);
    EXPECT_EQ(status, 0) << "ffmpeg " << file;
    std::vector<Picture> frames;
    const size_t frameBytes = static_cast<size_t>(size) * size * 3;
    EXPECT_EQ(raw.size() % frameBytes, 0u);
    for (size_t at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        Picture picture;
        picture.width = picture.height = size;
        picture.rgb.assign(raw.begin() + at, raw.begin() + at + frameBytes);
        frames.push_back(std::move(picture));
    }
    return frames;
}

// Every frame of an animated WebP as a player shows it (sub-rectangles
// blended onto the canvas), by libwebp's animation decoder.
std::vector<Picture> DecodeWebp(const fs::path& file)
{
    const std::string bytes = ReadText(file);
    WebPData data = {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    std::vector<Picture> frames;
    if (decoder == nullptr) {
        ADD_FAILURE() << "libwebp cannot read " << file;
        return frames;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    uint8_t* rgba = nullptr;
    int timestamp = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder) && WebPAnimDecoderGetNext(decoder, &rgba, &timestamp)) {
        Picture picture;
        picture.width = static_cast<int>(info.canvas_width);
        picture.height = static_cast<int>(info.canvas_height);
        for (size_t i = 0; i < static_cast<size_t>(picture.width) * picture.height; i++) {
            picture.rgb.insert(picture.rgb.end(), rgba + i * 4, rgba + i * 4 + 3);
        }
        frames.push_back(std::move(picture));
    }
    WebPAnimDecoderDelete(decoder);
    return frames;
}

// Peak signal to noise ratio of b against a, in dB; infinite when equal.
double Psnr(const Picture& a, const Picture& b)
{
    if (a.rgb.size() != b.rgb.size() || a.rgb.empty()) {
        return -1.0;
    }
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size(); i++) {
        const double d = static_cast<double>(a.rgb[i]) - b.rgb[i];
        sum += d * d;
    }
    return sum == 0.0 ? INFINITY : 10.0 * std::log10(255.0 * 255.0 / (sum / a.rgb.size()));
}

// Mean absolute difference per channel: how far one frame is from another.
double Distance(const Picture& a, const Picture& b)
{
    double sum = 0.0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); i++) {
        sum += std::abs(static_cast<int>(a.rgb[i]) - static_cast<int>(b.rgb[i]));
    }
    return sum / std::max<size_t>(a.rgb.size(), 1);
}

// The seam: from the last frame back to the first is one step of the turn,
// neither a repeated frame nor a jump. Each step is compared with the steps
// beside it in the clip, which turn by the same angle.
void ExpectSeamlessLoop(const std::vector<Picture>& frames)
{
    ASSERT_GE(frames.size(), 4u);
    std::vector<double> steps;
    for (size_t i = 0; i + 1 < frames.size(); i++) {
        steps.push_back(Distance(frames[i], frames[i + 1]));
    }
    const double seam = Distance(frames.back(), frames.front());
    std::vector<double> sorted = steps;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[sorted.size() / 2];
    // Its neighbours: the steps into the last frame and out of the first.
    const double before = steps.back();
    const double after = steps.front();
    EXPECT_GT(seam, 0.6 * median) << "the last frame repeats the first (steps: median " << median << ")";
    EXPECT_LT(seam, 1.5 * median) << "the loop jumps (steps: median " << median << ")";
    EXPECT_GT(seam, 0.6 * std::min(before, after)) << "steps beside the seam " << before << ", " << after;
    EXPECT_LT(seam, 1.5 * std::max(before, after)) << "steps beside the seam " << before << ", " << after;
}

// webpmux's account of an animated WebP: canvas, loop count, frames and
// their durations.
struct WebpInfo {
    std::string canvas;
    int loopCount = -1;
    int frames = -1;
    long durationMs = 0;
};

WebpInfo WebpMuxInfo(const fs::path& file)
{
    int status = 0;
    const std::string out = Capture("webpmux -info " + Quoted(file.string()), status);
    EXPECT_EQ(status, 0) << out;
    WebpInfo info;
    std::istringstream lines(out);
    std::string line;
    bool table = false;
    while (std::getline(lines, line)) {
        if (line.rfind("Canvas size: ", 0) == 0) {
            info.canvas = line.substr(13);
        }
        const size_t loop = line.find("Loop Count : ");
        if (loop != std::string::npos) {
            info.loopCount = std::atoi(line.c_str() + loop + 13);
        }
        if (line.rfind("Number of frames: ", 0) == 0) {
            info.frames = std::atoi(line.c_str() + 18);
        }
        if (line.rfind("No.:", 0) == 0) {
            table = true;
            continue;
        }
        if (table && line.find(':') != std::string::npos) {
            // No.: width height alpha x_offset y_offset duration ...
            std::istringstream fields(line.substr(line.find(':') + 1));
            std::string width, height, alpha, x, y;
            long duration = 0;
            fields >> width >> height >> alpha >> x >> y >> duration;
            info.durationMs += duration;
        }
    }
    return info;
}

struct ClipCase {
    const char* name;
    const char* file;
    std::vector<std::string> args;
    const char* codec;   // ffprobe's codec name; nullptr for WebP
    double minimumPsnr;  // first frames against the PNGs; INFINITY: equal. At 64 px
                         // the encoders give 30 to 33 dB, the next step 15 or less
};

void PrintTo(const ClipCase& c, std::ostream* out)
{
    *out << c.name;
}

class SnapshotClip : public SnapshotCli, public ::testing::WithParamInterface<ClipCase> {};

// A small clip of each format: 60 frames at 30 fps, 30 of the viewer's
// frames apart. The first frame is the PNG of the same size, the second the
// PNG 30 frames on, and the loop closes without a seam.
TEST_P(SnapshotClip, DecodesAsOneSeamlessTurnThatStartsWithTheSnapshot)
{
    const ClipCase& c = GetParam();
    const int size = 64;
    std::vector<std::string> args = {"--clip", c.file, "--size", "64", "--seconds", "2", "--fps", "30"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult result = RunSnapshot(dir, args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, "");
    const fs::path clip = dir / c.file;
    const std::string sizeLine =
        "quellspan-snapshot: wrote " + std::string(c.file) + ": " + std::to_string(fs::file_size(clip)) + " bytes (";
    EXPECT_EQ(result.err.rfind(sizeLine, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(Listing(dir), std::set<std::string>{c.file});

    std::vector<Picture> frames;
    if (c.codec != nullptr) {
        const std::string probe = Probe(clip);
        EXPECT_EQ(Field(probe, "codec_name"), c.codec) << probe;
        EXPECT_EQ(Field(probe, "width"), "64");
        EXPECT_EQ(Field(probe, "height"), "64");
        EXPECT_EQ(Field(probe, "pix_fmt"), "yuv420p");
        EXPECT_EQ(Field(probe, "r_frame_rate"), "30/1");
        EXPECT_EQ(Field(probe, "nb_read_frames"), "60");
        EXPECT_NEAR(std::atof(Field(probe, "duration").c_str()), 2.0, 0.001) << probe;
        frames = DecodeVideo(clip, size);
    } else {
        const WebpInfo info = WebpMuxInfo(clip);
        EXPECT_EQ(info.canvas, "64 x 64");
        EXPECT_EQ(info.loopCount, 0) << "0 loops forever";
        EXPECT_EQ(info.frames, 60);
        EXPECT_EQ(info.durationMs, 2000);
        frames = DecodeWebp(clip);
    }
    ASSERT_EQ(frames.size(), 60u);

    // The PNGs of the same options: the first frame, and 30 frames later.
    std::vector<std::string> pictureArgs = {"--size", "64"};
    std::copy_if(c.args.begin(), c.args.end(), std::back_inserter(pictureArgs),
                 [](const std::string& arg) { return arg != "--lossless"; });
    std::vector<std::string> firstArgs = pictureArgs;
    firstArgs.insert(firstArgs.end(), {"-o", "first.png"});
    std::vector<std::string> secondArgs = pictureArgs;
    secondArgs.insert(secondArgs.end(), {"--frames", "30", "-o", "second.png"});
    ASSERT_EQ(RunSnapshot(dir, firstArgs).exitCode, 0);
    ASSERT_EQ(RunSnapshot(dir, secondArgs).exitCode, 0);
    const Picture first = ReadPng(dir / "first.png");
    const Picture second = ReadPng(dir / "second.png");
    if (std::isinf(c.minimumPsnr)) {
        EXPECT_EQ(frames[0].rgb, first.rgb);
        EXPECT_EQ(frames[1].rgb, second.rgb);
    } else {
        EXPECT_GE(Psnr(first, frames[0]), c.minimumPsnr);
        EXPECT_GE(Psnr(second, frames[1]), c.minimumPsnr);
    }
    // Closer to its own PNG than to the next step's: the bound tells frames apart.
    EXPECT_GT(Psnr(first, frames[0]), Psnr(second, frames[0]) + 3.0);
    ExpectSeamlessLoop(frames);

    if (std::string(c.file).find(".mp4") != std::string::npos) {
        // faststart: the index comes before the frames.
        const std::string bytes = ReadText(clip);
        EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotClip,
                         ::testing::Values(ClipCase{"Mp4", "spin.mp4", {}, "h264", 27.0},
                                           ClipCase{"Webm", "spin.webm", {}, "vp9", 27.0},
                                           ClipCase{"WebpLossy", "spin.webp", {}, nullptr, 27.0},
                                           ClipCase{"WebpLossless", "spin.webp", {"--lossless"}, nullptr, INFINITY},
                                           ClipCase{"FogUpperCaseName", "SPIN.MP4", {"--fog"}, "h264", 27.0}),
                         [](const ::testing::TestParamInfo<ClipCase>& info) { return std::string(info.param.name); });

// 70 frames do not divide the 1800 of a turn: the frames turn by 360/70
// degrees each, and the loop still closes. --frames moves the start.
TEST_F(SnapshotCli, ClipWhoseFramesDoNotDivideTheTurnStillLoops)
{
    const RunResult result = RunSnapshot(
        dir, {"--clip", "odd.webp", "--lossless", "--size", "48", "--seconds", "1.75", "--fps", "40", "--frames", "7"});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<Picture> frames = DecodeWebp(dir / "odd.webp");
    ASSERT_EQ(frames.size(), 70u);
    EXPECT_EQ(WebpMuxInfo(dir / "odd.webp").durationMs, 1750);
    ASSERT_EQ(RunSnapshot(dir, {"--size", "48", "--frames", "7", "-o", "first.png"}).exitCode, 0);
    EXPECT_EQ(frames[0].rgb, ReadPng(dir / "first.png").rgb);
    ExpectSeamlessLoop(frames);
}

// On a terminal (script(1) gives the program one) a progress line counts the
// frames and the time left, rewritten in place, and is cleared before the
// closing line; standard error to a file (every test above) gets only that line.
TEST_F(SnapshotCli, ClipShowsProgressOnATerminal)
{
    int status = 0;
    const std::string command =
        "cd " + Quoted(dir.string()) + " && script -qec " +
        Quoted(std::string(QS_SNAPSHOT_PROGRAM) + " --clip x.webp --size 32 --seconds 0.5 --fps 12 2>&1 >/dev/null") +
        " /dev/null";
    const std::string terminal = Capture(command, status);
    EXPECT_EQ(status, 0) << terminal;
    EXPECT_NE(terminal.find("\rquellspan-snapshot: frame 1 of 6, about "), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\rquellspan-snapshot: frame 6 of 6, about 0 s left"), std::string::npos) << terminal;
    EXPECT_NE(terminal.find("\r\033[Kquellspan-snapshot: wrote x.webp: "), std::string::npos) << terminal;
}

// A clip that cannot be written whole (the disk filling up, here a file size
// limit) leaves neither a partial clip nor a temporary file, and the file
// that was there before keeps its contents.
TEST_F(SnapshotCli, FailedClipKeepsTheOldFileAndLeavesNoPartialOne)
{
    for (const char* name : {"out.mp4", "out.webm", "out.webp"}) {
        SCOPED_TRACE(name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        std::ofstream(dir / name) << "the previous clip";
        RunSettings settings;
        settings.fileSizeLimit = 2000;
        const RunResult result = RunSnapshot(dir, {"--clip", name, "--size", "64", "--seconds", "1"}, settings);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(std::string("quellspan-snapshot: cannot write ") + name + ": "), std::string::npos)
            << result.err;
        EXPECT_EQ(Listing(dir), std::set<std::string>{name});
        EXPECT_EQ(ReadText(dir / name), "the previous clip");
    }
}

// Where a clip goes besides a plain file: named pipes, links, devices and
// standard output, as the PNG's rules say; MP4 needs a file it can go back in.
// A named pipe "pipe" in the test's folder, with or without a reader.
enum class Pipe { kNone, kWithReader, kWithoutReader };

struct ClipOutputCase {
    const char* name;
    std::vector<std::string> args;
    Pipe pipe = Pipe::kNone;
    bool device = false;  // needs device nodes
    int exitCode = 0;
    const char* message = nullptr;  // part of standard error
    void (*check)(const fs::path& dir, const RunResult& result, const std::string& received) = nullptr;
    void (*arrange)(const fs::path& dir) = nullptr;  // more to set up in `dir`
};

void PrintTo(const ClipOutputCase& c, std::ostream* out)
{
    *out << c.name;
}

class SnapshotClipOutput : public SnapshotCli, public ::testing::WithParamInterface<ClipOutputCase> {};

TEST_P(SnapshotClipOutput, GoesWhereTheNameSays)
{
    const ClipOutputCase& c = GetParam();
    std::vector<std::string> args = c.args;
    if (c.device) {
        const std::string why = DevicesUnavailable(dir.string());
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        args.push_back(MakeDevice(dir.string(), "full", 1, 7));
    }
    if (c.arrange != nullptr) {
        c.arrange(dir);
    }
    std::unique_ptr<PipeReader> reader;
    if (c.pipe != Pipe::kNone) {
        ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0644), 0);
    }
    if (c.pipe == Pipe::kWithReader) {
        reader = std::make_unique<PipeReader>((dir / "pipe").string());
    }
    args.insert(args.end(), {"--size", "32", "--seconds", "0.5", "--fps", "12"});
    const RunResult result = RunSnapshot(dir, args);
    const std::string received = reader ? reader->Finish() : std::string();
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    if (c.message != nullptr) {
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    }
    c.check(dir, result, received);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SnapshotClipOutput,
    ::testing::Values(
        ClipOutputCase{"WebpToANamedPipe",
                       {"--clip", ".webp", "-o", "pipe"},
                       Pipe::kWithReader,
                       false,
                       0,
                       "wrote pipe: ",
                       [](const fs::path& dir, const RunResult&, const std::string& received) {
                           EXPECT_EQ(received.substr(0, 4), "RIFF");
                           EXPECT_EQ(received.substr(8, 4), "WEBP");
                           EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));
                           EXPECT_EQ(Listing(dir), std::set<std::string>{"pipe"});
                       }},
        ClipOutputCase{"Mp4ToANamedPipeIsRefused",
                       {"--clip", "x.mp4", "-o", "pipe"},
                       Pipe::kWithReader,
                       false,
                       2,
                       "cannot write pipe: a .mp4 clip goes back to its start when finished and needs a file",
                       [](const fs::path& dir, const RunResult&, const std::string& received) {
                           EXPECT_EQ(received, "");
                           EXPECT_EQ(Listing(dir), std::set<std::string>{"pipe"});
                       }},
        // Opening a pipe for writing waits for a reader: with none, the
        // refusal must come from the name alone, at once.
        ClipOutputCase{"Mp4ToANamedPipeWithoutReaderIsRefused",
                       {"--clip", "x.mp4", "-o", "pipe"},
                       Pipe::kWithoutReader,
                       false,
                       2,
                       "cannot write pipe: a .mp4 clip goes back to its start when finished and needs a file",
                       [](const fs::path& dir, const RunResult&, const std::string&) {
                           EXPECT_EQ(Listing(dir), std::set<std::string>{"pipe"});
                       }},
        ClipOutputCase{"Mp4ThroughALinkToANamedPipeWithoutReaderIsRefused",
                       {"--clip", "link.mp4"},
                       Pipe::kWithoutReader,
                       false,
                       2,
                       "cannot write link.mp4: a .mp4 clip goes back to its start when finished and needs a file",
                       [](const fs::path& dir, const RunResult&, const std::string&) {
                           EXPECT_TRUE(fs::is_symlink(dir / "link.mp4"));
                           EXPECT_EQ(Listing(dir), (std::set<std::string>{"link.mp4", "pipe"}));
                       },
                       [](const fs::path& dir) { fs::create_symlink("pipe", dir / "link.mp4"); }},
        ClipOutputCase{"WebmToStandardOutput",
                       {"--clip", "x.webm", "-o", "-"},
                       Pipe::kNone,
                       false,
                       0,
                       "wrote standard output: ",
                       [](const fs::path& dir, const RunResult& result, const std::string&) {
                           EXPECT_TRUE(Listing(dir).empty());
                           std::ofstream(dir / "got.webm", std::ios::binary) << result.out;
                           EXPECT_EQ(DecodeVideo(dir / "got.webm", 32).size(), 6u);
                       }},
        ClipOutputCase{"Mp4ThroughASymlink",
                       {"--clip", "link.mp4"},
                       Pipe::kNone,
                       false,
                       0,
                       "wrote link.mp4: ",
                       [](const fs::path& dir, const RunResult&, const std::string&) {
                           ASSERT_TRUE(fs::is_symlink(dir / "link.mp4"));
                           EXPECT_EQ(Field(Probe(dir / "clips" / "spin.mp4"), "nb_read_frames"), "6");
                           EXPECT_EQ(Listing(dir / "clips"), std::set<std::string>{"spin.mp4"});
                       },
                       [](const fs::path& dir) {
                           fs::create_directory(dir / "clips");
                           fs::create_symlink("clips/spin.mp4", dir / "link.mp4");
                       }},
        ClipOutputCase{"Mp4ToAFullDevice",
                       {"--clip", "x.mp4", "-o"},
                       Pipe::kNone,
                       true,
                       1,
                       "No space left on device",
                       [](const fs::path& dir, const RunResult&, const std::string&) {
                           EXPECT_TRUE(IsCharDevice(DevicePath(dir.string(), "full"), 1, 7));
                       }}),
    [](const ::testing::TestParamInfo<ClipOutputCase>& info) { return std::string(info.param.name); });

}  // namespace
