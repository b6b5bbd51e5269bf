#include <windows.h>
#include <shellapi.h>

#include <stdio.h>
#include <string.h>

#include "guiBuilder.h"
#include "launcher.h"
#include "log.h"
#include "platform.h"
#include "swrender.h"

bool fullscreen = false, antiAliasing = false, vsync = true, fastVoxels = false;
GuiScreen* launcherScreen;
GuiElement* optionButtons[4];
LauncherHandler launcherHandler;
int guiFontHeight = 8;
const char* launcherSiteAddress = "http://www.quillmoss-games.com/";

static const char creditText[] = "A game by Quillmoss Games";

void loadLauncherSettings() {
  int flags = 0;
  if (!readRegistryInt("flags", &flags)) return;
  fullscreen = (flags & 1) != 0;
  antiAliasing = (flags & 2) != 0;
  vsync = (flags & 4) != 0;
  fastVoxels = (flags & 8) != 0;
}

int launcherFlagsValue() {
  return (fullscreen ? 1 : 0) + 2 * (antiAliasing ? 1 : 0) + 4 * (vsync ? 1 : 0) + 8 * (fastVoxels ? 1 : 0);
}

void saveLauncherSettings() {
  if (!writeRegistryInt("flags", launcherFlagsValue())) logMessage("can't write registry value 'flags'");
}

void setButtonText(GuiElement* button, const char* text) {
  static const char* const faces[] = {".normal", ".over", ".pressed"};
  for (const char* name : faces) {
    GuiElement* face = button->findByName(name);
    if (face) face->text = text;
  }
}

void refreshOptionLabels() {
  setButtonText(optionButtons[0], fullscreen ? "Fullscreen" : "In window");
  setButtonText(optionButtons[1], antiAliasing ? "Anti-aliasing: on" : "Anti-aliasing: off");
  setButtonText(optionButtons[2], vsync ? "VSync: on" : "VSync: off");
  setButtonText(optionButtons[3], fastVoxels ? "Fast voxels" : "Normal voxels");
}

GuiElement* buildLauncherScreen() {
  GuiLen A = GuiLen::automatic();
  GuiLen4 none(GuiLen::units(0));
  auto u = [](float v) { return GuiLen::units(v); };

  GuiElement* root = makeGuiElement(u(40), u(30), GuiLen4(A), none, nullptr);
  root->name = "root";
  root->background = 0xFF101010;
  addGuiLabel(root, "VOXRISE!", 0xFFFFF000, 4, 0, 0, GuiLen4(u(1), A, A, A), none, A, A);
  addGuiLabel(root, "Version 0.05 DEMO", 0xFFFFF000, 1, 0, 0, GuiLen4(u(5), A, A, A), none, A, A);
  for (int i = 0; i < 4; i++)
    optionButtons[i] = addGuiButton(root, LAUNCHER_TOGGLE_FULLSCREEN + i, "", 2, u(25), u(3),
                                    GuiLen4(u(6.5f + 4 * i), A, A, A), none);
  addGuiLabel(root, creditText, 0xFF808080, 1, 0, 0, GuiLen4(A, A, A, u(0.5f)), none, A, A);
  addGuiButton(root, LAUNCHER_PLAY, "Play", 3, u(11), u(5), GuiLen4(A, A, u(1), u(2)), none);
  addGuiButton(root, LAUNCHER_QUIT, "Quit", 3, u(11), u(5), GuiLen4(A, u(1), A, u(2)), none);
  addGuiButton(root, LAUNCHER_VISIT_SITE, "Visit site", 2, u(13), u(5), GuiLen4(A, A, A, u(2)), none);
  refreshOptionLabels();
  return root;
}

void initLauncherGui() {
  loadLauncherSettings();
  guiRenderer->setFont(guiRenderer->loadFont("font.tga"));
  guiFontHeight = guiRenderer->fontHeight();
  registerStandardBehaviours();
  launcherScreen = new GuiScreen(guiRenderer, buildLauncherScreen(), 40, 30);
  launcherScreen->root->addHandler(&launcherHandler, -1);
}

// The game next to this program; never a name from outside. False with the reason in why
// when it cannot be started.
static bool startGame(char* why, int size) {
  char path[260];
  resolvePath(path, "game.exe");
  if (!path[0]) {
    snprintf(why, size, "can't start 'game.exe': the program folder's path is too long");
    return false;
  }
  STARTUPINFOA si;
  PROCESS_INFORMATION pi;
  ZeroMemory(&si, sizeof si);
  si.cb = sizeof si;
  ZeroMemory(&pi, sizeof pi);
  if (!CreateProcessA(path, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    DWORD code = GetLastError();
    char reason[256];
    if (!FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, reason,
                        sizeof reason, nullptr))
      reason[0] = 0;
    for (size_t n = strlen(reason); n > 0 && (reason[n - 1] == '\n' || reason[n - 1] == '\r'); n--) reason[n - 1] = 0;
    snprintf(why, size, "can't start '%s' (code %lu)\n%s", path, code, reason);
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

// A game that cannot be started is reported and the launcher stays open, so the user can
// put it right and press Play again; the options are already stored.
static void play() {
  saveLauncherSettings();
  char why[512];
  if (!startGame(why, sizeof why)) {
    logMessage("%s", why);
    MessageBoxA(mainWindow, why, "VOXRISE! Launcher - ERROR", MB_OK | MB_ICONERROR);
    return;
  }
  shutdownLauncher();
  exit(0);
}

int LauncherHandler::handleEvent(GuiEvent* event, GuiElement*, int) {
  GuiCommandEvent* command = static_cast<GuiCommandEvent*>(event);
  switch (command->id) {
    case LAUNCHER_PLAY:
      play();
      break;
    case LAUNCHER_QUIT:
      saveLauncherSettings();
      shutdownLauncher();
      exit(0);
    case LAUNCHER_VISIT_SITE:
      ShellExecuteA(nullptr, "open", launcherSiteAddress, nullptr, nullptr, SW_SHOWNORMAL);
      break;
    case LAUNCHER_TOGGLE_FULLSCREEN:
      fullscreen = !fullscreen;
      refreshOptionLabels();
      break;
    case LAUNCHER_TOGGLE_ANTI_ALIASING:
      antiAliasing = !antiAliasing;
      refreshOptionLabels();
      break;
    case LAUNCHER_TOGGLE_VSYNC:
      vsync = !vsync;
      refreshOptionLabels();
      break;
    case LAUNCHER_TOGGLE_FAST_VOXELS:
      fastVoxels = !fastVoxels;
      refreshOptionLabels();
      break;
  }
  return 1;
}

void updateLauncherScreen(float) {
  if (launcherScreen) launcherScreen->processInput();
}

void renderLauncherScreen(uint32_t* pixels, int pitch, int width, int height) {
  guiRenderer->setBuffer(pixels, pitch, width, height);
  guiRenderer->clear(0);
  if (launcherScreen) launcherScreen->render();
}

void resizeLauncherScreen() {
  if (launcherScreen) launcherScreen->updateScale();
}

void destroyLauncherScreen() {
  delete launcherScreen;
  launcherScreen = nullptr;
}
