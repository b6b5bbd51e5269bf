// stages: ps
// Includes (with a nested one and an include guard).
#include "common_inc.hlsli"
#include "common_inc.hlsli"

float4 psh(float4 tc : TEXCOORD0, float4 col : COLOR0) : COLOR
{
    float3 c = toLinear(col.rgb) * Gain.rgb;
    return float4(c, luminance(tc.xyz));
}
