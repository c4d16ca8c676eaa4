// quellspan-snapshot: draws the viewer's picture with no display and writes it
// as a PNG file, or the automatic spin as a clip that loops (--clip).
//
// The picture comes from the viewer's own code: InitScene and
// SetInitialOrientation set the scene up exactly as the window procedure does
// at window creation, and DrawFrame draws each frame, automatic spin included.
// Only the window is replaced, by an offscreen pbuffer of the picture's size.

#include <getopt.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cmath>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/view_state.h"
#include "render/render.h"
#include "tools/common/offscreen_gl.h"
#include "tools/snapshot/clip_file.h"
#include "tools/snapshot/png_file.h"

namespace {

const char* const kProgramName = "quellspan-snapshot";

// The viewer's window on a screen 1080 pixels high: 90 % of the height.
const int kDefaultSize = 972;
const int kMaxSize = 16384;
const long kMaxFrames = 100000000;

// The automatic spin turns the figure by 0.2 degrees a frame: 1800 frames
// make one whole turn, and a clip shows exactly one.
const long kFramesPerTurn = 1800;
const double kDefaultSeconds = 12.0;
const int kDefaultFps = 30;
const double kMaxSeconds = 600.0;
const int kMaxFps = 120;
// H.264's and VP9's frames stay well inside their levels' limits, and a
// clip's frames are drawn one by one: sides from 16 to 4096 pixels.
const int kMinClipSize = 16;
const int kMaxClipSize = 4096;
const long kMaxClipFrames = 36000;

const int kExitFailure = 1;
const int kExitUsage = 2;

struct SnapshotOptions {
    int size = kDefaultSize;
    long frames = 0;
    bool fog = false;
    std::string output = "quellspan.png";
    bool outputGiven = false;
    std::string clip;  // set: write a clip in the format its name's extension gives
    double seconds = kDefaultSeconds;
    int fps = kDefaultFps;
    bool lossless = false;
    const char* clipOnly = nullptr;  // the first clip option given, if any
};

void PrintUsage(FILE* stream)
{
    std::fprintf(stream,
                 "Usage: %s [--size N] [--frames K] [--fog] [-o FILE]\n"
                 "       %s --clip FILE [--seconds S] [--fps F] [--lossless] [--size N]\n"
                 "                          [--frames K] [--fog] [-o FILE]\n"
                 "Draws the Quellspan figure without a display and writes it as a PNG, or\n"
                 "its automatic spin as a clip that loops: one whole turn.\n"
                 "\n"
                 "  --size N     picture of N x N pixels, 1 to %d (default %d, the\n"
                 "               viewer's window on a screen 1080 pixels high)\n"
                 "  --frames K   let the figure spin for K frames first (default 0: the\n"
                 "               viewer's first frame)\n"
                 "  --fog        fog and the lighter background, as the f key gives\n"
                 "  -o FILE      write the PNG to FILE (default quellspan.png); - is\n"
                 "               standard output\n"
                 "  --clip FILE  write one whole turn of the spin to FILE as a clip; its\n"
                 "               extension picks the format: .mp4 (H.264), .webm (VP9),\n"
                 "               .webp (animated WebP); sides of %d to %d pixels, even\n"
                 "               for .mp4 and .webm. With -o as well, the clip goes there\n"
                 "               (- is standard output; not for .mp4, which needs a file)\n"
                 "  --seconds S  the clip's length, more than 0 and up to %g (default %g)\n"
                 "  --fps F      the clip's frames per second, 1 to %d (default %d)\n"
                 "  --lossless   .webp only: every frame exactly as drawn\n"
                 "  --help       show this help and exit\n"
                 "  --version    show the version and exit\n",
                 kProgramName, kProgramName, kMaxSize, kDefaultSize, kMinClipSize, kMaxClipSize, kMaxSeconds,
                 kDefaultSeconds, kMaxFps, kDefaultFps);
}

// Reads a whole decimal integer from low to high; anything else is an error.
bool ParseInteger(const char* text, long low, long high, long& value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const long parsed = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) {
        return false;
    }
    value = parsed;
    return true;
}

// Reads a decimal number greater than low and up to high.
bool ParseSeconds(const char* text, double low, double high, double& value)
{
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    errno = 0;
    const double parsed = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !(parsed > low && parsed <= high)) {
        return false;
    }
    value = parsed;
    return true;
}

// Complains about one bad value, shows the usage and gives the usage exit code.
int UsageError(const char* message, const char* value)
{
    std::fprintf(stderr, "%s: %s '%s'\n", kProgramName, message, value);
    PrintUsage(stderr);
    return kExitUsage;
}

