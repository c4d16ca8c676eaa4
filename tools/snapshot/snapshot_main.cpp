// quellspan-snapshot: draws the viewer's picture with no display and writes it
// as a PNG file, or the automatic spin as a clip that loops (--clip).
//
// The picture comes from the viewer's own code: InitScene and
// SetInitialOrientation set the scene up exactly as the window procedure does
// at window creation, and DrawFrame draws each frame, automatic spin included.
// Only the window is replaced, by an offscreen pbuffer of the picture's size.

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
#include "tools/snapshot/snapshot_options.h"

namespace {

// The one line for a clip whose format needs a file it can go back in, sent
// where it cannot (a pipe, a terminal).
int RefuseUnseekableOutput(const std::string& output, ClipFormat format)
{
    std::fprintf(stderr, "%s: cannot write %s: a %s clip goes back to its start when finished and needs a file\n",
                 kSnapshotProgramName, output.c_str(), ClipFormatExtension(format));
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
        std::fprintf(stderr, "\r%s: frame %ld of %ld, about %.0f s left   ", kSnapshotProgramName, done, total, left);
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
                 kSnapshotProgramName, shown.c_str(), static_cast<unsigned long long>(bytes), ShortSize(bytes).c_str(),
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
    const int parsed = ParseSnapshotOptions(argc, argv, options);
    if (parsed >= 0) {
        return parsed;
    }
    ClipSettings clip;
    if (options.clip.empty() && !options.clipOnly.empty()) {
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
        std::fprintf(stderr, "%s: %s\n", kSnapshotProgramName, output.error.c_str());
        return kExitFailure;
    }
    if (needsFile && lseek(output.fd, 0, SEEK_CUR) < 0) {
        DiscardOutputFile(output);
        return RefuseUnseekableOutput(options.output, clip.format);
    }
    std::string error;
    if (!CreateOffscreenContext(options.size, options.size, error)) {
        std::fprintf(stderr, "%s: no usable offscreen OpenGL: %s\n", kSnapshotProgramName, error.c_str());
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
            std::fprintf(stderr, "%s: %s\n", kSnapshotProgramName, output.error.c_str());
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
        std::fprintf(stderr, "%s: not enough memory to read back a %d x %d picture\n", kSnapshotProgramName,
                     options.size, options.size);
        DestroyOffscreenContext();
        DiscardOutputFile(output);
        return kExitFailure;
    }
    DestroyOffscreenContext();

    if (!WritePng(output, options.size, options.size, picture) || !CommitOutputFile(output)) {
        std::fprintf(stderr, "%s: %s\n", kSnapshotProgramName, output.error.c_str());
        DiscardOutputFile(output);
        return kExitFailure;
    }
    return 0;
}
