// stages: vs ps
// Full-screen copy of a scene image: quad positions (-1..1) mapped to texture
// coordinates with the scale and offset in c16.
float4 Map : register(c16);
sampler Scene : register(s0);

void vsh(float3 pos : POSITION, out float4 oPos : POSITION, out float2 oUv : TEXCOORD0)
{
    oPos = float4(pos, 1);
    oUv = pos.xy * Map.xy + Map.zw;
}

float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    return tex2D(Scene, uv);
}
