// A frame clock shared through a memory-mapped file: whoever swaps buffers
// (the viewer through the swap hook, or the replay program) stamps each swap,
// and the benchmark reads the stamps live from another process.
#ifndef QUELLSPAN_TOOLS_BENCH_FRAME_CLOCK_H
#define QUELLSPAN_TOOLS_BENCH_FRAME_CLOCK_H

#include <stdint.h>

#define QS_FRAME_CLOCK_CAPACITY 65536u
#define QS_FRAME_CLOCK_ENV "QS_FRAME_CLOCK"

// Calls counted beside the swaps, to see what each frame costs in round trips.
enum QsCountedCall {
    kCountXSync,
    kCountXFlush,
    kCountXPending,
    kCountXEventsQueued,
    kCountXNextEvent,
    kCountXGetGeometry,
    kCountGlFinish,
    kCountGlFlush,
    kCountedCalls
};

// Start-up steps stamped once each (the first call), before and after.
enum QsStartMark {
    kMarkGetFBConfigs,   // loads the GL driver on first use
    kMarkCreateContext,
    kMarkMakeCurrent,
    kStartMarks
};

struct QsFrameClock {
    uint64_t frames;  // swaps completed; written last (release order)
    uint64_t calls[kCountedCalls];
    uint64_t marks[kStartMarks][2];
    // CLOCK_MONOTONIC nanoseconds just before and just after swap n, at
    // index n % QS_FRAME_CLOCK_CAPACITY.
    uint64_t before[QS_FRAME_CLOCK_CAPACITY];
    uint64_t after[QS_FRAME_CLOCK_CAPACITY];
};

#endif
