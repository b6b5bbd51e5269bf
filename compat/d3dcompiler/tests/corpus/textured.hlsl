// stages: vs ps
// Texture lookup modulated by the vertex colour.
sampler2D DiffuseMap : register(s0);
float4x4 Mvp;

struct V2P {
    float4 pos : POSITION;
    float2 uv  : TEXCOORD0;
    float4 col : COLOR0;
};

V2P vsh(float4 pos : POSITION, float2 uv : TEXCOORD0, float4 col : COLOR0)
{
    V2P o;
    o.pos = mul(pos, Mvp);
    o.uv = uv;
    o.col = col;
    return o;
}

float4 psh(V2P i) : COLOR0
{
    float4 texel = tex2D(DiffuseMap, i.uv);
    return texel * i.col;
}
