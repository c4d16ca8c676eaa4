// The program's one global state record and the one way to ask for a frame.
#ifndef QUELLSPAN_APP_VIEW_STATE_H
#define QUELLSPAN_APP_VIEW_STATE_H

#include <stdint.h>

#include "platform/platform.h"

struct ViewStateRecord {
    int32_t windowWidth;   // outer width of the window, frame and caption included
    int32_t windowHeight;  // outer height of the window
    HDC hdc;
    HGLRC hglrc;
    HPALETTE hpalette;
    void (*idleFunc)(void);
    float orientation[16];  // OpenGL column order
    float spinAngle;        // degrees per frame while rotating
    float spinAxis[3];
    // The three motion states; no other combination occurs:
    //                          rotating  tracking  redrawContinue
    //   spinning (at start)       1         0            1
    //   dragging (button held)    1         1            0
    //   still                     0         0            0
    // Spinning: the idle hook stays installed, and every frame turns the
    // figure by spinAngle about spinAxis. The first button press
    // (TrackballStart) leaves it for good. Dragging: each pointer move sets
    // spinAngle and spinAxis and asks for one frame, which makes that turn.
    // Still (after the release, TrackballStop): frames come only on request
    // (exposure, the fog key) and do not turn the figure.
    int32_t rotating;
    int32_t redrawContinue;
    int32_t tracking;
    float lastTrackPoint[3];
    int32_t fogOn;
};

// Every part of the program reads and writes this record directly.
extern ViewStateRecord ViewState;

// Asks for a new frame: any number of requests made before the message queue
// next runs empty give one frame.
void RequestRedraw(void);

#endif
