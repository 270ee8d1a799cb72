#include "Uniforms.glsl"

#include "Compat.glsl"

#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
VERTEX_IN vec2 iTexCoord;
#ifdef VERTEXCOLOR
VERTEX_IN vec4 iColor;
#endif
VARYING_OUT vec2 vTexCoord;
VARYING_OUT vec4 vColor;
#else
uniform sampler2D sDiffMap;
VARYING_IN vec2 vTexCoord;
VARYING_IN vec4 vColor;
#ifdef GL3
out vec4 fragColor;
#else
#define fragColor gl_FragColor
#endif
#endif

void VS()
{
    vec4 worldPos = iPos * cModel;
    gl_Position = worldPos * cViewProj;
    vTexCoord = iTexCoord;
#ifdef VERTEXCOLOR
    vColor = iColor;
#else
    vColor = vec4(1.0);
#endif
}

void PS()
{
    vec4 color = cMatDiffColor * vColor + cAmbientColor;
    if (vColor.a > 2.0)
    {
        color = vec4(0.0);
    }
#ifdef DIFFMAP
    color *= SAMPLE(sDiffMap, vTexCoord);
#endif
    fragColor = color;
}
