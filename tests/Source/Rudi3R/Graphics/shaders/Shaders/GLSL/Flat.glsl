// Positions given in clip space; a material colour, times the diffuse texture with DIFFMAP.
#include "Uniforms.glsl"

#include "Compat.glsl"

#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
VERTEX_IN vec2 iTexCoord;
VARYING_OUT vec2 vTexCoord;
#else
uniform sampler2D sDiffMap;
VARYING_IN vec2 vTexCoord;
#ifdef GL3
out vec4 fragColor;
#else
#define fragColor gl_FragColor
#endif
#endif

void VS()
{
    gl_Position = iPos;
    vTexCoord = iTexCoord;
}

void PS()
{
    vec4 color = cMatDiffColor;
#ifdef DIFFMAP
    color *= SAMPLE(sDiffMap, vTexCoord);
#endif
    fragColor = color;
}
