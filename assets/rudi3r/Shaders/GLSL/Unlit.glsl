// Unlit mask content: world positions through the camera in the material's diffuse colour, times the diffuse
// texture with DIFFMAP (texture coordinates offset and scaled by the material's U and V), and with ALPHAMASK pixels
// whose alpha falls below one half are dropped. Nothing of the scene's lights or fog reaches it.
#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"

#ifdef COMPILEVS
VERTEX_IN vec2 iTexCoord;
VARYING_OUT vec2 vTexCoord;
#else
#ifdef DIFFMAP
uniform sampler2D sDiffMap;
#endif
VARYING_IN vec2 vTexCoord;
#endif

void VS()
{
    gl_Position = GetWorldPos(GetModelMatrix()) * cViewProj;
    vTexCoord = GetTexCoord(iTexCoord);
}

void PS()
{
    vec4 colour = cMatDiffColor;
#ifdef DIFFMAP
    colour *= SAMPLE2D(sDiffMap, vTexCoord);
#endif
#ifdef ALPHAMASK
    if (colour.a < 0.5)
        discard;
#endif
    fragColor = colour;
}