// Returns -1 when the program should go on, else the exit code to end with.
int ParseOptions(int argc, char** argv, SnapshotOptions& options)
{
    enum {
        kOptionSize = 256,
        kOptionFrames,
        kOptionFog,
        kOptionClip,
        kOptionSeconds,
        kOptionFps,
        kOptionLossless,
        kOptionHelp,
        kOptionVersion
    };
    const option longOptions[] = {
        {"size", required_argument, nullptr, kOptionSize},
        {"frames", required_argument, nullptr, kOptionFrames},
        {"fog", no_argument, nullptr, kOptionFog},
        {"output", required_argument, nullptr, 'o'},
        {"clip", required_argument, nullptr, kOptionClip},
        {"seconds", required_argument, nullptr, kOptionSeconds},
        {"fps", required_argument, nullptr, kOptionFps},
        {"lossless", no_argument, nullptr, kOptionLossless},
        {"help", no_argument, nullptr, kOptionHelp},
        {"version", no_argument, nullptr, kOptionVersion},
        {nullptr, 0, nullptr, 0},
    };
    int choice;
    long value = 0;
    while ((choice = getopt_long(argc, argv, "o:h", longOptions, nullptr)) != -1) {
        switch (choice) {
        case kOptionSize:
            if (!ParseInteger(optarg, 1, kMaxSize, value)) {
                return UsageError("--size needs a whole number from 1 to 16384, not", optarg);
            }
            options.size = static_cast<int>(value);
            break;
        case kOptionFrames:
            if (!ParseInteger(optarg, 0, kMaxFrames, options.frames)) {
                return UsageError("--frames needs a whole number of 0 or more, not", optarg);
            }
            break;
        case kOptionFog: options.fog = true; break;
        case 'o':
            if (*optarg == '\0') {
                return UsageError("-o needs a file name, not", optarg);
            }
            options.output = optarg;
            options.outputGiven = true;
            break;
        case kOptionClip:
            if (*optarg == '\0') {
                return UsageError("--clip needs a file name, not", optarg);
            }
            options.clip = optarg;
            break;
        case kOptionSeconds:
            options.clipOnly = options.clipOnly != nullptr ? options.clipOnly : "--seconds";
            if (!ParseSeconds(optarg, 0.0, kMaxSeconds, options.seconds)) {
                return UsageError("--seconds needs a number of seconds more than 0 and up to 600, not", optarg);
            }
            break;
        case kOptionFps:
            options.clipOnly = options.clipOnly != nullptr ? options.clipOnly : "--fps";
            if (!ParseInteger(optarg, 1, kMaxFps, value)) {
                return UsageError("--fps needs a whole number from 1 to 120, not", optarg);
            }
            options.fps = static_cast<int>(value);
            break;
        case kOptionLossless:
            options.lossless = true;
            options.clipOnly = options.clipOnly != nullptr ? options.clipOnly : "--lossless";
            break;
        case 'h':
        case kOptionHelp: PrintUsage(stdout); return 0;
        case kOptionVersion: std::printf("%s %s\n", kProgramName, QS_VERSION); return 0;
        default:
            // getopt_long has already named the problem.
            PrintUsage(stderr);
            return kExitUsage;
        }
    }
    if (optind < argc) {
        return UsageError("unexpected argument", argv[optind]);
    }
    return -1;
}

// The clip's own checks, once every option is read; -1 when they pass.
int CheckClipOptions(const SnapshotOptions& options, ClipSettings& clip)
{
    if (!ClipFormatFromName(options.clip, clip.format)) {
        return UsageError("--clip needs a name ending in .mp4, .webm or .webp, not", options.clip.c_str());
    }
    const std::string extension = ClipFormatExtension(clip.format);
    const std::string size = std::to_string(options.size);
    if (options.size < kMinClipSize || options.size > kMaxClipSize) {
        return UsageError("a clip's --size is 16 to 4096 pixels, not", size.c_str());
    }
    if (ClipNeedsEvenSize(clip.format) && options.size % 2 != 0) {
        return UsageError(
            ("a " + extension + " clip's frames are stored in 4:2:0 and need an even --size, not").c_str(),
            size.c_str());
    }
    const double frames = std::floor(options.seconds * options.fps + 0.5);
    if (frames < 2 || frames > kMaxClipFrames) {
        const std::string given = std::to_string(static_cast<long>(frames));
        return UsageError("--seconds times --fps must give 2 to 36000 frames, not", given.c_str());
    }
    if (options.lossless && clip.format != ClipFormat::kWebp) {
        return UsageError("--lossless is for .webp clips, not", options.clip.c_str());
    }
    const std::string& output = options.outputGiven ? options.output : options.clip;
    if (output == "-" && ClipNeedsSeekableOutput(clip.format)) {
        return UsageError(
            ("a " + extension + " clip goes back to its start when finished and needs a file, not").c_str(), "-");
    }
    clip.size = options.size;
    clip.fps = options.fps;
    clip.frames = static_cast<long>(frames);
    clip.lossless = options.lossless;
    return -1;
}

