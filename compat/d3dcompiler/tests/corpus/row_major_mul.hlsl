// stages: vs
// Row-major and column-major matrices with mul in its row- and column-vector forms.
row_major float4x4 ViewProj : register(c0);
float4x4 Model : register(c4);
float3x3 Rot : register(c8);

void vsh(float4 pos : POSITION, float4 n : NORMAL,
         out float4 oPos : POSITION, out float4 oRes : TEXCOORD0)
{
    oPos = mul(pos, ViewProj);
    float4 a = mul(Model, n);          // column-vector form
    float3 b = mul(n.xyz, Rot);        // row vector times 3x3
    oRes = float4(a.x + b.y, a.y - b.x, a.z * 0.5 + b.z, a.w);
}
