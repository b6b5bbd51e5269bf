// stages: vs ps
// Macros with and without arguments, conditionals, defined(), pasting and stringising
// (the stage macros VSH and PSH come from the caller).
#define SCALE 0.5
#define MAD(a, b, c) ((a) * (b) + (c))
#define CONCAT(a, b) a##b
#define TWICE(x) (2 * (x))
#if defined(VSH) && !defined(PSH)
  #define STAGE 1
#elif defined(PSH)
  #define STAGE 2
#else
  #error no stage macro
#endif
#ifndef UNUSED_THING
#define HAVE_DEFAULT 1
#endif
#undef UNUSED_THING
#if STAGE == 1 && HAVE_DEFAULT
float4 CONCAT(Off, set) : register(c3);
void vsh(float4 pos : POSITION, float4 tc : TEXCOORD0, out float4 oPos : POSITION, out float4 oT : TEXCOORD0)
{
    oPos = pos;
    oT = MAD(tc, SCALE, Offset) + TWICE(__LINE__ - __LINE__ + 1);
}
#endif
#ifdef PSH
float4 psh(float4 tc : TEXCOORD0) : COLOR
{
#if STAGE != 2
    return 0;
#else
    return MAD(tc.yxwz, TWICE(SCALE), -0.25);
#endif
}
#endif
