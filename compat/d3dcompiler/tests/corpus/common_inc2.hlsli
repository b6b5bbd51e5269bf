// Nested include.
float luminance(float3 c) { return dot(c, float3(0.299, 0.587, 0.114)); }
