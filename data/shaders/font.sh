// Screen-space text and flat rectangles.
// c16: (2 / W, 2 / H, -1 - 0.5 / W, 0.5 / H - 1) turns font pixels into clip space;
// c17: (1 / texture width, 1 / texture height) turns texels into texture coordinates.
// Untextured quads carry the texel (-1, -1) and are drawn in their vertex colour.

float4 toClip : register(c16);
float4 texelSize : register(c17);
sampler2D glyphs : register(s0);

struct VsOut {
  float4 pos : POSITION;
  float4 colour : COLOR0;
  float3 uvt : TEXCOORD0;  // texture coordinates and 1 when textured
};

#ifdef VSH
VsOut vsh(float2 pos : POSITION, float4 colour : COLOR0, float2 texel : TEXCOORD0) {
  VsOut o;
  o.pos = float4(pos * toClip.xy + toClip.zw, 0, 1);
  o.colour = colour;
  o.uvt = float3(texel * texelSize.xy, texel.x >= 0 ? 1 : 0);
  return o;
}
#endif

#ifdef PSH
float4 psh(float4 colour : COLOR0, float3 uvt : TEXCOORD0) : COLOR {
  float4 t = tex2D(glyphs, uvt.xy);
  return colour * lerp(float4(1, 1, 1, 1), t, uvt.z);
}
#endif
