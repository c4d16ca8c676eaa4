// Scene set-up, frame rendering, trackball and wireframe globe.
#ifndef QUELLSPAN_RENDER_RENDER_H
#define QUELLSPAN_RENDER_RENDER_H

// What the host must supply. render/ is plain GL 1.1 and owns no window; the
// program that links it provides:
//   - a current GL context on the calling thread, made for the window (or
//     offscreen surface) the frames go to, before InitScene and every
//     DrawFrame;
//   - BOOL SwapBuffers(HDC): DrawFrame ends with SwapBuffers(ViewState.hdc);
//   - void RequestRedraw(void) (app/view_state.h): the trackball asks for a
//     frame with it; any number of requests before the host next draws give
//     one frame;
//   - every GL entry point listed in render/gl_calls.inc, and no other.
// The hosts that supply them today:
//   app/winmain.cpp (RequestRedraw) with the system's SwapBuffers, or
//     platform/win32/win32_gdi.cpp's elsewhere     the viewer
//   tools/snapshot/snapshot_main.cpp                 offscreen pictures
//   tools/bench/record_frame.cpp                     the recorded frame
//   tests/render/stream_fixture.cpp                  call-stream tests
//   tests/render/render_gl_test.cpp                  GL tests on Mesa
//   tests/app/shell_log.cpp (stand-ins)              the shell's tests

// Directions of lights 1 to 6 (w = 0: directional), given in eye space at
// set-up and again in every frame.
extern const float kLightPositions[6][4];

// Scene set-up, once per window.
void SetIdentity(float* matrix);
void SetProjection(void);
void InitScene(void);
void SetInitialOrientation(void);

// One frame.
void DrawFrame(void);
void SetModel00Material(void);
void SetModel01Material(void);
void SetGlobeMaterial(void);

// Folds a turn of angle degrees about axis (eye space, any length) into
// orientation from the left: orientation := R * orientation, a turn about an
// axis fixed to the viewer. An angle of 0 or a zero axis changes nothing.
void RotateOrientation(float angle, const float axis[3]);

// Re-orthonormalises the rotation part (upper 3x3) of a column-order matrix
// once rounding has pushed it more than 1e-5 from orthonormal, keeping the
// direction of its first column; below that it leaves every bit as it is.
// Returns 1 if it changed the matrix, 0 otherwise.
int KeepRotation(float* matrix);

// Trackball.
void TrackballMapPoint(int x, int y, int width, int height, float* point);
void TrackballStart(int x, int y);
void TrackballMove(int x, int y);
void TrackballStop(void);

// Wireframe globe of radius 0.99.
void DrawGlobe(void);

#endif
