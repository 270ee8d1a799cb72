// The render tests' quad shader: each pixel becomes half the colour it samples at its own place plus a quarter, so
// every pass of a chain leaves a value of its own.
#define COPY_PIXEL(colour) ((colour) * 0.5 + 0.25)
#include "CopyFramebuffer.glsl"
