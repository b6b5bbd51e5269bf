// stages: vs
// Matrix construction, element access, truncation, transpose, determinant, products.
float4x4 M : register(c30);

void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0, out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = pos;
    float2x2 a = float2x2(tc.x, tc.y, tc.z, 1.0);
    float2x2 b = { 1, 2, 3, tc.w };
    float2x2 p = mul(a, b);
    float3x3 m3 = (float3x3)M;
    float3 v = mul(transpose(m3), float3(1, 2, 3));
    float d = determinant(a) + M._m01 + M._22 + M[3].x;
    oT = float4(p._11 + p[1][0], p._m01 * p._m11, v.x + v.z * 0.5, d);
}
