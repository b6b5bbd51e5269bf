// stages: vs
// Uniform and local arrays, constant and run-time indices, a static lookup table.
float4 Palette[3] : register(c20);
static const float Table[4] = { 0.5, 1.5, 2.5, 3.5 };

void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0, out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = pos;
    float local[3];
    for (int i = 0; i < 3; i++)
        local[i] = Palette[i].x * (i + 1);
    int idx = (int)(tc.x * 3.99);        // 0..3
    int k = (int)(tc.y * 2.99);          // 0..2
    oT = float4(local[0] + local[2], Table[idx], Palette[k].y, Palette[2].w);
}
