// One frame's OpenGL calls kept as flat arrays: an opcode per call, with
// every argument in order in one array per type. Runs of glNormal3f/glVertex3f
// pairs are folded into one opcode with a count, so that replaying them is a
// plain loop over the recorded floats.
#ifndef QUELLSPAN_TOOLS_BENCH_CALL_STREAM_H
#define QUELLSPAN_TOOLS_BENCH_CALL_STREAM_H

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

enum Op : uint8_t {
    kMatrixMode,       // 1 int
    kLoadIdentity,
    kPushMatrix,
    kPopMatrix,
    kRotatef,          // 4 floats
    kScalef,           // 3 floats
    kMultMatrixf,      // 16 floats
    kOrtho,            // 6 doubles
    kGetFloatv,        // 1 int (the result is not kept)
    kEnable,           // 1 int
    kDisable,          // 1 int
    kClearColor,       // 4 floats
    kClear,            // 1 int
    kFogi,             // 2 ints
    kFogf,             // 1 int, 1 float
    kFogfv,            // 1 int, 4 floats
    kLightModeli,      // 2 ints
    kLightfv,          // 2 ints, 4 floats
    kMaterialfv,       // 2 ints, 4 floats
    kMaterialf,        // 2 ints, 1 float
    kPolygonMode,      // 2 ints
    kLineWidth,        // 1 float
    kBegin,            // 1 int
    kEnd,
    kNormal3f,         // 3 floats
    kVertex3f,         // 3 floats
    kNormalVertexRun,  // 1 int n, 6n floats: normal then vertex, n times
    kFlush,
    kSwapBuffers,
    kOpCount
};

struct CallStream {
    std::vector<uint8_t> ops;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<double> doubles;
};

// The scene set-up (once per window) and one frame, as the viewer issues them.
struct RecordedFrame {
    int32_t width = 0;   // window size the set-up was recorded for
    int32_t height = 0;
    CallStream setup;
    CallStream frame;
};

bool WriteRecordedFrame(const std::string& path, const RecordedFrame& recorded);
bool ReadRecordedFrame(const std::string& path, RecordedFrame* recorded);

// Counts of calls (a run counts as 2n calls) for the report.
uint64_t CallCount(const CallStream& stream);

}  // namespace bench

#endif
