// The camera picture as the background of every mask: the view's full-screen quad samples the frame's three planes
// (Y in the diffuse unit, U in the normal unit, V in the specular unit, each a one-channel texture of its plane's
// size) at the same place of the rectangle and turns them into RGB with the BT.601 limited-range matrix, the inverse
// of the RGBA -> I420 conversion the read-back makes, so a mask without content gives the camera's frame back. The
// texture coordinate comes from the projected position, so the camera's vertical flip does not turn the picture over.
#include "Compat.glsl"

#ifdef COMPILEVS
#ifdef GL3
uniform CameraVS
{
    mat4 cViewProj;
    vec4 cGBufferOffsets;
};
uniform ObjectVS
{
    mat4 cModel;
};
#else
uniform mat4 cViewProj;
uniform vec4 cGBufferOffsets;
uniform mat4 cModel;
#endif
VERTEX_IN vec4 iPos;
VARYING_OUT vec2 vScreenPos;
#else
uniform sampler2D sDiffMap;
uniform sampler2D sNormalMap;
uniform sampler2D sSpecMap;
VARYING_IN vec2 vScreenPos;
#endif

void VS()
{
    vec4 clipPos = iPos * cModel * cViewProj;
    gl_Position = clipPos;
    vScreenPos = clipPos.xy / clipPos.w * cGBufferOffsets.zw + cGBufferOffsets.xy;
}

void PS()
{
    float y = 1.164383 * (SAMPLE2D(sDiffMap, vScreenPos).r - 0.062745);
    float u = SAMPLE2D(sNormalMap, vScreenPos).r - 0.501961;
    float v = SAMPLE2D(sSpecMap, vScreenPos).r - 0.501961;
    fragColor = vec4(clamp(vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u), 0.0, 1.0), 1.0);
}
