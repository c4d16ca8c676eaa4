/*
 * Stands in for the window side of the program by counting swaps and redraw requests instead of
 * performing them. The counters and ViewState are globals that outlive a test, so
 * ResetStreamFixture must run before a test relies on them.
 */
#include "tests/render/stream_fixture.h"

#include <string.h>

#include "app/view_state.h"
#include "figure/mesh_model.h"
#include "tests/support/gl_recorder.h"

namespace {

const MeshTriangle kTriangle00[1] = {{{0, 1, 2}, {0, 0, 0}, {-1, -1, -1}}};
const float kVertices00[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
const float kNormals00[3] = {0.0f, 0.6f, 0.8f};

// Corners run 2, 0, 1, so the first is (-7, -8, -9), not the first stored vertex.
const MeshTriangle kTriangle01[1] = {{{2, 0, 1}, {1, 1, 1}, {-1, -1, -1}}};
const float kVertices01[9] = {-1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -6.0f, -7.0f, -8.0f, -9.0f};
const float kNormals01[6] = {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};

// Copied during static initialisation, before a test can change ViewState.
const ViewStateRecord kInitialViewState = ViewState;

}  // namespace

const MeshModel meshModel00 = {"0_0", kTriangle00, 1, kVertices00, 3, kNormals00, 1, nullptr, 0, 1};
const MeshModel meshModel01 = {"0_1", kTriangle01, 1, kVertices01, 3, kNormals01, 2, nullptr, 0, 1};

int swapCount = 0;
HDC swappedDc = nullptr;
size_t callsAtSwap = 0;
int redrawRequests = 0;

BOOL SwapBuffers(HDC hdc)
{
    ++swapCount;
    swappedDc = hdc;
    // An index into glCalls: entries from here on were recorded after the swap.
    callsAtSwap = glCalls.size();
    return TRUE;
}

void RequestRedraw(void)
{
    ++redrawRequests;
}

void ResetStreamFixture(void)
{
    ViewState = kInitialViewState;
    ViewState.windowWidth = 972;
    ViewState.windowHeight = 972;
    swapCount = 0;
    swappedDc = nullptr;
    callsAtSwap = 0;
    redrawRequests = 0;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    memcpy(recordedModelview, identity, sizeof identity);
}
