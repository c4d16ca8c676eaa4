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

// One opcode per entry point of render/gl_calls.inc, named after it, then the
// folded runs and the swap. Integer arguments (enums, ints, bit fields) go to
// ints, GLfloat to floats, GLdouble to doubles, and an array read through a
// pointer to floats, as many as the list gives; a pointer written through
// is not kept.
enum class Op : uint8_t {
#define GL_CALL(name, parameters, arguments, floats) name,
#include "render/gl_calls.inc"
#undef GL_CALL
    kNormalVertexRun,  // 1 int n, 6n floats: normal then vertex, n times
    kSwapBuffers,
    kCount
};

struct CallStream {
    std::vector<uint8_t> ops;
    std::vector<int32_t> ints;
    std::vector<float> floats;
    std::vector<double> doubles;
};

// The scene set-up (once per window) and one frame, as the viewer issues them.
struct RecordedFrame {
    int32_t width = 0;  // window size the set-up was recorded for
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
