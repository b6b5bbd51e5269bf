// entries: VS PS
// per-pixel lighting with a normal map (classic DX9 sample style)
float4x4 matWorldViewProj : WORLDVIEWPROJECTION;
float4x4 matWorld : WORLD;
float4 vecLightDir;
float4 vecEye;
texture ColorMap;
sampler ColorMapSampler = sampler_state { Texture = <ColorMap>; MinFilter = Linear; MagFilter = Linear; MipFilter = Linear; };
texture BumpMap;
sampler BumpMapSampler = sampler_state { Texture = <BumpMap>; };

struct VS_OUTPUT {
    float4 Pos  : POSITION;
    float2 Tex  : TEXCOORD0;
    float3 Light : TEXCOORD1;
    float3 View : TEXCOORD2;
};

VS_OUTPUT VS(float4 Pos : POSITION, float2 Tex : TEXCOORD, float3 Normal : NORMAL, float3 Tangent : TANGENT)
{
    VS_OUTPUT Out = (VS_OUTPUT)0;
    Out.Pos = mul(Pos, matWorldViewProj);
    float3x3 worldToTangentSpace;
    worldToTangentSpace[0] = mul(Tangent, matWorld);
    worldToTangentSpace[1] = mul(cross(Tangent, Normal), matWorld);
    worldToTangentSpace[2] = mul(Normal, matWorld);
    Out.Tex = Tex.xy;
    float3 PosWorld = normalize(mul(Pos, matWorld));
    float3 Light = vecLightDir.xyz - PosWorld;
    Out.Light.xyz = mul(worldToTangentSpace, Light);
    float3 Viewer = vecEye.xyz - PosWorld;
    Out.View = mul(worldToTangentSpace, Viewer);
    return Out;
}

float4 PS(float2 Tex : TEXCOORD0, float3 Light : TEXCOORD1, float3 View : TEXCOORD2) : COLOR
{
    float4 color = tex2D(ColorMapSampler, Tex);
    float3 bumpNormal = 2 * (tex2D(BumpMapSampler, Tex) - 0.5);
    float3 LightDir = normalize(Light);
    float3 ViewDir = normalize(View);
    float4 diff = saturate(dot(bumpNormal, LightDir));
    float shadow = saturate(4 * diff);
    float3 Reflect = normalize(2 * diff * bumpNormal - LightDir);
    float4 specular = min(pow(saturate(dot(Reflect, ViewDir)), 3), color.w);
    return 0.2 * color + shadow * (color * diff + specular);
}
