// stages: vs ps
// Vector intrinsics: normalize, length, distance, cross, reflect, dot.
float3 LightDir : register(c11);

float4 calc(float3 n, float3 p)
{
    float3 nn = normalize(n);
    float3 c = cross(nn, LightDir);
    float3 r = reflect(-LightDir, nn);
    return float4(length(n) * 0.25, distance(p, LightDir) * 0.5, dot(c, r) + c.z, r.y);
}

void vsh(float4 pos : POSITION, float4 n : NORMAL, float4 tc : TEXCOORD0,
         out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = pos;
    oT = calc(n.xyz, tc.xyz);
}

float4 psh(float4 tc : TEXCOORD0) : COLOR
{
    return calc(float3(tc.x - 0.5, tc.y, 0.6), tc.yxz);
}
