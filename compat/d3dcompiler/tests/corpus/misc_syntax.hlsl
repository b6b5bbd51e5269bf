// stages: ps
// half and double, vector<> and matrix<> templates, typedef, static globals changed by
// functions, compound assignment, ++ and --, the comma operator, hex and suffixed literals.
typedef vector<float, 3> color3;
static float gCounter = 1.0;
half4 Scale : register(c3);

void bump() { gCounter += 0.5; }

float4 psh(float2 uv : TEXCOORD0) : COLOR
{
    color3 c = color3(uv, 0.5h);
    matrix<float, 2, 2> m = { 1, 0, 0, 2 };
    double d = 0.25;
    bump();
    bump();
    int n = 0x3;
    n++;
    --n;
    float t = (n, 1.5f);
    c *= Scale.xyz;
    c.x -= d;
    c.y /= 2;
    float2 mv = mul(uv, m);
    return float4(c.xy + mv * 0.1, c.z * t, gCounter * 0.25);
}
