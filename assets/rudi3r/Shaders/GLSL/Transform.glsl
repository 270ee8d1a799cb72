// The vertex's model matrix by geometry type: the object's own, the skin's blend of bone rows (SKINNED), or the
// instance's rows from the instancing buffer (INSTANCED, texture coordinates 4 to 6). Billboards and trails are
// drawn with the object's matrix.
#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
#ifdef SKINNED
VERTEX_IN vec4 iBlendWeights;
VERTEX_IN vec4 iBlendIndices;
#endif
#ifdef INSTANCED
VERTEX_IN vec4 iTexCoord4;
VERTEX_IN vec4 iTexCoord5;
VERTEX_IN vec4 iTexCoord6;
#endif

mat4 GetModelMatrix()
{
#if defined(SKINNED)
    mat4 m = mat4(0.0);
    for (int i = 0; i < 4; ++i)
    {
        int bone = int(iBlendIndices[i]) * 3;
        m += mat4(cSkinMatrices[bone], cSkinMatrices[bone + 1], cSkinMatrices[bone + 2], vec4(0.0, 0.0, 0.0, 1.0)) *
             iBlendWeights[i];
    }
    return m;
#elif defined(INSTANCED)
    return mat4(iTexCoord4, iTexCoord5, iTexCoord6, vec4(0.0, 0.0, 0.0, 1.0));
#else
    return cModel;
#endif
}
#endif
