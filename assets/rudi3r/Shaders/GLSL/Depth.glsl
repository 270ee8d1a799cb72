// Depth only: the positions of the geometry, no colour of its own.
#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"

void VS()
{
    gl_Position = GetWorldPos(GetModelMatrix()) * cViewProj;
}

void PS()
{
    fragColor = vec4(1.0);
}
