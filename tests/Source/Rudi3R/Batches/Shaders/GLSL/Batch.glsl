// The batch checks' shader (GL3 only): every parameter the batch preparation sends lives in the uniform block of its
// group and reaches the output, so no member is dropped and a recorded draw shows the values in effect (SKINNED and
// BILLBOARD add the object group's skin matrices and billboard rotation). Lit flat:
// ambient plus the light's colour by the facing, times the material colour. INSTANCED reads the model rows from the
// instancing stream.
#ifdef COMPILEVS
uniform FrameVS
{
    float cDeltaTime;
};
uniform CameraVS
{
    mat4 cViewProj;
    vec3 cCameraPos;
};
uniform ZoneVS
{
    vec4 cAmbientStartColor;
    vec4 cAmbientEndColor;
    mat4 cZone;
};
uniform LightVS
{
    vec4 cLightPos;
    vec3 cLightDir;
    mat4 cLightMatrices[4];
    vec4 cVertexLights[12];
    vec4 cNormalOffsetScale;
};
uniform ObjectVS
{
    mat4 cModel;
#ifdef SKINNED
    vec4 cSkinMatrices[12];
#endif
#ifdef BILLBOARD
    mat3 cBillboardRot;
#endif
};

in vec4 iPos;
in vec3 iNormal;
#ifdef INSTANCED
in vec4 iTexCoord4;
in vec4 iTexCoord5;
in vec4 iTexCoord6;
#endif
out vec3 vNormal;
out vec4 vExtra;

void VS()
{
#ifdef INSTANCED
    mat4 model = mat4(iTexCoord4, iTexCoord5, iTexCoord6, vec4(0.0, 0.0, 0.0, 1.0));
#else
    mat4 model = cModel;
#endif
    vec4 worldPos = iPos * model;
    gl_Position = worldPos * cViewProj;
    vNormal = normalize((vec4(iNormal, 0.0) * model).xyz);
    vec4 sum = vec4(cDeltaTime) + vec4(cCameraPos, 0.0) + cAmbientStartColor + cAmbientEndColor + cZone[0] + cLightPos +
        vec4(cLightDir, 0.0) + cNormalOffsetScale;
    for (int i = 0; i < 4; ++i)
        sum += cLightMatrices[i][0] + cLightMatrices[i][3];
    for (int i = 0; i < 12; ++i)
        sum += cVertexLights[i];
#ifdef SKINNED
    for (int i = 0; i < 12; ++i)
        sum += cSkinMatrices[i];
#endif
#ifdef BILLBOARD
    sum += vec4(cBillboardRot[0] + cBillboardRot[1] + cBillboardRot[2], 0.0);
#endif
    vExtra = sum;
}
#else
uniform ZonePS
{
    vec4 cAmbientColor;
    vec4 cFogParams;
    vec3 cFogColor;
};
uniform LightPS
{
    vec4 cLightColor;
    vec4 cLightPosPS;
    vec3 cLightDirPS;
    mat4 cLightMatricesPS[4];
    vec4 cShadowSplits;
    vec4 cShadowDepthFade;
    vec2 cShadowIntensity;
    vec4 cShadowCubeAdjust;
    vec2 cShadowMapInvSize;
    vec4 cNormalOffsetScalePS;
    vec2 cVSMShadowParams;
};
uniform MaterialPS
{
    vec4 cMatDiffColor;
};

in vec3 vNormal;
in vec4 vExtra;
out vec4 fragColor;

void PS()
{
    float facing = max(dot(normalize(vNormal), -cLightDirPS), 0.0);
    vec3 light = cAmbientColor.rgb + cLightColor.rgb * facing;
    vec4 sum = vExtra + cFogParams + vec4(cFogColor, 0.0) + cLightPosPS + cShadowSplits + cShadowDepthFade +
        vec4(cShadowIntensity, cShadowMapInvSize) + cShadowCubeAdjust + cNormalOffsetScalePS +
        vec4(cVSMShadowParams, 0.0, 0.0);
    for (int i = 0; i < 4; ++i)
        sum += cLightMatricesPS[i][0] + cLightMatricesPS[i][3];
    // Far below one step of an 8-bit colour: it only keeps every parameter in use.
    fragColor = vec4(cMatDiffColor.rgb * light, cMatDiffColor.a) + 1e-12 * sum;
}
#endif
