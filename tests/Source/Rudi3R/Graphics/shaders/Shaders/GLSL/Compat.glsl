// Words that differ between core-style GLSL (GL3) and GLSL 1.10 (GL2).
#ifdef GL3
#define VERTEX_IN in
#define VARYING_OUT out
#define VARYING_IN in
#define SAMPLE texture
#else
#define VERTEX_IN attribute
#define VARYING_OUT varying
#define VARYING_IN varying
#define SAMPLE texture2D
#endif
