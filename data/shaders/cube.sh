// Instanced voxel cubes. Stream 0: the cube's corner (0 or 1 per axis) and face code;
// stream 1: the instance words (x16 low and size bit, y16, z16, x16 high) and colour.
// Faces are lit by the light direction and darken with depth.

#include "frame.inc"

struct VsOut {
  float4 pos : POSITION;
  float4 colour : COLOR0;
};

#ifdef VSH
VsOut vsh(float4 corner : POSITION0, float4 face : NORMAL0, float4 words : POSITION1, float4 colour : COLOR0) {
  VsOut o;
  // bit 15 of word 0 reads as a negative word: a double-size block
  float big = words.x < 0 ? 1 : 0;
  float x16 = words.x + big * 32768 + words.w * 32768;
  float3 p = float3(x16, words.y, words.z) * 0.0625 + corner.xyz * (1 + big);
  o.pos = toClip(p);
  // the face code: +-1 on the face's own axis, a slight tilt towards the corner on the others
  float3 n = face.xyz * 2 - 1;
  float light = dot(n, lightDir.xyz);
  float shade = 0.6 + 0.4 * light;
  float depth = saturate(dot(depthPlane.xyz, p) + depthPlane.w);
  shade = shade * (1 - 0.35 * depth);
  o.colour = float4(colour.rgb * shade, 1);
  return o;
}
#endif

#ifdef PSH
float4 psh(float4 colour : COLOR0) : COLOR {
  return colour;
}
#endif
