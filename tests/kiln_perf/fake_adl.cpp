// A stand-in for the AMD Display Library with the four functions the engine uses. What it was
// called with goes into environment variables, which outlive the library; its results come
// from environment variables too:
//   FAKE_ADL_CREATE_RESULT    result of ADL_Main_Control_Create (default 0)
//   FAKE_ADL_ACTIVITY         activity percent reported (default 0)
//   FAKE_ADL_ACTIVITY_RESULT  result of ADL_Overdrive5_CurrentActivity_Get (default 0)
// Built without FAKE_ADL_ACTIVITY_FUNCTION, the activity function is missing.
#include <windows.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

typedef void*(__stdcall* AllocCallback)(int);

static int envInt(const char* name, int fallback) {
  char buf[32];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n > 0 && n < sizeof buf ? atoi(buf) : fallback;
}

static void record(const char* name, const char* format, ...) {
  char buf[128];
  va_list a;
  va_start(a, format);
  vsnprintf(buf, sizeof buf, format, a);
  va_end(a);
  SetEnvironmentVariableA(name, buf);
}

extern "C" __declspec(dllexport) int ADL_Main_Control_Create(AllocCallback alloc, int connectedOnly) {
  void* block = alloc(48);
  if (block) memset(block, 0xAB, 48);
  // the block's address, for the caller to give back to the heap it came from
  record("FAKE_ADL_CREATED", "%d %lu", connectedOnly, (unsigned long)(uintptr_t)block);
  return envInt("FAKE_ADL_CREATE_RESULT", 0);
}

extern "C" __declspec(dllexport) int ADL_Main_Control_Destroy() {
  record("FAKE_ADL_DESTROYED", "1");
  return 0;
}

extern "C" __declspec(dllexport) int ADL_Adapter_NumberOfAdapters_Get(int* count) {
  record("FAKE_ADL_COUNTED", "1");
  *count = 1;
  return 0;
}

#ifdef FAKE_ADL_ACTIVITY_FUNCTION
extern "C" __declspec(dllexport) int ADL_Overdrive5_CurrentActivity_Get(int adapter, int* activity) {
  bool zeroed = true;
  for (int i = 1; i < 10; i++) zeroed = zeroed && activity[i] == 0;
  record("FAKE_ADL_ACTIVITY_CALL", "%d %d %d", adapter, activity[0], zeroed ? 1 : 0);
  for (int i = 1; i < 10; i++) activity[i] = 1000 + i;
  activity[4] = envInt("FAKE_ADL_ACTIVITY", 0);
  return envInt("FAKE_ADL_ACTIVITY_RESULT", 0);
}
#endif
