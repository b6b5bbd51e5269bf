// Right third, blue; includes nothing.
#ifdef VSH
float4 vsh(float3 pos : POSITION) : POSITION { return float4(1.0 / 3 + (pos.x + 1) / 3, pos.y, 0, 1); }
#endif
#ifdef PSH
float4 psh() : COLOR { return float4(0, 0, 1, 1); }
#endif
