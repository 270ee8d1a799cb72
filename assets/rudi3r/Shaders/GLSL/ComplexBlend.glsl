// Mask content blended with the picture under it by a function of both colours, which the fixed blend modes cannot
// express. The picture so far arrives in the environment unit (the pass's render path command binds the viewport
// there) and is sampled at the pixel's own place; the result replaces the pixel, mixed back toward the picture by the
// content's coverage. BLEND_FN names the function (BF_normal, BF_multiply, BF_screen, BF_overlay, BF_darken,
// BF_lighten, BF_difference, BF_add, BF_subtract); a name outside these does not compile and draws nothing.
// ALPHA_MASK drops pixels whose coverage falls below one half; ALPHA_TEXTURE takes the coverage from the red channel
// of the normal unit's texture instead of the diffuse texture's alpha.
#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"

#ifdef COMPILEVS
VERTEX_IN vec2 iTexCoord;
VARYING_OUT vec2 vTexCoord;
VARYING_OUT vec4 vScreenPos;
#else
uniform sampler2D sDiffMap;
uniform sampler2D sEnvMap;
#ifdef ALPHA_TEXTURE
uniform sampler2D sNormalMap;
#endif
VARYING_IN vec2 vTexCoord;
VARYING_IN vec4 vScreenPos;
#endif

#ifndef BLEND_FN
#define BLEND_FN BF_normal
#endif

void VS()
{
    vec4 clipPos = GetWorldPos(GetModelMatrix()) * cViewProj;
    gl_Position = clipPos;
    vTexCoord = GetTexCoord(iTexCoord);
    // Screen coordinates stay homogeneous until the pixel, so perspective views sample the right place too.
    vScreenPos = vec4(clipPos.xy * cGBufferOffsets.zw + cGBufferOffsets.xy * clipPos.w, 0.0, clipPos.w);
}

vec3 BF_normal(vec3 s, vec3 d) { return s; }
vec3 BF_multiply(vec3 s, vec3 d) { return s * d; }
vec3 BF_screen(vec3 s, vec3 d) { return s + d - s * d; }
vec3 BF_overlay(vec3 s, vec3 d)
{
    return mix(2.0 * s * d, 1.0 - 2.0 * (1.0 - s) * (1.0 - d), step(0.5, d));
}
vec3 BF_darken(vec3 s, vec3 d) { return min(s, d); }
vec3 BF_lighten(vec3 s, vec3 d) { return max(s, d); }
vec3 BF_difference(vec3 s, vec3 d) { return abs(s - d); }
vec3 BF_add(vec3 s, vec3 d) { return min(s + d, 1.0); }
vec3 BF_subtract(vec3 s, vec3 d) { return max(d - s, 0.0); }

void PS()
{
    vec4 source = cMatDiffColor * SAMPLE2D(sDiffMap, vTexCoord);
#ifdef ALPHA_TEXTURE
    source.a = cMatDiffColor.a * SAMPLE2D(sNormalMap, vTexCoord).r;
#endif
#ifdef ALPHA_MASK
    if (source.a < 0.5)
        discard;
#endif
    vec4 below = SAMPLE2D(sEnvMap, vScreenPos.xy / vScreenPos.w);
    fragColor = vec4(mix(below.rgb, BLEND_FN(source.rgb, below.rgb), source.a), below.a);
}
