// Middle third, green.
#include "probe_common.inc"
#ifdef VSH
float4 vsh(float3 pos : POSITION) : POSITION { return PLACE(pos, -1.0 / 3); }
#endif
#ifdef PSH
float4 psh() : COLOR { return float4(0, 1, 0, 1); }
#endif
