#include "app/view_state.h"

// orientation starts as all zeros and is set to the identity, then to the
// starting orientation, while the window is being created.
ViewStateRecord ViewState = {
    0,                    // windowWidth
    0,                    // windowHeight
    nullptr,              // hdc
    nullptr,              // hglrc
    nullptr,              // hpalette
    nullptr,              // idleFunc
    {0},                  // orientation
    -0.2f,                // spinAngle
    {-0.3f, 0.2f, 0.0f},  // spinAxis
    1,                    // rotating
    1,                    // redrawContinue
    0,                    // tracking
    {0.0f, 0.0f, 0.0f},   // lastTrackPoint
    0,                    // fogOn
};
