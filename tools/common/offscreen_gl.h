// An OpenGL context with no display: Mesa's EGL on its surfaceless platform,
// drawing into a pbuffer.
#ifndef QUELLSPAN_TOOLS_COMMON_OFFSCREEN_GL_H
#define QUELLSPAN_TOOLS_COMMON_OFFSCREEN_GL_H

#include <string>

// Creates a compatibility-profile context on a width x height pbuffer and
// makes it current; its viewport starts at the pbuffer's size. On failure
// returns false and says why in `error`.
bool CreateOffscreenContext(int width, int height, std::string& error);

// Releases what CreateOffscreenContext made.
void DestroyOffscreenContext(void);

#endif
