// stages: vs
// Two-bone skinning with a uniform array of 4x3 bone matrices indexed at run time
// (blend indices packed in a colour, unpacked with D3DCOLORtoUBYTE4).
float4x3 Bones[20] : register(c20);

struct SkinIn {
    float4 pos     : POSITION;
    float4 weights : NORMAL;
    float4 indices : COLOR0;
};

void vsh(SkinIn i, out float4 oPos : POSITION, out float4 oT0 : TEXCOORD0)
{
    int4 idx = D3DCOLORtoUBYTE4(i.indices);
    float w = i.weights.x;
    float3 p = mul(i.pos, Bones[idx.x]) * w + mul(i.pos, Bones[idx.y]) * (1 - w);
    oPos = i.pos;
    oT0 = float4(p, 1);
}
