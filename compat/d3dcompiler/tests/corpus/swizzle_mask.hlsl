// stages: ps
// Swizzles on both sides of assignments, write masks, constructors and scalar splats.
float4 K : register(c1);

float4 psh(float4 t : TEXCOORD0) : COLOR
{
    float2 uv = t.xy;
    float4 r;
    r.zw = uv.yx;
    r.x = dot(uv, uv);
    r.y = uv.x * K.w;
    float3 v = float3(r.w, 1.0, uv.y);
    r.xz += v.zx * 0.5;
    float4 s = r.wzyx;
    s.yw = float2(s.y, 2).yx;
    return float4(s.x, s.yz * 0.25, (float)s.w) + K.xxyy;
}
