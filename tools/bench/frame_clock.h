// A frame clock shared through a memory-mapped file: whoever swaps buffers
// (the viewer through the swap hook, over GLX or EGL, or the replay program)
// stamps each swap, and the benchmark reads the stamps live from another
// process.
#ifndef QUELLSPAN_TOOLS_BENCH_FRAME_CLOCK_H
#define QUELLSPAN_TOOLS_BENCH_FRAME_CLOCK_H

#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

// Swaps kept, and the environment variable that names the clock's file.
enum { kFrameClockCapacity = 65536 };
static const char kFrameClockEnv[] = "QS_FRAME_CLOCK";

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
    kMarkGetFBConfigs,  // loads the GL driver on first use
    kMarkCreateContext,
    kMarkMakeCurrent,
    kStartMarks
};

struct QsFrameClock {
    uint64_t frames;  // swaps completed; written last (release order)
    uint64_t calls[kCountedCalls];
    uint64_t marks[kStartMarks][2];
    uint64_t eglFrames;  // of the swaps, those made through eglSwapBuffers
    // The benchmark sets sizeWanted; after the next EGL swap the hook writes
    // the surface's size in device pixels into surfaceSize and clears it.
    uint64_t sizeWanted;
    uint64_t surfaceSize[2];
    // CLOCK_MONOTONIC nanoseconds just before and just after swap n, at
    // index n % kFrameClockCapacity.
    uint64_t before[kFrameClockCapacity];
    uint64_t after[kFrameClockCapacity];
};

static inline uint64_t QsClockNow(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

// The clock named by kFrameClockEnv, mapped; null if there is none.
static inline struct QsFrameClock* QsOpenFrameClock(void)
{
    const char* path = getenv(kFrameClockEnv);
    if (path == NULL) {
        return NULL;
    }
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        return NULL;
    }
    void* p = mmap(NULL, sizeof(struct QsFrameClock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    return p == MAP_FAILED ? NULL : (struct QsFrameClock*)p;
}

// Stamps one completed swap; the count goes last, so a reader that sees it
// sees the stamps.
static inline void QsStampSwap(struct QsFrameClock* clock, uint64_t before, uint64_t after)
{
    if (clock == NULL) {
        return;
    }
    uint64_t n = clock->frames;
    clock->before[n % kFrameClockCapacity] = before;
    clock->after[n % kFrameClockCapacity] = after;
    __atomic_store_n(&clock->frames, n + 1, __ATOMIC_RELEASE);
}

#endif
