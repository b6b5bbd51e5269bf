// Application shell: start-up and shutdown sequences and the fixed-step main loop.
#pragma once

#include <cstdint>

struct HWND__;
typedef HWND__* HWND;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;

extern HINSTANCE appInstance;
extern HWND mainWindow;
extern bool quitRequested;

extern int64_t stepTicks;
extern int maxCatchUpSteps;
extern int framesPerSecond;

enum { TIMING_RING_SIZE = 200 };
extern int updateTimeRing[TIMING_RING_SIZE];
extern int frameTimeRing[TIMING_RING_SIZE];
extern int gpuLoadRing[TIMING_RING_SIZE];
extern int updateRingPos;
extern int frameRingPos;
// Entries of the rings measured since the loop started (at most 200); the rest still hold
// the zeros the loop started with. The frame count covers the GPU ring too.
extern int updateRingCount;
extern int frameRingCount;

void registerWindowClass();
void pumpMessages();
void runMainLoop();
// The shutdown sequence; the fatal path and the "Quit" buttons run it before exiting.
void closeAllSystems();

void setFixedStep(int stepsPerSecond, int maxCatchUp);
int getStepMicroseconds();
void beginUpdateTiming();
void endUpdateTiming();

// What the main loop drives; the real one calls the platform, Direct3D and the game.
// Tests run the loop's step accounting with a driver of their own.
struct MainLoopDriver {
  virtual ~MainLoopDriver() {}
  virtual void beginUpdate() = 0;                 // the game's begin-update hook
  virtual void pump() = 0;                        // window messages
  virtual void update(float seconds) = 0;         // the game's update hook
  virtual void endStep() = 0;                     // drop the step's input
  virtual void pollWatcher() = 0;
  virtual void present() = 0;
  virtual int gpuLoad() = 0;                      // percent, -1 when unknown
  virtual void secondTick() = 0;                  // shader reload and the game's tick
  virtual bool deviceUsable() = 0;
  virtual void sleep(int ms) = 0;
  virtual bool render(float seconds) = 0;         // false when nothing was rendered
};
void runMainLoop(MainLoopDriver& driver);
