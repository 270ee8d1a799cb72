#ifdef GL3
#ifdef COMPILEVS
in vec4 iPos;
#else
out vec4 fragColor;
#endif
#else
#ifdef COMPILEVS
attribute vec4 iPos;
#endif
#endif

void VS()
{
    gl_Position = iPos;
}

void PS()
{
    this is not GLSL;
}
