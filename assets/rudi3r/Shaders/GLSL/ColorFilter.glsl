// Recolours the picture drawn so far through a look-up table, on the view's full-screen quad. The picture arrives in
// the environment unit, the table in the diffuse unit. The table is a 256 x 1 texture holding one row per channel
// value: a pixel's red becomes the red of the texel at its old red, its green the green of the texel at its old
// green, its blue the blue of the texel at its old blue (ffmpeg's lutrgb tables, side by side in one row). Each
// channel is sampled at a texel's centre of the base level, so the table applies exactly. Alpha passes unchanged.
#include "ScreenQuad.glsl"

#ifdef COMPILEPS
uniform sampler2D sDiffMap;
uniform sampler2D sEnvMap;
#endif

#ifdef COMPILEPS
float Lookup(float value, int channel)
{
    vec2 at = vec2((floor(clamp(value, 0.0, 1.0) * 255.0 + 0.5) + 0.5) / 256.0, 0.5);
#ifdef GL3
    // The texel under the sample point, fetched by its index: no filtering and no level to work out, which is most
    // of a software rasterizer's cost of a dependent look-up. A table of another width is filtered as sampled.
    ivec2 size = textureSize(sDiffMap, 0);
    if (size.x == 256)
        return texelFetch(sDiffMap, ivec2(int(at.x * 256.0), size.y / 2), 0)[channel];
    return textureLod(sDiffMap, at, 0.0)[channel];
#else
    // Neighbouring pixels look up far-apart texels: without the base level named, the sampler would take that for
    // minification and read a blurred mip level.
    return texture2D(sDiffMap, at, -16.0)[channel];
#endif
}
#endif

void PS()
{
    vec4 colour = SAMPLE2D(sEnvMap, vScreenPos);
    fragColor = vec4(Lookup(colour.r, 0), Lookup(colour.g, 1), Lookup(colour.b, 2), colour.a);
}
