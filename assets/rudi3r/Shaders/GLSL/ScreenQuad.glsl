// The view's full-screen quad for passes that read a picture at the same place of the rectangle: the parameters the
// quad needs, and VS(), which hands the pixel its place in the picture as vScreenPos (cGBufferOffsets maps clip
// space onto the rectangle; taken from the projected position, so a flipped projection does not turn the picture
// over). A shader including it declares its samplers and writes PS().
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
VARYING_IN vec2 vScreenPos;
#endif

void VS()
{
    vec4 clipPos = iPos * cModel * cViewProj;
    gl_Position = clipPos;
    vScreenPos = clipPos.xy / clipPos.w * cGBufferOffsets.zw + cGBufferOffsets.xy;
}
