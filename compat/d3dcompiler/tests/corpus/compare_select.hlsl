// stages: vs ps
// Comparisons, logical operators, ?: and step.
float4 Threshold : register(c8);

float4 classify(float4 v)
{
    float a = v.x < Threshold.x ? 1.0 : 0.25;
    float b = (v.y >= Threshold.y && v.x != v.y) ? v.y : -v.y;
    float c = step(Threshold.z, v.x + v.y);
    bool  d = !(v.x > 0.5) || v.y <= 0.25;
    return float4(a, b, c, d ? 0.75 : 0.125);
}

void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0,
         out float4 oPos : POSITION, out float4 oT0 : TEXCOORD0)
{
    oPos = pos;
    oT0 = classify(tc);
}

float4 psh(float4 tc : TEXCOORD0) : COLOR
{
    float4 r = classify(tc);
    r.xy = (tc.xy == tc.yx) ? float2(9, 9) : r.xy;
    return r;
}
