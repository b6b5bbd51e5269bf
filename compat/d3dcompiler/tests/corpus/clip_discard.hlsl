// stages: ps
// clip() and discard under run-time conditions.
float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    clip(uv.x - 0.25);
    if (uv.y > 0.7)
        discard;
    return float4(uv, 1, 1);
}
