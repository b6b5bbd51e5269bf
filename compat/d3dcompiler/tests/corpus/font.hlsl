// stages: vs ps
// Screen-space text: pixel positions to clip space through c16, texel coordinates
// through c17; untextured quads carry texel (-1, -1) and use the vertex colour alone.
float4 ScreenMap : register(c16);
float4 TexelSize : register(c17);
sampler2D FontTexture : register(s0);

struct FontV {
    float4 pos   : POSITION;
    float4 uv    : TEXCOORD0;
    float4 color : COLOR0;
};

FontV vsh(float2 xy : POSITION, float2 texel : TEXCOORD0, float4 color : COLOR0)
{
    FontV o;
    o.pos = float4(xy * ScreenMap.xy + ScreenMap.zw, 0, 1);
    o.uv = float4(texel * TexelSize.xy, texel.x < 0 ? 1 : 0, 0);
    o.color = color;
    return o;
}

float4 psh(float4 uv : TEXCOORD0, float4 color : COLOR0) : COLOR
{
    float4 t = tex2D(FontTexture, uv.xy);
    return uv.z > 0.5 ? color : t * color;
}
