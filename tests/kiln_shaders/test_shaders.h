// HLSL sources of the shader tests; simple enough for any conforming shader-model-2 compiler.
#pragma once

// Both stages; the pixel colour is the macro COLOUR when given.
static const char PLAIN_SHADER[] =
    "#ifndef COLOUR\n"
    "#define COLOUR float4(1, 0, 0, 1)\n"
    "#endif\n"
    "#ifdef VSH\n"
    "float4 vsh(float3 pos : POSITION) : POSITION { return float4(pos, 1); }\n"
    "#endif\n"
    "#ifdef PSH\n"
    "float4 psh() : COLOR { return COLOUR; }\n"
    "#endif\n";

// The include shared by INCLUDING_SHADER.
static const char COMMON_INCLUDE[] = "float4 tint : register(c0);\n";

static const char INCLUDING_SHADER[] =
    "#include \"kst_common.inc\"\n"
    "#ifdef VSH\n"
    "float4 vsh(float3 pos : POSITION) : POSITION { return float4(pos.xy, 0, 1); }\n"
    "#endif\n"
    "#ifdef PSH\n"
    "float4 psh() : COLOR { return tint * 0.5; }\n"
    "#endif\n";

// Fails to compile in both stages.
static const char BROKEN_SHADER[] =
    "#ifdef VSH\n"
    "float4 vsh(float3 pos : POSITION) : POSITION { return undefined_thing; }\n"
    "#endif\n"
    "#ifdef PSH\n"
    "float4 psh() : COLOR { return undefined_thing; }\n"
    "#endif\n";
