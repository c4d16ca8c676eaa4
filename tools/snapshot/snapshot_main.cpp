// quellspan-snapshot: draws the viewer's picture with no display and writes it
// as a PNG file.
//
// The picture comes from the viewer's own code: InitScene and
// SetInitialOrientation set the scene up exactly as the window procedure does
// at window creation, and DrawFrame draws each frame, automatic spin included.
// Only the window is replaced, by an offscreen pbuffer of the picture's size.

#include <getopt.h>

#include <algorithm>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/view_state.h"
#include "render/render.h"
#include "tools/common/offscreen_gl.h"
#include "tools/snapshot/png_file.h"

namespace {

const char* const kProgramName = "quellspan-snapshot";

// The viewer's window on a screen 1080 pixels high: 90 % of the height.
const int kDefaultSize = 972;
const int kMaxSize = 16384;
const long kMaxFrames = 100000000;

const int kExitFailure = 1;
const int kExitUsage = 2;

struct SnapshotOptions {
    int size = kDefaultSize;
    long frames = 0;
    bool fog = false;
    std::string output = "quellspan.png";
};

void PrintUsage(FILE* stream)
{
    std::fprintf(stream,
                 "Usage: %s [--size N] [--frames K] [--fog] [-o FILE]\n"
                 "Draws the Quellspan figure without a display and writes it as a PNG.\n"
                 "\n"
                 "  --size N     picture of N x N pixels, 1 to %d (default %d, the\n"
                 "               viewer's window on a screen 1080 pixels high)\n"
                 "  --frames K   let the figure spin for K frames first (default 0: the\n"
                 "               viewer's first frame)\n"
                 "  --fog        fog and the lighter background, as the f key gives\n"
                 "  -o FILE      write the PNG to FILE (default quellspan.png); - is\n"
                 "               standard output\n"
                 "  --help       show this help and exit\n"
                 "  --version    show the version and exit\n",
                 kProgramName, kMaxSize, kDefaultSize);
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
    enum { kOptionSize = 256, kOptionFrames, kOptionFog, kOptionHelp, kOptionVersion };
    const option longOptions[] = {
        {"size", required_argument, nullptr, kOptionSize},
        {"frames", required_argument, nullptr, kOptionFrames},
        {"fog", no_argument, nullptr, kOptionFog},
        {"output", required_argument, nullptr, 'o'},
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

    // The output is claimed before drawing, so a path that cannot be written
    // fails at once rather than after the frames.
    OutputFile output;
    if (!OpenOutputFile(options.output, output)) {
        std::fprintf(stderr, "%s: %s\n", kProgramName, output.error.c_str());
        return kExitFailure;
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
