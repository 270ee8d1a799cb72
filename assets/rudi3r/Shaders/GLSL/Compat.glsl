// Words that differ between core-style GLSL (GL3) and GLSL 1.10 (GL2), and the pixel output.
#ifdef GL3
#define VERTEX_IN in
#define VARYING_OUT out
#define VARYING_IN in
#define SAMPLE2D texture
#define SAMPLECUBE texture
#define SAMPLESHADOW(s, p) textureProj(s, p)
#ifdef COMPILEPS
out vec4 fragColor;
#endif
#else
#define VERTEX_IN attribute
#define VARYING_OUT varying
#define VARYING_IN varying
#define SAMPLE2D texture2D
#define SAMPLECUBE textureCube
#define SAMPLESHADOW(s, p) shadow2DProj(s, p).r
#define fragColor gl_FragColor
#endif
