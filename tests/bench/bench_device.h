// A small window and the engine's device for benchmarks that draw.
#pragma once

#include <windows.h>

#include "kiln/app.h"
#include "kiln/d3d.h"
#include "kiln/window.h"

inline LRESULT CALLBACK benchWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

inline bool openBenchDevice() {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = benchWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VoxriseBench";
  RegisterClassA(&wc);
  mainWindow = CreateWindowExA(0, wc.lpszClassName, "bench", WS_OVERLAPPEDWINDOW, 0, 0, 320, 240, nullptr, nullptr,
                               wc.hInstance, nullptr);
  if (!mainWindow) return false;
  fullscreenNow = false;
  return initD3D(mainWindow, 320, 240);
}

inline void closeBenchDevice() {
  closeD3D();
  if (mainWindow) DestroyWindow(mainWindow);
  mainWindow = nullptr;
}
