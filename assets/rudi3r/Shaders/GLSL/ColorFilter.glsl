// Recolours the picture drawn so far through a look-up table, on the view's full-screen quad. The picture arrives in
// the environment unit, the table in the diffuse unit. The table is a 256 x 1 texture holding one row per channel
// value: a pixel's red becomes the red of the texel at its old red, its green the green of the texel at its old
// green, its blue the blue of the texel at its old blue (ffmpeg's lutrgb tables, side by side in one row). Each
// channel is sampled at a texel's centre, so the table applies exactly. Alpha passes unchanged.
#include "ScreenQuad.glsl"

#ifdef COMPILEPS
uniform sampler2D sDiffMap;
uniform sampler2D sEnvMap;
#endif

float Lookup(float value, int channel)
{
    vec2 at = vec2((floor(clamp(value, 0.0, 1.0) * 255.0 + 0.5) + 0.5) / 256.0, 0.5);
    return SAMPLE2D(sDiffMap, at)[channel];
}

void PS()
{
    vec4 colour = SAMPLE2D(sEnvMap, vScreenPos);
    fragColor = vec4(Lookup(colour.r, 0), Lookup(colour.g, 1), Lookup(colour.b, 2), colour.a);
}
