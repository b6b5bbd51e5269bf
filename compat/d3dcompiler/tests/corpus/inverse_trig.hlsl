// stages: vs ps
// atan2, atan, asin and acos, with #pragma pack_matrix changing later declarations.
#pragma pack_matrix(row_major)
float4x4 Xform : register(c0);
#pragma pack_matrix(column_major)

float4 angles(float4 t)
{
    float2 d = t.xy * 2 - 1;
    return float4(atan2(d.y, d.x), atan(d.x * 3), asin(d.y * 0.9), acos(d.x * 0.9));
}

void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0, out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = mul(pos, Xform);
    oT = angles(tc);
}

float4 psh(float4 tc : TEXCOORD0) : COLOR
{
    float2 d = tc.xy * 2 - 1;
    return float4(atan2(d.y, d.x), asin(d.y * 0.9), 0, 1);
}
