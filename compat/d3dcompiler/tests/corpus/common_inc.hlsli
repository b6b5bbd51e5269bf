// Included by includes.hlsl (not a corpus shader of its own).
#ifndef COMMON_INC
#define COMMON_INC
float4 Gain : register(c5);
float3 toLinear(float3 c) { return c * c; }
#include "common_inc2.hlsli"
#endif
