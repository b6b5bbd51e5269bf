// stages: vs ps
// Per-vertex diffuse and specular lighting with a normal matrix taken from the world
// matrix; the pixel stage adds a fog-like fade.
float4x4 World : register(c0);
float4x4 ViewProj : register(c4);
float3 LightDirection : register(c8);
float3 EyePosition : register(c9);
float4 Material : register(c10);   // diffuse, specular, power, ambient

struct VSOut {
    float4 pos : POSITION;
    float4 lit : TEXCOORD0;
};

VSOut vsh(float3 position : POSITION, float3 normal : NORMAL)
{
    VSOut o;
    float4 worldPos = mul(float4(position, 1.0), World);
    o.pos = mul(worldPos, ViewProj);
    float3 n = normalize(mul(normal, (float3x3)World));
    float3 l = -LightDirection;
    float diffuse = saturate(dot(n, l));
    float3 v = normalize(EyePosition - worldPos.xyz);
    float3 h = normalize(l + v);
    float specular = pow(saturate(dot(n, h)), Material.z);
    o.lit = float4(Material.w + diffuse * Material.x, specular * Material.y, diffuse, 1);
    return o;
}

float4 psh(float4 lit : TEXCOORD0, float4 fog : TEXCOORD1) : COLOR
{
    float f = saturate(fog.x * 0.5 + 0.5);
    return float4(lit.rgb * f, lit.a);
}
