// stages: vs ps
// if/else on values known only at run time, nested, with assignments in both branches.
float4 Params : register(c9);

float4 shade(float2 p)
{
    float4 c = float4(0, 0, 0, 1);
    if (p.x > Params.x) {
        c.r = p.x;
        if (p.y > Params.y)
            c.g = 1;
        else
            c.g = 0.5;
    } else {
        c.b = p.y * 2;
        c.a = 0.5;
    }
    if (c.g > 0.75) c.rgb *= 0.5;
    float k = 0.25;
    if (p.y < 0.3) k = p.x; else k = 1 - p.x;
    c.a += k * 0.125;
    return c;
}

void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0,
         out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = pos;
    oT = shade(tc.xy);
}

float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    return shade(uv);
}
