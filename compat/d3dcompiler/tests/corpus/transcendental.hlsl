// stages: vs ps
// pow, sqrt, rsqrt, exp, exp2, log, log2, sin, cos and sincos.
float4 calc(float2 uv)
{
    float a = uv.x * 6.0 - 3.0;
    float s, c;
    sincos(a * 2, s, c);
    float4 r;
    r.x = sin(a) + cos(uv.y * 10.0) * 0.5;
    r.y = pow(uv.x + 0.1, 2.5) + sqrt(uv.y) + rsqrt(uv.x + 1);
    r.z = exp(uv.x) * 0.25 + exp2(uv.y) * 0.1 + log(uv.y + 0.5) + log2(uv.x + 2);
    r.w = s * 0.5 + c * 0.25;
    return r;
}

void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0, out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = pos;
    oT = calc(tc.xy);
}

float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    return calc(uv);
}
