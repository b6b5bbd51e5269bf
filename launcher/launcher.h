// The launcher: its shell (window, screen buffer, main loop, shutdown) and its one screen
// with the four display options, which Play and Quit store in the registry value "flags"
// that the game reads at start.
#pragma once

#include <stdint.h>

#include "gui.h"

enum LauncherCommand {
  LAUNCHER_PLAY = 1,
  LAUNCHER_QUIT = 2,
  LAUNCHER_VISIT_SITE = 3,
  LAUNCHER_TOGGLE_FULLSCREEN = 4,
  LAUNCHER_TOGGLE_ANTI_ALIASING = 5,
  LAUNCHER_TOGGLE_VSYNC = 6,
  LAUNCHER_TOGGLE_FAST_VOXELS = 7,
};

// Turns the buttons' command events into actions; attached to the root.
class LauncherHandler : public GuiEventHandler {
 public:
  LauncherHandler() : GuiEventHandler(GUI_EVENT_COMMAND) {}
  int handleEvent(GuiEvent* event, GuiElement* element, int mode) override;
  void attach(GuiElement*) override {}
  void detach(GuiElement*) override {}
};

extern bool fullscreen, antiAliasing, vsync, fastVoxels;
extern GuiScreen* launcherScreen;
extern GuiElement* optionButtons[4];
extern LauncherHandler launcherHandler;
// The page "Visit site" opens.
extern const char* launcherSiteAddress;

// ---- screen and settings

void initLauncherGui();
void loadLauncherSettings();
void saveLauncherSettings();
// The four flags as the bits of "flags".
int launcherFlagsValue();
// Into the ".normal", ".over" and ".pressed" faces; a missing face is skipped.
void setButtonText(GuiElement* button, const char* text);
void refreshOptionLabels();
GuiElement* buildLauncherScreen();
void updateLauncherScreen(float seconds);
void renderLauncherScreen(uint32_t* pixels, int pitch, int width, int height);
void resizeLauncherScreen();
void destroyLauncherScreen();

// ---- shell

struct HWND__;
typedef HWND__* HWND;
extern HWND mainWindow;

void shutdownLauncher();
void resizeScreenBuffer(int width, int height);
void clearScreenBuffer(uint32_t value);
