// Light volumes drawn into the stencil buffer only: position, no colour.
#include "Uniforms.glsl"
#include "Compat.glsl"

#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
#endif

void VS()
{
    gl_Position = (iPos * cModel) * cViewProj;
}

void PS()
{
    fragColor = vec4(1.0);
}
