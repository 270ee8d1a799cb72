// Copies a texture into the bound target: each pixel of the view's full-screen quad samples the source at the same
// place of its rectangle. A shader that includes it may define COPY_PIXEL(colour) to change each pixel on the way.
#include "ScreenQuad.glsl"

#ifdef COMPILEPS
uniform sampler2D sDiffMap;
#endif

#ifndef COPY_PIXEL
#define COPY_PIXEL(colour) (colour)
#endif

void PS()
{
    fragColor = COPY_PIXEL(SAMPLE2D(sDiffMap, vScreenPos));
}
