// Solid geometry lit by the light model of the technique passes: the base pass adds the zone's ambient colour and
// up to four vertex lights (NUMVERTEXLIGHTS); a per-pixel pass (PERPIXEL) adds one light's Lambert term with its
// falloff, shadow and specular highlight, and the ambient colour with AMBIENT (the lit base pass). Fog by depth,
// and with HEIGHTFOG by height too. The other passes (PREPASS, MATERIAL, DEFERRED) draw like the base pass.
#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"
#include "Lighting.glsl"

#ifdef COMPILEVS
#ifndef DIRBILLBOARD
VERTEX_IN vec3 iNormal;
#endif
#ifdef VERTEXCOLOR
VERTEX_IN vec4 iColor;
#endif
#endif

#ifdef COMPILEVS
#define VARYING VARYING_OUT
#else
#define VARYING VARYING_IN
#endif
VARYING vec3 vNormal;
VARYING vec4 vWorldPos;
VARYING vec4 vColor;
VARYING vec3 vVertexLight;
#ifdef SHADOW
VARYING vec4 vShadowPos;
#endif
#ifdef SPOTLIGHT
VARYING vec4 vSpotPos;
#endif

void VS()
{
    mat4 model = GetModelMatrix();
    vec4 worldPos = GetWorldPos(model);
    vec3 normal = normalize((vec4(iNormal, 0.0) * model).xyz);
    gl_Position = worldPos * cViewProj;
    vNormal = normal;
    // The view-space depth rides in w for the fog.
    vWorldPos = vec4(worldPos.xyz, (worldPos * cView).z);
#ifdef VERTEXCOLOR
    vColor = iColor;
#else
    vColor = vec4(1.0);
#endif
    vVertexLight = vec3(0.0);
#ifdef NUMVERTEXLIGHTS
    // Each vertex light: colour and inverse range (0 for a directional light), direction towards it and the spot
    // cutoff (-1 for other lights), position and inverse cutoff range.
    for (int i = 0; i < NUMVERTEXLIGHTS; ++i)
    {
        vec4 color = cVertexLights[i * 3];
        vec4 direction = cVertexLights[i * 3 + 1];
        vec4 position = cVertexLights[i * 3 + 2];
        vec3 lightDir = direction.xyz;
        float falloff = 1.0;
        if (color.w > 0.0)
        {
            vec3 toLight = position.xyz - worldPos.xyz;
            lightDir = normalize(toLight);
            falloff = clamp(1.0 - length(toLight) * color.w, 0.0, 1.0);
            if (direction.w > -1.0)
                falloff *= clamp((dot(lightDir, direction.xyz) - direction.w) * position.w, 0.0, 1.0);
        }
        vVertexLight += color.rgb * max(dot(normal, lightDir), 0.0) * falloff;
    }
#endif
#ifdef SPOTLIGHT
    vSpotPos = worldPos * cLightMatrices[0];
#endif
#ifdef SHADOW
    vec3 shadowWorldPos = worldPos.xyz;
#ifdef NORMALOFFSET
    shadowWorldPos += normal * 0.01;
#endif
    // A spot light's shadow matrix follows its spot matrix; a directional light's first split is used; a point
    // light's shadow is found from the direction away from the light.
#if defined(SPOTLIGHT)
    vShadowPos = vec4(shadowWorldPos, 1.0) * cLightMatrices[1];
#elif defined(POINTLIGHT)
    vShadowPos = vec4(shadowWorldPos - cLightPos.xyz, 0.0);
#else
    vShadowPos = vec4(shadowWorldPos, 1.0) * cLightMatrices[0];
#endif
#endif
}

void PS()
{
    vec4 diffColor = cMatDiffColor * vColor;
#ifdef PERPIXEL
    vec3 lightDir;
    vec3 normal = normalize(vNormal);
    float falloff = GetLightFalloff(vWorldPos.xyz, lightDir);
    float diff = max(dot(normal, lightDir), 0.0) * falloff;
#if defined(SHADOW) && defined(POINTLIGHT)
    diff *= GetPointShadow(vShadowPos.xyz);
#elif defined(SHADOW)
    diff *= GetShadow(vShadowPos);
#endif
    vec3 lightColor = cLightColor.rgb;
#ifdef CUBEMASK
    lightColor *= SAMPLECUBE(sLightCubeMap, vWorldPos.xyz - cLightPosPS.xyz).rgb;
#endif
#ifdef SPOTLIGHT
    lightColor *= vSpotPos.w > 0.0 ? SAMPLE2D(sLightSpotMap, vSpotPos.xy / vSpotPos.w).rgb : vec3(0.0);
#endif
    vec3 color = diff * lightColor * diffColor.rgb;
#ifdef SPECULAR
    vec3 halfVec = normalize(normalize(cCameraPosPS - vWorldPos.xyz) + lightDir);
    color += lightColor * cMatSpecColor.rgb * pow(max(dot(normal, halfVec), 0.0), cMatSpecColor.a) * diff;
#endif
#ifdef AMBIENT
    color += cAmbientColor.rgb * diffColor.rgb;
#endif
#else
    vec3 color = (cAmbientColor.rgb + vVertexLight) * diffColor.rgb;
#endif
    // Fog by depth (cFogParams: fog end / far clip, far clip / fog range); HEIGHTFOG also clears it above the fog
    // height (z) by the height scale (w).
    float fog = clamp((cFogParams.x - vWorldPos.w / cFarClipPS) * cFogParams.y, 0.0, 1.0);
#ifdef HEIGHTFOG
    fog = clamp(fog + clamp((vWorldPos.y - cFogParams.z) * cFogParams.w, 0.0, 1.0), 0.0, 1.0);
#endif
    color = mix(cFogColor, color, fog);
    fragColor = vec4(color, diffColor.a);
}
