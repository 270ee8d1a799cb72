// Copies a texture into the bound target: the view's full-screen quad, each pixel sampling the source at the same
// place of its rectangle (cGBufferOffsets maps clip space onto that rectangle). The texture coordinate comes from the
// projected position, so a flipped projection still copies without turning the picture over. Self-contained: it
// declares only the parameters it reads. A shader that includes it may define COPY_PIXEL(colour) to change each
// pixel on the way.
#ifdef GL3
#define VERTEX_IN in
#define VARYING_OUT out
#define VARYING_IN in
#define SAMPLE2D texture
#ifdef COMPILEVS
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
out vec4 fragColor;
#endif
#else
#define VERTEX_IN attribute
#define VARYING_OUT varying
#define VARYING_IN varying
#define SAMPLE2D texture2D
#define fragColor gl_FragColor
#ifdef COMPILEVS
uniform mat4 cViewProj;
uniform vec4 cGBufferOffsets;
uniform mat4 cModel;
#endif
#endif

#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
VARYING_OUT vec2 vScreenPos;
#else
uniform sampler2D sDiffMap;
VARYING_IN vec2 vScreenPos;
#endif

#ifndef COPY_PIXEL
#define COPY_PIXEL(colour) (colour)
#endif

void VS()
{
    vec4 clipPos = iPos * cModel * cViewProj;
    gl_Position = clipPos;
    vScreenPos = clipPos.xy / clipPos.w * cGBufferOffsets.zw + cGBufferOffsets.xy;
}

void PS()
{
    fragColor = COPY_PIXEL(SAMPLE2D(sDiffMap, vScreenPos));
}