// The one line for a clip whose format needs a file it can go back in, sent
// where it cannot (a pipe, a terminal).
int RefuseUnseekableOutput(const std::string& output, ClipFormat format)
{
    std::fprintf(stderr, "%s: cannot write %s: a %s clip goes back to its start when finished and needs a file\n",
                 kProgramName, output.c_str(), ClipFormatExtension(format));
    return kExitUsage;
}

// Reads the finished frame back, rows top to bottom as a picture file wants
// them (OpenGL gives them bottom to top). The rows are turned over in place,
// so the largest pictures need one buffer, not two.
std::vector<uint8_t> ReadPicture(int size)
{
    const size_t rowBytes = static_cast<size_t>(size) * 3;
    std::vector<uint8_t> picture(rowBytes * size);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // A pbuffer is single-buffered: the buffer drawn into is the one read.
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glReadBuffer(static_cast<GLenum>(drawBuffer));
    glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, picture.data());
    for (int top = 0, bottom = size - 1; top < bottom; top++, bottom--) {
        std::swap_ranges(picture.begin() + static_cast<size_t>(top) * rowBytes,
                         picture.begin() + static_cast<size_t>(top + 1) * rowBytes,
                         picture.begin() + static_cast<size_t>(bottom) * rowBytes);
    }
    return picture;
}

double Now()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// "12.3 MB" and the like, for the closing line.
std::string ShortSize(uint64_t bytes)
{
    char text[32];
    if (bytes >= 1000000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else if (bytes >= 1000) {
        std::snprintf(text, sizeof text, "%.0f kB", static_cast<double>(bytes) / 1e3);
    } else {
        std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(bytes));
    }
    return text;
}

// The progress line on a terminal: frames done, and the time left at the
// pace so far. Rewritten in place, at most a few times a second.
struct Progress {
    bool shown = isatty(STDERR_FILENO) == 1;
    double started = Now();
    double lastShown = 0.0;

    void Show(long done, long total)
    {
        const double now = Now();
        if (!shown || (done < total && now - lastShown < 0.25)) {
            return;
        }
        lastShown = now;
        const double left = done > 0 ? (now - started) / done * (total - done) : 0.0;
        std::fprintf(stderr, "\r%s: frame %ld of %ld, about %.0f s left   ", kProgramName, done, total, left);
        std::fflush(stderr);
    }

    void End()
    {
        if (shown) {
            std::fprintf(stderr, "\r\033[K");
        }
    }
};

// Draws one whole turn of the automatic spin and writes it as a clip. The
// frames are the viewer's own, drawn by DrawFrame: the clip's first frame is
// the picture the same options give without --clip, and each following frame
// turns the figure on by the same angle, so that the frame after the last
// would be the first again. When the clip's frame count divides the 1800
// frames of a turn, frame i is the viewer's frame (1800 / count) x i later;
// otherwise each clip frame turns by 360 / count degrees about the spin's
// axis instead of a whole number of the viewer's steps.
int WriteClip(const SnapshotOptions& options, const ClipSettings& settings, OutputFile& output)
{
    std::unique_ptr<ClipEncoder> clip = StartClip(output, settings);
    if (clip == nullptr) {
        return kExitFailure;
    }
    long stepsPerFrame = 1;
    float angle = ViewState.spinAngle;
    if (kFramesPerTurn % settings.frames == 0) {
        stepsPerFrame = kFramesPerTurn / settings.frames;
    } else {
        angle = static_cast<float>(static_cast<double>(ViewState.spinAngle) * kFramesPerTurn / settings.frames);
    }

    // The spin of --frames, without drawing: DrawFrame would turn by the same
    // product in each of those frames.
    for (long frame = 0; frame < options.frames; frame++) {
        RotateOrientation(ViewState.spinAngle, ViewState.spinAxis);
    }
    Progress progress;
    double drawing = 0.0;
    double encoding = 0.0;
    for (long frame = 0; frame < settings.frames; frame++) {
        const double began = Now();
        if (frame == 1) {
            ViewState.spinAngle = angle;
        }
        for (long step = 1; frame > 0 && step < stepsPerFrame; step++) {
            RotateOrientation(ViewState.spinAngle, ViewState.spinAxis);
        }
        DrawFrame();
        const std::vector<uint8_t> picture = ReadPicture(settings.size);
        const double drawn = Now();
        const bool added = clip->AddFrame(picture.data());
        encoding += Now() - drawn;
        drawing += drawn - began;
        if (!added) {
            progress.End();
            return kExitFailure;
        }
        progress.Show(frame + 1, settings.frames);
    }
    const double finishing = Now();
    const bool finished = clip->Finish() && CommitOutputFile(output);
    encoding += Now() - finishing;
    progress.End();
    if (!finished) {
        return kExitFailure;
    }

    // The size on disk where it is a file; what went out otherwise.
    uint64_t bytes = clip->BytesWritten();
    struct stat info;
    if (output.name != "-" && stat(output.target.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        bytes = static_cast<uint64_t>(info.st_size);
    }
    const std::string shown = output.name == "-" ? "standard output" : output.name;
    std::fprintf(stderr, "%s: wrote %s: %llu bytes (%s), %ld frames at %d fps; drawing %.2f s, encoding %.2f s\n",
                 kProgramName, shown.c_str(), static_cast<unsigned long long>(bytes), ShortSize(bytes).c_str(),
                 settings.frames, settings.fps, drawing, encoding);
    return 0;
}

}  // namespace

