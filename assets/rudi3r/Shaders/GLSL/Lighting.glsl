// Per-pixel light terms: direction and falloff of the light, the shadow factor of the chosen shadow filter
// (SIMPLE_SHADOW, PCF_SHADOW on a comparison sampler; VSM_SHADOW on moments) and the cube mask of a point light.
// cLightDirPS points towards the light; cLightPosPS.w is the inverse range; cShadowIntensity is (lit share per tap,
// shadowed brightness). A spot light's cone is its spot texture projected by its first light matrix; a point light's
// shadow is looked up through the renderer's face-select and indirection cube maps.
#ifdef COMPILEPS
#ifdef SHADOW
#ifdef VSM_SHADOW
uniform sampler2D sShadowMap;
#else
uniform sampler2DShadow sShadowMap;
#endif
#endif
#ifdef CUBEMASK
uniform samplerCube sLightCubeMap;
#endif
#ifdef SPOTLIGHT
uniform sampler2D sLightSpotMap;
#endif
#if defined(SHADOW) && defined(POINTLIGHT)
uniform samplerCube sFaceSelectCubeMap;
uniform samplerCube sIndirectionCubeMap;
#endif

/// Direction towards the light and its falloff at a world position.
float GetLightFalloff(vec3 worldPos, out vec3 lightDir)
{
#ifdef DIRLIGHT
    lightDir = cLightDirPS;
    return 1.0;
#else
    vec3 toLight = cLightPosPS.xyz - worldPos;
    lightDir = normalize(toLight);
    return clamp(1.0 - length(toLight) * cLightPosPS.w, 0.0, 1.0);
#endif
}

#ifdef SHADOW
float GetShadow(vec4 shadowPos)
{
#if defined(VSM_SHADOW)
    vec2 moments = SAMPLE2D(sShadowMap, shadowPos.xy / shadowPos.w).rg;
    float depth = shadowPos.z / shadowPos.w;
    float variance = max(moments.y - moments.x * moments.x, cVSMShadowParams.x);
    float d = depth - moments.x;
    float lit = depth <= moments.x ? 1.0 : variance / (variance + d * d);
    lit = clamp((lit - cVSMShadowParams.y) / (1.0 - cVSMShadowParams.y), 0.0, 1.0);
#elif defined(PCF_SHADOW)
    // Four taps summed: the intensity's first term is already divided by four.
    vec2 step = cShadowMapInvSize * shadowPos.w;
    float lit = SAMPLESHADOW(sShadowMap, shadowPos) +
                SAMPLESHADOW(sShadowMap, vec4(shadowPos.x + step.x, shadowPos.yzw)) +
                SAMPLESHADOW(sShadowMap, vec4(shadowPos.x, shadowPos.y + step.y, shadowPos.zw)) +
                SAMPLESHADOW(sShadowMap, vec4(shadowPos.xy + step, shadowPos.zw));
#else
    float lit = SAMPLESHADOW(sShadowMap, shadowPos);
#endif
    return cShadowIntensity.y + cShadowIntensity.x * lit;
}

#ifdef POINTLIGHT
/// A point light's six faces sit in a 2 x 3 map: the face-select cube map names the axis a direction (from the
/// light) falls on, the indirection cube map where on that face and which face of the map; the depth is the distance
/// along the axis through the face camera's projection (cShadowDepthFade.xy).
float GetPointShadow(vec3 direction)
{
    vec3 axis = SAMPLECUBE(sFaceSelectCubeMap, direction).rgb;
    float depth = abs(dot(direction, axis));
    vec4 indirect = SAMPLECUBE(sIndirectionCubeMap, direction);
    vec2 uv = indirect.xy * cShadowCubeAdjust.xy +
              vec2(cShadowCubeAdjust.z + indirect.z * 0.5, cShadowCubeAdjust.w + indirect.w);
    return GetShadow(vec4(uv, cShadowDepthFade.x + cShadowDepthFade.y / depth, 1.0));
}
#endif
#endif
#endif
