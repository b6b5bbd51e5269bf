// entries: VS PS
float4x4 WorldViewProj;
float4x4 World;
float3 LightPos;
float4 BaseColor = float4(1, 0.5, 0.2, 1);
struct VSIn { float4 p : POSITION; float3 n : NORMAL; };
struct VSOut { float4 p : POSITION; float3 n : TEXCOORD0; float3 l : TEXCOORD1; };
VSOut VS(VSIn i) {
    VSOut o;
    o.p = mul(i.p, WorldViewProj);
    float3 wp = mul(i.p, World).xyz;
    o.n = normalize(mul(i.n, (float3x3)World));
    o.l = normalize(LightPos - wp);
    return o;
}
float4 PS(VSOut i) : COLOR {
    float d = dot(normalize(i.n), normalize(i.l));
    float band = d > 0.8 ? 1.0 : d > 0.4 ? 0.7 : d > 0.1 ? 0.4 : 0.15;
    return float4(BaseColor.rgb * band, BaseColor.a);
}
