// The vertex's model matrix by geometry type: the object's own, the skin's blend of bone rows (SKINNED), or the
// instance's rows from the instancing buffer (INSTANCED, texture coordinates 4 to 6). Billboards and trails are
// drawn with the object's matrix, and GetWorldPos expands them from their vertex data: a billboard's corner offset
// (texture coordinate 2) turned by cBillboardRot (BILLBOARD) or spanned by its direction (the normal) and the
// camera's viewing axis (DIRBILLBOARD); a face-camera trail's signed half width across its heading and the view
// (TRAILFACECAM, tangent xyz the heading, w the half width); a bone trail's point moved toward its parent's
// position by the span factor (TRAILBONE, tangent xyz the parent, w the factor).
#ifdef COMPILEVS
VERTEX_IN vec4 iPos;
#ifdef SKINNED
VERTEX_IN vec4 iBlendWeights;
VERTEX_IN vec4 iBlendIndices;
#endif
#if defined(BILLBOARD) || defined(DIRBILLBOARD)
VERTEX_IN vec2 iTexCoord1;
#endif
#ifdef DIRBILLBOARD
VERTEX_IN vec3 iNormal;
#endif
#if defined(TRAILFACECAM) || defined(TRAILBONE)
VERTEX_IN vec4 iTangent;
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
/// The material's texture coordinate transform (cUOffset, cVOffset) applied to a vertex's coordinate.
vec2 GetTexCoord(vec2 texCoord)
{
    return vec2(dot(texCoord, cUOffset.xy) + cUOffset.w, dot(texCoord, cVOffset.xy) + cVOffset.w);
}

/// A unit vector across a and b, or none where they are parallel (a trail's first points have no heading yet).
vec3 SafeCross(vec3 a, vec3 b)
{
    vec3 c = cross(a, b);
    float len = length(c);
    return len > 1e-6 ? c / len : vec3(0.0);
}

vec4 GetWorldPos(mat4 modelMatrix)
{
#if defined(BILLBOARD)
    return iPos * modelMatrix + vec4(vec3(iTexCoord1, 0.0) * cBillboardRot, 0.0);
#elif defined(DIRBILLBOARD)
    // Across the direction and the camera's viewing axis (as the rotating modes follow the camera's rotation, not
    // its position), so an orthographic view shows every billboard at its full width.
    vec4 center = iPos * modelMatrix;
    vec3 up = normalize((vec4(iNormal, 0.0) * modelMatrix).xyz);
    vec3 toViewer = -(vec4(0.0, 0.0, 1.0, 0.0) * cViewInv).xyz;
    vec3 right = SafeCross(toViewer, up);
    return vec4(center.xyz + right * iTexCoord1.x + up * iTexCoord1.y, 1.0);
#elif defined(TRAILFACECAM)
    vec4 center = iPos * modelMatrix;
    return vec4(center.xyz + SafeCross(iTangent.xyz, cCameraPos - center.xyz) * iTangent.w, 1.0);
#elif defined(TRAILBONE)
    return vec4(mix(iPos.xyz, iTangent.xyz, iTangent.w), 1.0) * modelMatrix;
#else
    return iPos * modelMatrix;
#endif
}
#endif
