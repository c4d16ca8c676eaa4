// Writing the turning figure as a clip: MP4 (H.264) and WebM (VP9) through
// FFmpeg's libraries, animated WebP through libwebp. The bytes go to an
// output opened with OpenOutputFile (tools/common/output_file.h), so a clip
// follows the same rules as a PNG: never a half-written file under the name.
#ifndef QUELLSPAN_TOOLS_SNAPSHOT_CLIP_FILE_H
#define QUELLSPAN_TOOLS_SNAPSHOT_CLIP_FILE_H

#include <cstdint>
#include <memory>
#include <string>

#include "tools/common/output_file.h"

enum class ClipFormat { kMp4, kWebm, kWebp };

// The format a file name's extension asks for (.mp4, .webm, .webp, in any
// case); false for any other name.
bool ClipFormatFromName(const std::string& name, ClipFormat& format);

// The extension's name as the user sees it in messages, ".mp4" and so on.
const char* ClipFormatExtension(ClipFormat format);

// MP4 goes back to its start when finished (faststart puts the index before
// the frames), so it cannot go to a pipe or a terminal.
bool ClipNeedsSeekableOutput(ClipFormat format);

// Formats whose frames are stored in 4:2:0 chroma need an even picture side.
bool ClipNeedsEvenSize(ClipFormat format);

struct ClipSettings {
    ClipFormat format = ClipFormat::kMp4;
    int size = 0;           // width and height in pixels
    int fps = 30;           // frames per second
    long frames = 0;        // frames in the clip
    bool lossless = false;  // WebP only: every frame exactly as drawn
};

// One clip being written. Frames are RGB, 3 bytes per pixel, rows top to
// bottom, size x size. Every failure is recorded in the output's `error`
// ("cannot write NAME: REASON"); the caller then discards the output.
class ClipEncoder {
public:
    virtual ~ClipEncoder() = default;
    // Encodes the next frame.
    virtual bool AddFrame(const uint8_t* rgb) = 0;
    // Encodes what is still held back and writes the end of the file; the
    // caller then commits the output.
    virtual bool Finish() = 0;
    // Bytes handed to the output so far.
    virtual uint64_t BytesWritten() const = 0;
};

// Starts a clip of the settings' format on an open output; null on failure,
// with the reason in `file.error`.
std::unique_ptr<ClipEncoder> StartClip(OutputFile& file, const ClipSettings& settings);

#endif
