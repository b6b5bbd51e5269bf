#include "gpuLoad.h"

#include <windows.h>
#include <cstring>

#include "alloc.h"
#include "log.h"

namespace {

// The library's activity record (Overdrive 5), ten 32-bit fields.
struct AdlActivity {
  int size;
  int engineClock;
  int memoryClock;
  int vddc;
  int activityPercent;
  int performanceLevel;
  int busSpeed;
  int busLanes;
  int maxBusLanes;
  int reserved;
};
static_assert(sizeof(AdlActivity) == 40, "the activity record is 40 bytes");

typedef void*(__stdcall* AdlAllocCallback)(int);
typedef int (*AdlControlCreate)(AdlAllocCallback, int);
typedef int (*AdlControlDestroy)();
typedef int (*AdlAdapterCount)(int*);
typedef int (*AdlCurrentActivity)(int, AdlActivity*);

HMODULE adlLibrary;
AdlCurrentActivity adlCurrentActivity;

void* __stdcall adlAlloc(int bytes) { return dlmalloc(bytes > 0 ? (size_t)bytes : 0); }

}  // namespace

bool initGpuLoad() {
  if (adlLibrary) return true;
  HMODULE lib = LoadLibraryA("atiadlxx.dll");
  if (!lib) lib = LoadLibraryA("atiadlxy.dll");
  if (!lib) return false;
  auto create = (AdlControlCreate)(void*)GetProcAddress(lib, "ADL_Main_Control_Create");
  auto destroy = (AdlControlDestroy)(void*)GetProcAddress(lib, "ADL_Main_Control_Destroy");
  auto count = (AdlAdapterCount)(void*)GetProcAddress(lib, "ADL_Adapter_NumberOfAdapters_Get");
  auto activity = (AdlCurrentActivity)(void*)GetProcAddress(lib, "ADL_Overdrive5_CurrentActivity_Get");
  if (!create || !destroy || !count || !activity) {
    FreeLibrary(lib);
    return false;
  }
  // 1: connected adapters only
  if (create(adlAlloc, 1) != 0) {
    logMessage("ADL_Main_Control_Create failed!");
    FreeLibrary(lib);
    return false;
  }
  adlLibrary = lib;
  adlCurrentActivity = activity;
  return true;
}

bool getGpuLoad(int* percent) {
  if (!adlLibrary || !adlCurrentActivity) return false;
  AdlActivity a;
  memset(&a, 0, sizeof a);
  a.size = sizeof a;
  if (adlCurrentActivity(0, &a) != 0) return false;
  *percent = a.activityPercent;
  return true;
}

void closeGpuLoad() {
  if (!adlLibrary) return;
  auto destroy = (AdlControlDestroy)(void*)GetProcAddress(adlLibrary, "ADL_Main_Control_Destroy");
  if (destroy) destroy();
  FreeLibrary(adlLibrary);
  adlLibrary = nullptr;
  adlCurrentActivity = nullptr;
}
