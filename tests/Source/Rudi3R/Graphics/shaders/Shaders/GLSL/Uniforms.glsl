// Parameters of the probe shaders: uniform blocks by parameter group on GL3, plain uniforms on GL2.
// Matrices arrive in the engine's row order without transposition: multiply row vectors from the left.
#ifdef GL3
#ifdef COMPILEVS
uniform CameraVS
{
    mat4 cViewProj;
};
uniform ObjectVS
{
    mat4 cModel;
};
#else
uniform CameraPS
{
    vec4 cAmbientColor;
};
uniform MaterialPS
{
    vec4 cMatDiffColor;
};
#endif
#else
#ifdef COMPILEVS
uniform mat4 cViewProj;
uniform mat4 cModel;
#else
uniform vec4 cAmbientColor;
uniform vec4 cMatDiffColor;
#endif
#endif
