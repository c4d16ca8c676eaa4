/*
 * Saves a recorded frame to a binary file, loads it again, and counts the calls in a stream.
 * Writer and reader walk the same order, magic, width, height, set-up, frame, with each stream as
 * four arrays led by their length. Values are written raw, as they lie in memory, so both sides
 * must change together.
 */
#include "tools/bench/call_stream.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>
#include <type_traits>

namespace bench {
namespace {

const char kMagic[8] = {'Q', 'S', 'C', 'A', 'L', 'L', 'S', '1'};

// How many of an entry point's arguments go to the ints.
template <typename... Parameters>
constexpr int IntegerArguments(void (*)(Parameters...))
{
    // Pointers and floating types add 0, so glVertex3f gives 0.
    return (0 + ... + (std::is_integral_v<Parameters> ? 1 : 0));
}

// Indexed by opcode, so the entries must keep the order of Op: the list, then the run, then the
// swap.
constexpr int kIntsOf[(int)Op::kCount] = {
#define GL_CALL(name, parameters, arguments, floats) IntegerArguments(static_cast<decltype(&::name)>(nullptr)),
#include "render/gl_calls.inc"
#undef GL_CALL
    1,  // kNormalVertexRun
    0,  // kSwapBuffers
};

template <typename T>
bool WriteArray(FILE* f, const std::vector<T>& v)
{
    uint64_t n = v.size();
    return fwrite(&n, sizeof n, 1, f) == 1 && (n == 0 || fwrite(v.data(), sizeof(T), n, f) == n);
}

template <typename T>
bool ReadArray(FILE* f, std::vector<T>* v)
{
    uint64_t n = 0;
    // Checked before the resize, so a damaged count cannot ask for a huge allocation; the limit is
    // in elements, not bytes.
    if (fread(&n, sizeof n, 1, f) != 1 || n > (1u << 28)) {
        return false;
    }
    v->resize(n);
    return n == 0 || fread(v->data(), sizeof(T), n, f) == n;
}

bool WriteStream(FILE* f, const CallStream& s)
{
    return WriteArray(f, s.ops) && WriteArray(f, s.ints) && WriteArray(f, s.floats) && WriteArray(f, s.doubles);
}

bool ReadStream(FILE* f, CallStream* s)
{
    return ReadArray(f, &s->ops) && ReadArray(f, &s->ints) && ReadArray(f, &s->floats) && ReadArray(f, &s->doubles);
}

}  // namespace

bool WriteRecordedFrame(const std::string& path, const RecordedFrame& recorded)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    bool ok = fwrite(kMagic, sizeof kMagic, 1, f) == 1 && fwrite(&recorded.width, sizeof recorded.width, 1, f) == 1 &&
              fwrite(&recorded.height, sizeof recorded.height, 1, f) == 1 && WriteStream(f, recorded.setup) &&
              WriteStream(f, recorded.frame);
    // fclose comes first so that the file is closed even after a failed write; its result counts
    // because buffered data may fail only here.
    return fclose(f) == 0 && ok;
}

bool ReadRecordedFrame(const std::string& path, RecordedFrame* recorded)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return false;
    }
    char magic[sizeof kMagic];
    bool ok = fread(magic, sizeof magic, 1, f) == 1 && memcmp(magic, kMagic, sizeof magic) == 0 &&
              fread(&recorded->width, sizeof recorded->width, 1, f) == 1 &&
              fread(&recorded->height, sizeof recorded->height, 1, f) == 1 && ReadStream(f, &recorded->setup) &&
              ReadStream(f, &recorded->frame);
    // After a failure the caller's struct may already be partly filled.
    fclose(f);
    return ok;
}

uint64_t CallCount(const CallStream& stream)
{
    uint64_t calls = 0;
    size_t i = 0;
    // Only runs carry a count that matters here; walk the ints alongside.
    for (uint8_t op : stream.ops) {
        if (op == (uint8_t)Op::kNormalVertexRun) {
            // The run's only int is its n: 12 pairs add 24 calls.
            calls += 2u * (uint64_t)stream.ints[i];
        } else {
            calls += 1;
        }
        // Every opcode steps past its own ints, or a later run would take another call's argument
        // for its count.
        i += (size_t)kIntsOf[op];
    }
    return calls;
}

}  // namespace bench