// DrawFrame ends every frame with SwapBuffers. The pbuffer has no second
// buffer to show, so ending the frame means waiting until it is drawn.
BOOL SwapBuffers(HDC)
{
    glFinish();
    return TRUE;
}

// With no message loop nothing waits for requests: every frame here is drawn
// by an explicit DrawFrame call.
void RequestRedraw(void) {}

int main(int argc, char** argv)
{
    SnapshotOptions options;
    const int parsed = ParseOptions(argc, argv, options);
    if (parsed >= 0) {
        return parsed;
    }
    ClipSettings clip;
    if (options.clip.empty() && options.clipOnly != nullptr) {
        return UsageError("this option is for clips and needs --clip", options.clipOnly);
    }
    if (!options.clip.empty()) {
        const int checked = CheckClipOptions(options, clip);
        if (checked >= 0) {
            return checked;
        }
        if (!options.outputGiven) {
            options.output = options.clip;
        }
    }

    // A named pipe or a terminal cannot be gone back in. A named pipe is
    // refused from its name alone: opening it would wait for a reader.
    const bool needsFile = !options.clip.empty() && ClipNeedsSeekableOutput(clip.format);
    if (needsFile && OutputIsNamedPipe(options.output)) {
        return RefuseUnseekableOutput(options.output, clip.format);
    }
    // The output is claimed before drawing, so a path that cannot be written
    // fails at once rather than after the frames.
    OutputFile output;
    if (!OpenOutputFile(options.output, output)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, output.error.c_str());
        return kExitFailure;
    }
    if (needsFile && lseek(output.fd, 0, SEEK_CUR) < 0) {
        DiscardOutputFile(output);
        return RefuseUnseekableOutput(options.output, clip.format);
    }
    std::string error;
    if (!CreateOffscreenContext(options.size, options.size, error)) {
        std::fprintf(stderr, "%s: no usable offscreen OpenGL: %s\n", kProgramName, error.c_str());
        DiscardOutputFile(output);
        return kExitFailure;
    }

    // What WinMain and the window's create handling do, with the pbuffer in
    // place of the window: a square of the picture's size.
    ViewState.windowWidth = options.size;
    ViewState.windowHeight = options.size;
    ViewState.fogOn = options.fog ? 1 : 0;
    InitScene();
    SetInitialOrientation();
    if (!options.clip.empty()) {
        int status = kExitFailure;
        try {
            status = WriteClip(options, clip, output);
        } catch (const std::bad_alloc&) {
            SetOutputFileError(output, "not enough memory");
        }
        DestroyOffscreenContext();
        if (status != 0) {
            std::fprintf(stderr, "%s: %s\n", kProgramName, output.error.c_str());
            DiscardOutputFile(output);
        }
        return status;
    }
    for (long frame = 0; frame < options.frames; frame++) {
        DrawFrame();
    }
    DrawFrame();
    std::vector<uint8_t> picture;
    try {
        picture = ReadPicture(options.size);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: not enough memory to read back a %d x %d picture\n", kProgramName, options.size,
                     options.size);
        DestroyOffscreenContext();
        DiscardOutputFile(output);
        return kExitFailure;
    }
    DestroyOffscreenContext();

    if (!WritePng(output, options.size, options.size, picture) || !CommitOutputFile(output)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, output.error.c_str());
        DiscardOutputFile(output);
        return kExitFailure;
    }
    return 0;
}
