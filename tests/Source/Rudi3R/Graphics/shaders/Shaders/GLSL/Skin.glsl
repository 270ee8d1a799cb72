// Skinned positions straight into clip space: each vertex's model position through the weighted blend of its bones'
// skin matrices ("SkinMatrices", three rows per bone, multiplied as a row vector from the left), in its vertex colour.
#include "Compat.glsl"

#ifndef MAXBONES
#define MAXBONES 64
#endif

#ifdef COMPILEVS
#ifdef GL3
uniform ObjectVS
{
    vec4 cSkinMatrices[MAXBONES * 3];
};
#else
uniform vec4 cSkinMatrices[MAXBONES * 3];
#endif
VERTEX_IN vec4 iPos;
VERTEX_IN vec4 iColor;
VERTEX_IN vec4 iBlendWeights;
VERTEX_IN vec4 iBlendIndices;
VARYING_OUT vec4 vColor;
#else
VARYING_IN vec4 vColor;
#ifdef GL3
out vec4 fragColor;
#else
#define fragColor gl_FragColor
#endif
#endif

void VS()
{
    mat4 skin = mat4(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int bone = int(iBlendIndices[i]) * 3;
        skin += mat4(cSkinMatrices[bone], cSkinMatrices[bone + 1], cSkinMatrices[bone + 2],
                     vec4(0.0, 0.0, 0.0, 1.0)) * iBlendWeights[i];
    }
    gl_Position = vec4((iPos * skin).xyz, 1.0);
    vColor = iColor;
}

void PS()
{
    fragColor = vColor;
}
