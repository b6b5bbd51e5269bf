// Post effect: a plain copy of the scene image onto the back buffer.
// c16: (scale x, scale y, offset x, offset y) from quad positions to texture coordinates,
// the half-texel shift included.

float4 mapping : register(c16);
sampler2D scene : register(s0);

struct VsOut {
  float4 pos : POSITION;
  float2 uv : TEXCOORD0;
};

#ifdef VSH
VsOut vsh(float3 pos : POSITION) {
  VsOut o;
  o.pos = float4(pos.xy, 0, 1);
  o.uv = pos.xy * mapping.xy + mapping.zw;
  return o;
}
#endif

#ifdef PSH
float4 psh(float2 uv : TEXCOORD0) : COLOR {
  return tex2D(scene, uv);
}
#endif
