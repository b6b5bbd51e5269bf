// stages: vs ps
// Rounding and clamping intrinsics.
float4 Range : register(c10);

float4 calc(float4 t)
{
    float x = t.x * 5 - 2.3;
    float y = t.y * 3 - 1.1;
    float4 r;
    r.x = frac(x) + floor(y) * 0.1;
    r.y = ceil(x) * 0.1 + abs(y) + sign(x) * 0.01;
    r.z = fmod(x, 0.7) + clamp(y, Range.x, Range.y);
    r.w = saturate(x) + lerp(min(x, y), max(x, y), 0.25) + smoothstep(-1, 1, y);
    float whole;
    float part = modf(y, whole);
    r.x += part * 0.5 + whole * 0.01;
    return r;
}

void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0, out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = pos;
    oT = calc(tc);
}

float4 psh(float4 tc : TEXCOORD0) : COLOR
{
    return calc(tc);
}
