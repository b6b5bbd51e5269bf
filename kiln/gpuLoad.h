// GPU load through the AMD Display Library, loaded at run time; the engine runs the same
// without it.
#pragma once

// True when the library is loaded and initialised (or already was); false when it is missing,
// lacks a function or fails to initialise.
bool initGpuLoad();
// The GPU activity of adapter 0 in percent; false when the library is unavailable or the
// query fails.
bool getGpuLoad(int* percent);
void closeGpuLoad();
