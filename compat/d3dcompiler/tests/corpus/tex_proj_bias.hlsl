// stages: ps
// Projected and biased lookups, a generic sampler and a texture object declaration.
texture BaseTex;
sampler BaseSampler : register(s1) = sampler_state {
    Texture = <BaseTex>;
    MinFilter = Point;
    MagFilter = Point;
};

float4 psh(float4 tc : TEXCOORD0) : COLOR
{
    float4 p = float4(tc.xy * 2, 0, 2);
    float4 a = tex2Dproj(BaseSampler, p);
    float4 b = tex2Dbias(BaseSampler, float4(tc.yx, 0, -1));
    return a * 0.5 + b * 0.5;
}
