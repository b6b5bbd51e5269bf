// stages: vs ps
// Classic transform: column-major world-view-projection, texture coordinates scaled
// and offset, a tint colour in the pixel stage.
float4x4 WorldViewProj : register(c0);
float4 UvScaleOffset : register(c4);
float4 Tint : register(c0);

struct VS_INPUT {
    float4 Position : POSITION;
    float4 Tex      : TEXCOORD0;
};

struct VS_OUTPUT {
    float4 Position : POSITION;
    float4 Tex      : TEXCOORD0;
};

VS_OUTPUT vsh(VS_INPUT input)
{
    VS_OUTPUT output;
    output.Position = mul(input.Position, WorldViewProj);
    output.Tex = float4(input.Tex.xy * UvScaleOffset.xy + UvScaleOffset.zw, input.Tex.zw);
    return output;
}

float4 psh(float4 tex : TEXCOORD0, float4 color : COLOR0) : COLOR
{
    return color * Tint + float4(tex.xy, 0, 0);
}
