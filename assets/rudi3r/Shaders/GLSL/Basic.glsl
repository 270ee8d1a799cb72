// Unlit drawing: world positions through the camera in the material's diffuse colour, times the vertex colour with
// VERTEXCOLOR (the debug renderer's lines and triangles).
#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"

#ifdef COMPILEVS
#ifdef VERTEXCOLOR
VERTEX_IN vec4 iColor;
#endif
VARYING_OUT vec4 vColor;
#else
VARYING_IN vec4 vColor;
#endif

void VS()
{
    gl_Position = GetWorldPos(GetModelMatrix()) * cViewProj;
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
