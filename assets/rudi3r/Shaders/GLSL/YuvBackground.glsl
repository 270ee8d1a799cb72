// The camera picture as the background of every mask: the view's full-screen quad samples the frame's three planes
// (Y in the diffuse unit, U in the normal unit, V in the specular unit, each a one-channel texture of its plane's
// size) at the same place of the rectangle and turns them into RGB with the BT.601 limited-range matrix, the inverse
// of the RGBA -> I420 conversion the read-back makes, so a mask without content gives the camera's frame back. The
// texture coordinate comes from the projected position, so the camera's vertical flip does not turn the picture over.
#include "ScreenQuad.glsl"

#ifdef COMPILEPS
uniform sampler2D sDiffMap;
uniform sampler2D sNormalMap;
uniform sampler2D sSpecMap;
#endif

void PS()
{
    float cb = SAMPLE2D(sNormalMap, vScreenPos).r;
    float cr = SAMPLE2D(sSpecMap, vScreenPos).r;
    // No picture behind the path (the planes' textures are missing and sample as 0, which no camera's chroma is):
    // the clear colour stays.
    if (cb == 0.0 && cr == 0.0)
        discard;
    float y = 1.164383 * (SAMPLE2D(sDiffMap, vScreenPos).r - 0.062745);
    float u = cb - 0.501961;
    float v = cr - 0.501961;
    fragColor = vec4(clamp(vec3(y + 1.596027 * v, y - 0.391762 * u - 0.812968 * v, y + 2.017232 * u), 0.0, 1.0), 1.0);
}
