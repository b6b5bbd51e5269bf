// stages: ps
// User functions inlined: in/out/inout parameters, overloads, early returns.
float4 Bias : register(c2);

float square(float x) { return x * x; }
float2 square(float2 x) { return x * x; }

void split(float4 v, out float2 lo, out float2 hi)
{
    lo = v.xy;
    hi = v.zw;
}

void accumulate(inout float total, float amount)
{
    total += amount;
}

float pick(float a, float b)
{
    if (a > b)
        return a - b;
    if (b > 0.75)
        return 0.5;
    return b;
}

float4 psh(float4 t : TEXCOORD0) : COLOR
{
    float2 lo, hi;
    split(t * 2, lo, hi);
    float total = square(lo.x);
    accumulate(total, square(lo).y);
    accumulate(total, Bias.x);
    return float4(total, pick(t.x, t.y), hi.y, pick(0.1, 0.2));
}
