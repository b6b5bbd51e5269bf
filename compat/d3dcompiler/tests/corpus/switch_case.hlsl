// stages: ps
// switch with fall-through, default, a constant selector, and continue inside a loop.
float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    float4 c = 0;
    switch ((int)(uv.x * 4)) {
        case 0: c.r = 1; break;
        case 1: c.g = 1;            // falls through
        case 2: c.b = 1; break;
        default: c.a = 1;
    }
    switch (2) {
        case 1: c *= 5; break;
        case 2: c += 0.25; break;
    }
    for (int i = 0; i < 3; i++) {
        switch (i) {
            case 1: continue;
            default: c.x += uv.y * 0.1;
        }
    }
    return c;
}
