// Names the program must recognise by its rules alone.
#ifdef COMPILEVS
in vec4 iPosAndColor;
in vec2 iTexCoord1;
in vec3 iBinormal;
in vec4 iWeirdInput;
uniform Custom3
{
    vec4 cCustomValue;
};
uniform Block2
{
    vec4 cZoneValue;
};
uniform Unknown
{
    vec4 cLost;
};
uniform mat4 cMatrices[2];
out vec4 vColor;
#else
uniform sampler2D sTex5;
uniform sampler2D sNoDigits;
in vec4 vColor;
out vec4 fragColor;
#endif

void VS()
{
    gl_Position = iPosAndColor + vec4(iTexCoord1, 0.0, 0.0) + vec4(iBinormal, 0.0) + iWeirdInput;
    vColor = cCustomValue + cZoneValue + cLost + cMatrices[0][0] + cMatrices[1][1];
}

void PS()
{
    fragColor = vColor * texture(sTex5, vec2(0.5)) * texture(sNoDigits, vec2(0.5));
}
