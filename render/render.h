// Scene set-up, frame rendering, trackball and wireframe globe.
#ifndef QUELLSPAN_RENDER_RENDER_H
#define QUELLSPAN_RENDER_RENDER_H

// Directions of lights 1 to 6 (w = 0: directional), given in eye space at
// set-up and again in every frame.
extern const float lightPositions[6][4];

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
