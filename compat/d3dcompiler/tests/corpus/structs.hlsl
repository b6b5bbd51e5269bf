// stages: vs
// Nested structs, structs as parameters and results, a struct-typed uniform.
struct Light {
    float4 color;
    float3 dir;
};

struct Surface {
    float3 normal;
    float4 albedo;
};

Light TheLight : register(c12);

struct Output {
    float4 pos : POSITION;
    float4 res : TEXCOORD0;
};

Surface makeSurface(float4 n, float4 c)
{
    Surface s;
    s.normal = n.xyz;
    s.albedo = c;
    return s;
}

float4 apply(Light l, Surface s)
{
    return l.color * s.albedo * dot(s.normal, l.dir);
}

Output vsh(float4 pos : POSITION, float4 n : NORMAL, float4 c : COLOR0)
{
    Output o = (Output)0;
    o.pos = pos;
    Surface s = makeSurface(n, c);
    o.res = apply(TheLight, s);
    return o;
}
