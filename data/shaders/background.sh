// Full-screen background: a tiled wall texture whose value blends two colours.
// c16: repeats of the texture across the screen (x, y); c17, c18: the two colours.

float4 repeats : register(c16);
float4 colourA : register(c17);
float4 colourB : register(c18);
sampler2D wall : register(s0);

struct VsOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

#ifdef VSH
VsOut vsh(float3 pos : POSITION) {
  VsOut o;
  o.pos = float4(pos.xy, 0, 1);
  // quad corners -1..1 map to 0..repeats, so texels stay square on screen
  o.uv = (pos.xy * 0.5 + 0.5) * repeats.xy;
  return o;
}
#endif

#ifdef PSH
float4 psh(float2 uv : TEXCOORD0) : COLOR {
  float t = tex2D(wall, uv).r;
  return float4(lerp(colourA.rgb, colourB.rgb, t), 1);
}
#endif
