// What the call-stream tests put in place of the rest of the program: two
// one-triangle models named like the figure's, and recording SwapBuffers and
// RequestRedraw.
#ifndef QUELLSPAN_TESTS_RENDER_STREAM_FIXTURE_H
#define QUELLSPAN_TESTS_RENDER_STREAM_FIXTURE_H

#include <stddef.h>

#include "platform/platform.h"

extern int swapCount;
extern HDC swappedDc;
extern size_t callsAtSwap;  // GL calls recorded when the swap came
extern int redrawRequests;

// ViewState back to its values at program start (square 972-pixel window),
// counters to zero, the recorded modelview matrix to the identity.
void ResetStreamFixture(void);

#endif
