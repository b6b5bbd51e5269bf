// stages: ps
// Integer arithmetic and conversions, integer division and modulus, bool values.
int Count : register(c6);
bool Flag : register(c7);

float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    int i = (int)(uv.x * 8);        // 0..7
    int j = (int)(uv.y * 8);
    int q = i / 2;
    int r = j % 3;
    float f = (float)(i * j) / 16.0;
    bool odd = (i % 2) == 1;
    float3 v = (float3)f;
    return float4(q * 0.1 + r * 0.01, Flag ? f : -f, odd ? v.y : Count * 0.125, (float)(i + j) / 14);
}
