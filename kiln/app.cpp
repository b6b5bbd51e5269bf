#include "app.h"

#include <windows.h>
#include <cstdlib>

#include "../game/game.h"
#include "d3d.h"
#include "font.h"
#include "gpuLoad.h"
#include "d3d_shaders.h"
#include "input.h"
#include "log.h"
#include "platform.h"
#include "random.h"
#include "screenshot.h"
#include "window.h"

HINSTANCE appInstance;
HWND mainWindow;
bool quitRequested;

int64_t stepTicks = 1;
int maxCatchUpSteps = 5;
static int64_t stepClock;
static int64_t secondStart;
static int framesThisSecond;
int framesPerSecond;
static int64_t lastRenderStart;
static int64_t updateStart;
static int64_t updateDuration;

int updateTimeRing[TIMING_RING_SIZE];
int frameTimeRing[TIMING_RING_SIZE];
int gpuLoadRing[TIMING_RING_SIZE];
int updateRingPos;
int frameRingPos;
int updateRingCount;
int frameRingCount;

void setFixedStep(int stepsPerSecond, int maxCatchUp) {
  if (stepsPerSecond < 1) stepsPerSecond = 1;
  if (maxCatchUp < 0) maxCatchUp = 0;
  maxCatchUpSteps = maxCatchUp;
  stepTicks = getTickFrequency() / stepsPerSecond;
  if (stepTicks < 1) stepTicks = 1;
}

int getStepMicroseconds() { return (int)ticksToUs(stepTicks); }
void beginUpdateTiming() { updateStart = getTicks(); }
void endUpdateTiming() { updateDuration = getTicks() - updateStart; }

void registerWindowClass() {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = wndProc;
  wc.hInstance = appInstance;
  wc.hIcon = LoadIconA(appInstance, "Icon");
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = "VoxriseWindow";
  // ending with exit(0) here would report success for a program that never ran
  if (!RegisterClassA(&wc)) fatalError("can't register window class 'VoxriseWindow' (code %lu)", GetLastError());
}

void pumpMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quitRequested = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  updateMouseInWindow();
}

static int advanceRing(int pos) { return pos + 1 >= TIMING_RING_SIZE ? 0 : pos + 1; }
static void countEntry(int& count) {
  if (count < TIMING_RING_SIZE) count++;
}

void runMainLoop(MainLoopDriver& d) {
  int catchUp = 0;
  bool pending = false;
  bool updateTimed = false;  // the first update's entry is written before any update was timed
  int64_t now = getTicks();
  stepClock = secondStart = now;
  framesThisSecond = 0;
  updateDuration = 0;
  updateRingPos = frameRingPos = 0;
  updateRingCount = frameRingCount = 0;
  for (int i = 0; i < TIMING_RING_SIZE; i++) updateTimeRing[i] = frameTimeRing[i] = gpuLoadRing[i] = 0;
  if (quitRequested) goto end;

update:
  d.beginUpdate();
  updateTimeRing[updateRingPos] = (int)ticksToUs(updateDuration);
  updateRingPos = advanceRing(updateRingPos);
  if (updateTimed) countEntry(updateRingCount);
  updateTimed = true;
  d.pump();
  updateStart = getTicks();
  d.update((float)ticksToSeconds(stepTicks));
  d.endStep();
  if (quitRequested) goto end;

  for (;;) {
    // a pass
    d.pollWatcher();
    if (pending) {
      d.present();
      pending = false;
      now = getTicks();
      frameTimeRing[frameRingPos] = (int)ticksToUs(now - lastRenderStart);
      gpuLoadRing[frameRingPos] = d.gpuLoad();
      frameRingPos = advanceRing(frameRingPos);
      countEntry(frameRingCount);
      framesThisSecond++;
      if (now - secondStart >= getTickFrequency()) {
        framesPerSecond = framesThisSecond;
        secondStart = now;
        framesThisSecond = 0;
        d.secondTick();
      }
    } else {
      now = getTicks();
      if (!d.deviceUsable() && now - stepClock > 0) d.sleep((int)(ticksToMs(now - stepClock) / 2));
    }

    d.pump();
    int64_t readTime = getTicks();
    int64_t elapsed = readTime - stepClock;
    if (elapsed < 0) {
      stepClock = readTime;
      elapsed = 0;
    }
    if (elapsed >= stepTicks) {
      catchUp++;
      if (catchUp <= maxCatchUpSteps) {
        stepClock += stepTicks;
        if (quitRequested) goto end;
        goto update;
      }
    }
    pending = d.render((float)ticksToSeconds(elapsed));
    if (pending) lastRenderStart = readTime;
    if (catchUp > maxCatchUpSteps) {
      catchUp = 0;
      stepClock = getTicks();
      if (quitRequested) goto end;
      goto update;
    }
    catchUp = -1;
    if (quitRequested) goto end;
  }

end:
  if (pending) d.present();
  d.endStep();
}

