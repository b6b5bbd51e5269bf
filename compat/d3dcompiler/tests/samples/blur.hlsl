// entries: PS
// separable gaussian blur with a tap table
sampler2D src : register(s0);
float2 texelSize : register(c0);
static const float weights[5] = { 0.227027, 0.1945946, 0.1216216, 0.054054, 0.016216 };
float4 PS(float2 uv : TEXCOORD0) : COLOR0
{
    float4 sum = tex2D(src, uv) * weights[0];
    [unroll]
    for (int i = 1; i < 5; ++i) {
        float2 off = float2(texelSize.x * i, 0);
        sum += tex2D(src, uv + off) * weights[i];
        sum += tex2D(src, uv - off) * weights[i];
    }
    return sum;
}
