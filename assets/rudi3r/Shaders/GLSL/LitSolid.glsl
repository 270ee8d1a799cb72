// Solid geometry lit by the light model of the technique passes: the base pass adds the zone's ambient colour and
// up to four vertex lights (NUMVERTEXLIGHTS); a per-pixel pass (PERPIXEL) adds one light's Lambert term with its
// falloff, shadow and specular highlight, and the ambient colour with AMBIENT (the lit base pass). HEIGHTFOG fades
// towards the fog colour with height. The other passes (PREPASS, MATERIAL, DEFERRED) draw like the base pass.
#include "Uniforms.glsl"
#include "Compat.glsl"
#include "Transform.glsl"
#include "Lighting.glsl"

#ifdef COMPILEVS
VERTEX_IN vec3 iNormal;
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

void VS()
{
    mat4 model = GetModelMatrix();
    vec4 worldPos = iPos * model;
    vec3 normal = normalize((vec4(iNormal, 0.0) * model).xyz);
    gl_Position = worldPos * cViewProj;
    vNormal = normal;
    vWorldPos = worldPos;
#ifdef VERTEXCOLOR
    vColor = iColor;
#else
    vColor = vec4(1.0);
#endif
    vVertexLight = vec3(0.0);
#ifdef NUMVERTEXLIGHTS
    // Each vertex light: colour, direction towards it (w 1 for a directional light), position and inverse range.
    for (int i = 0; i < NUMVERTEXLIGHTS; ++i)
    {
        vec4 color = cVertexLights[i * 3];
        vec4 direction = cVertexLights[i * 3 + 1];
        vec4 position = cVertexLights[i * 3 + 2];
        vec3 toLight = position.xyz - worldPos.xyz;
        vec3 lightDir = direction.w > 0.5 ? direction.xyz : normalize(toLight);
        float falloff = direction.w > 0.5 ? 1.0 : clamp(1.0 - length(toLight) * position.w, 0.0, 1.0);
        vVertexLight += color.rgb * max(dot(normal, lightDir), 0.0) * falloff;
    }
#endif
#ifdef SHADOW
    vec3 shadowWorldPos = worldPos.xyz;
#ifdef NORMALOFFSET
    shadowWorldPos += normal * 0.01;
#endif
    vShadowPos = vec4(shadowWorldPos, 1.0) * cLightMatrices[0];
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
#ifdef SHADOW
    diff *= GetShadow(vShadowPos);
#endif
    vec3 lightColor = cLightColor.rgb;
#ifdef CUBEMASK
    lightColor *= SAMPLECUBE(sLightCubeMap, vWorldPos.xyz - cLightPosPS.xyz).rgb;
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
#ifdef HEIGHTFOG
    float fog = clamp((vWorldPos.y - cFogParams.z) * cFogParams.w, 0.0, 1.0);
    color = mix(cFogColor, color, fog);
#endif
    fragColor = vec4(color, diffColor.a);
}
