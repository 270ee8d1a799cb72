// One pass of the separable blur of a variance shadow map: a full-screen quad samples the map at five offsets along
// cBlurOffsets (one texel step scaled by the softness) with binomial weights.
#include "Uniforms.glsl"
#include "Compat.glsl"

#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
VARYING_OUT vec2 vTexCoord;
#else
uniform sampler2D sDiffMap;
VARYING_IN vec2 vTexCoord;
#endif

void VS()
{
    vec4 clipPos = (iPos * cModel) * cViewProj;
    gl_Position = clipPos;
    vTexCoord = clipPos.xy / clipPos.w * 0.5 + 0.5;
}

void PS()
{
    vec2 moments = SAMPLE2D(sDiffMap, vTexCoord).rg * 0.375;
    moments += SAMPLE2D(sDiffMap, vTexCoord - cBlurOffsets).rg * 0.25;
    moments += SAMPLE2D(sDiffMap, vTexCoord + cBlurOffsets).rg * 0.25;
    moments += SAMPLE2D(sDiffMap, vTexCoord - 2.0 * cBlurOffsets).rg * 0.0625;
    moments += SAMPLE2D(sDiffMap, vTexCoord + 2.0 * cBlurOffsets).rg * 0.0625;
    fragColor = vec4(moments, 0.0, 0.0);
}
