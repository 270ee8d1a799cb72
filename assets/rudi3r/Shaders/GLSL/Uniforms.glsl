// The engine's shader parameters: one uniform block per parameter group and stage on GL3 (the block's name holds the
// group's name and the stage, which is how the device binds it), plain uniforms on GL2. Matrices arrive in the
// engine's row order without transposition: multiply row vectors from the left.
#ifdef GL3
#define BEGIN_BLOCK(name) uniform name {
#define END_BLOCK };
#define PARAM
#else
#define BEGIN_BLOCK(name)
#define END_BLOCK
#define PARAM uniform
#endif

#ifdef COMPILEVS
BEGIN_BLOCK(CameraVS)
PARAM mat4 cView;
PARAM mat4 cViewInv;
PARAM mat4 cViewProj;
PARAM vec3 cCameraPos;
PARAM vec4 cGBufferOffsets;
PARAM float cFarClip;
END_BLOCK
BEGIN_BLOCK(LightVS)
PARAM vec3 cLightDir;
PARAM vec4 cLightPos;
PARAM mat4 cLightMatrices[4];
PARAM vec4 cVertexLights[4 * 3];
END_BLOCK
BEGIN_BLOCK(ObjectVS)
PARAM mat4 cModel;
PARAM mat3 cBillboardRot;
PARAM vec4 cSkinMatrices[MAXBONES * 3];
END_BLOCK
// The material's texture coordinate transform: u = dot(uv, cUOffset.xy) + cUOffset.w, v likewise with cVOffset.
BEGIN_BLOCK(MaterialVS)
PARAM vec4 cUOffset;
PARAM vec4 cVOffset;
END_BLOCK
#else
BEGIN_BLOCK(CameraPS)
PARAM vec3 cCameraPosPS;
PARAM vec4 cGBufferInvSize;
PARAM vec2 cBlurOffsets;
PARAM float cFarClipPS;
END_BLOCK
BEGIN_BLOCK(ZonePS)
PARAM vec4 cAmbientColor;
PARAM vec3 cFogColor;
PARAM vec4 cFogParams;
END_BLOCK
BEGIN_BLOCK(LightPS)
PARAM vec4 cLightColor;
PARAM vec3 cLightDirPS;
PARAM vec4 cLightPosPS;
PARAM vec4 cShadowIntensity;
PARAM vec2 cShadowMapInvSize;
PARAM vec4 cShadowCubeAdjust;
PARAM vec4 cShadowDepthFade;
PARAM vec2 cVSMShadowParams;
END_BLOCK
BEGIN_BLOCK(MaterialPS)
PARAM vec4 cMatDiffColor;
PARAM vec4 cMatSpecColor;
END_BLOCK
#endif
