// Shadow casters: depth only into a depth map, or the depth and its square into a variance map (VSM_SHADOW).
#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"

#ifdef COMPILEVS
VARYING_OUT vec2 vDepth;
#else
VARYING_IN vec2 vDepth;
#endif

void VS()
{
    vec4 clipPos = GetWorldPos(GetModelMatrix()) * cViewProj;
    gl_Position = clipPos;
    vDepth = clipPos.zw;
}

void PS()
{
#ifdef VSM_SHADOW
    float depth = vDepth.x / vDepth.y * 0.5 + 0.5;
    fragColor = vec4(depth, depth * depth, 0.0, 0.0);
#else
    fragColor = vec4(1.0);
#endif
}
