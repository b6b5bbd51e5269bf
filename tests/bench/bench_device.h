// A window and the engine's device for benchmarks that draw.
#pragma once

#include <windows.h>

#include "kiln/app.h"
#include "kiln/d3d.h"
#include "kiln/window.h"

inline LRESULT CALLBACK benchWndProc(HWND w, UINT m, WPARAM wp, LPARAM lp) { return DefWindowProcA(w, m, wp, lp); }

// A window whose client area is width x height, and the device over it.
inline bool openBenchDevice(int width = 320, int height = 240) {
  WNDCLASSA wc = {};
  wc.lpfnWndProc = benchWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "VoxriseBench";
  RegisterClassA(&wc);
  RECT r = {0, 0, width, height};
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, 0);
  mainWindow = CreateWindowExA(0, wc.lpszClassName, "bench", WS_OVERLAPPEDWINDOW, 0, 0, r.right - r.left,
                               r.bottom - r.top, nullptr, nullptr, wc.hInstance, nullptr);
  if (!mainWindow) return false;
  fullscreenNow = false;
  return initD3D(mainWindow, width, height);
}

inline void closeBenchDevice() {
  closeD3D();
  if (mainWindow) DestroyWindow(mainWindow);
  mainWindow = nullptr;
}