namespace {
struct RealDriver : MainLoopDriver {
  void beginUpdate() override { gameBeginUpdate(); }
  void pump() override { pumpMessages(); }
  void update(float s) override { gameUpdate(s); }
  void endStep() override { clearInputFrame(); }
  void pollWatcher() override { pollFileWatcher(); }
  void present() override {
    saveWaitingScreenshot();  // a Print Screen whose front-buffer read gave nothing
    presentFrame();
  }
  int gpuLoad() override {
    int percent;
    return getGpuLoad(&percent) ? percent : -1;
  }
  void secondTick() override {
    reloadChangedShaders(false);
    gameSecondTick();
  }
  bool deviceUsable() override { return checkDevice(); }
  void sleep(int ms) override { Sleep((DWORD)ms); }
  bool render(float s) override { return renderFrame(s); }
};
}  // namespace

void runMainLoop() {
  RealDriver d;
  runMainLoop(d);
}

void closeAllSystems() {
  logMessage("closing...");
  gameShutdown();
  closeFont();
  closeGpuLoad();
  closeD3D();
  closeFileWatcher();
  clearInputFrame();
  logMessage("closed all systems");
}

// Start-up, main loop and shutdown of the game program.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  appInstance = instance;
  if (!getExeFolder(programFolder, sizeof programFolder)) programFolder[0] = 0;
  logMessage("app path: '%s'", programFolder);

  initTimer();
  gameRandom.state = (uint64_t)getTicks();
  maxCatchUpSteps = 5;
  stepTicks = getTickFrequency() / 20;
  if (stepTicks < 1) stepTicks = 1;
  int64_t startTime = getTicks();
  fatalShutdownRoutine = closeAllSystems;

  registerWindowClass();
  loadSettings(__argc, __argv);
  fullscreenNow = fullscreen;

  RECT work;
  if (!SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
    work.left = work.top = 0;
    work.right = GetSystemMetrics(SM_CXSCREEN);
    work.bottom = GetSystemMetrics(SM_CYSCREEN);
  }
  RECT r;
  r.left = work.left + (work.right - windowWidth - work.left) / 2;
  r.top = work.top + (work.bottom - windowHeight - work.top) / 2;
  r.right = r.left + windowWidth;
  r.bottom = r.top + windowHeight;
  AdjustWindowRectEx(&r, WS_OVERLAPPEDWINDOW, FALSE, WS_EX_APPWINDOW);

  if (fullscreen) {
    mainWindow = CreateWindowExA(WS_EX_TOPMOST, "VoxriseWindow", windowTitle, WS_POPUP | WS_VISIBLE, 0, 0, 0, 0,
                                 nullptr, nullptr, instance, nullptr);
    if (mainWindow) ShowWindow(mainWindow, SW_SHOW);
  } else {
    mainWindow = CreateWindowExA(WS_EX_APPWINDOW, "VoxriseWindow", windowTitle, WS_OVERLAPPEDWINDOW, r.left, r.top,
                                 windowWidth <= 0 ? CW_USEDEFAULT : r.right - r.left,
                                 windowHeight <= 0 ? CW_USEDEFAULT : r.bottom - r.top, nullptr, nullptr, instance,
                                 nullptr);
    if (mainWindow) ShowWindow(mainWindow, windowWidth <= 0 ? SW_MAXIMIZE : SW_SHOWNORMAL);
  }
  if (!mainWindow) fatalError("can't create the game window (code %lu)", GetLastError());

  RECT client;
  GetClientRect(mainWindow, &client);
  if (windowWidth <= 0) windowWidth = client.right;
  if (windowHeight <= 0) windowHeight = client.bottom;

  initFileWatcher();
  initInput(mainWindow);
  setInputBounds(&backBufferWidth, &backBufferHeight, &fullscreenNow);
  if (!initD3D(mainWindow, windowWidth, windowHeight)) fatalError("can't start Direct3D 9");
  if (fullscreen) clipCursorToWindow(mainWindow);
  initGpuLoad();
  initFont();
  setLoadingScreen("Loading...", -1);

  gameInit();

  logMessage("total start-up time: %d ms", (int)ticksToMs(getTicks() - startTime));
  logMessage("free video memory: %u MB", getFreeVideoMemory() >> 20);

  runMainLoop();

  closeAllSystems();
  return 0;
}
