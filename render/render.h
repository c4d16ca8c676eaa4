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

// Trackball.
void TrackballMapPoint(int x, int y, int width, int height, float* point);
void TrackballStart(int x, int y);
void TrackballMove(int x, int y);
void TrackballStop(void);

// Wireframe globe of radius 0.99.
void DrawGlobe(void);

#endif
