// entries: VS PS
float4x4 mvp : register(c0);
float4 fogParams : register(c4); // start, end, density, unused
float4 fogColor;
struct O { float4 pos : POSITION; float4 col : COLOR0; float fog : FOG; float2 uv : TEXCOORD0; float dist : TEXCOORD1; };
O VS(float4 pos : POSITION, float4 col : COLOR, float2 uv : TEXCOORD0) {
  O o;
  o.pos = mul(pos, mvp);
  o.col = col;
  o.uv = uv;
  o.dist = o.pos.z;
  o.fog = saturate((fogParams.y - o.pos.z) / (fogParams.y - fogParams.x));
  return o;
}
sampler2D diffuse;
float4 PS(float4 col : COLOR0, float2 uv : TEXCOORD0, float dist : TEXCOORD1) : COLOR {
  float4 c = tex2D(diffuse, uv) * col;
  float f = exp(-dist * fogParams.z);
  return lerp(fogColor, c, saturate(f));
}
