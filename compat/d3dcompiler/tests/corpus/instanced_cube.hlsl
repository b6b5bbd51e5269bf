// stages: vs ps
// An instanced cube in the style of a voxel renderer: corner and face code as colours,
// instance words as SHORT4 (bit 15 of word 0 marks a double-size cube), instance colour.
float4x4 ViewProj : register(c0);
float4 Ambient : register(c4);
float4 LightDir : register(c5);
float4 DepthPlane : register(c6);

struct CubeIn {
    float4 corner : POSITION0;   // 0 or 1 per axis (D3DCOLOR: zyx in bgr)
    float4 face   : NORMAL0;
    float4 inst   : POSITION1;   // x16 low 15 bits (+ size flag), y16, z16, x16 >> 15
    float4 color  : COLOR0;
};

struct CubeOut {
    float4 pos   : POSITION;
    float4 color : COLOR0;
    float  depth : TEXCOORD0;
};

CubeOut vsh(CubeIn i)
{
    CubeOut o;
    float w0 = i.inst.x;
    float big = w0 < 0 ? 1 : 0;           // bit 15 set: the word reads negative
    float low = w0 + big * 32768;          // bits 0-14
    float x16 = low + 32768 * i.inst.w;
    float size = 1 + big;
    float3 corner = i.corner.zyx;          // colour channels hold z, y, x
    float3 p = float3(x16, i.inst.y, i.inst.z) / 16 + corner * size;
    o.pos = mul(float4(p, 1), ViewProj);
    float3 n = i.face.zyx * 2 - 1;
    float shade = Ambient.x + saturate(dot(n, -LightDir.xyz)) * (1 - Ambient.x);
    o.color = float4(i.color.rgb * shade, i.color.a);
    o.depth = dot(DepthPlane.xyz, p) + DepthPlane.w;
    return o;
}

float4 psh(float4 color : COLOR0, float depth : TEXCOORD0) : COLOR
{
    return float4(color.rgb * (1 - saturate(depth) * 0.5), color.a);
}
