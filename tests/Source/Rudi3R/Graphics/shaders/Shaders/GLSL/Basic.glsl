// The debug renderer's shader: world positions through the camera, coloured by the vertex colour with VERTEXCOLOR.
#include "Uniforms.glsl"

#include "Compat.glsl"

#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
#ifdef VERTEXCOLOR
VERTEX_IN vec4 iColor;
#endif
VARYING_OUT vec4 vColor;
#else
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
#ifdef VERTEXCOLOR
    vColor = iColor;
#else
    vColor = vec4(1.0);
#endif
}

void PS()
{
    fragColor = cMatDiffColor * vColor;
}
