// stages: ps
// Loops with constant bounds: for, while, do-while, break and continue.
float4 Weights[4] : register(c0);

float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    float4 sum = 0;
    for (int i = 0; i < 4; i++) {
        sum += Weights[i] * (uv.x + i);
    }
    int n = 0;
    float acc = 0;
    while (n < 10) {
        n++;
        if (n == 3) continue;
        acc += n;
        if (n >= 5) break;
    }
    float k = 1;
    do { k *= 2; } while (k < 20);
    [unroll] for (int j = 0; j < 3; ++j)
        if (uv.y > j * 0.3) sum.w += 0.1;
    // break and continue on run-time conditions
    float steps = 0;
    for (int s = 0; s < 5; s++) {
        if (uv.x < s * 0.15) break;
        if (uv.y > 0.5 && s == 2) continue;
        steps += 1;
    }
    return float4(sum.x + steps * 0.01, sum.yz, sum.w + acc * 0.01 + k * 0.001);
}
