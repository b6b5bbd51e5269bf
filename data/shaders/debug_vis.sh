// Debug lines and triangles in world space, in their vertex colours.

#include "frame.inc"

struct VsOut {
  float4 pos : POSITION;
  float4 colour : COLOR0;
};

#ifdef VSH
VsOut vsh(float3 pos : POSITION, float4 colour : COLOR0) {
  VsOut o;
  o.pos = toClip(pos);
  o.colour = colour;
  return o;
}
#endif

#ifdef PSH
float4 psh(float4 colour : COLOR0) : COLOR {
  return colour;
}
#endif
