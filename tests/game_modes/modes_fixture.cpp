#include "modes_fixture.h"

#include <cstring>

#include "game/objectSprites.h"
#include "game/soundEvents.h"
#include "kiln/d3d.h"
#include "kiln/font.h"
#include "kiln/platform.h"
#include "kiln/random.h"

int levelStarts;

static void countLevelStart() {
  levelStarts++;
  playSoundEvent(SE_START_LEVEL);
}

std::vector<std::string> soundsRaised() {
  std::vector<std::string> names;
  const std::string head = "sound event '";
  for (int i = 0; i < screenLogLineCount(); i++) {
    std::string line = screenLogLine(i);
    if (line.compare(0, head.size(), head) == 0) names.push_back(line.substr(head.size(), line.size() - head.size() - 1));
  }
  return names;
}

namespace {
MenuGameMode* const menus[] = {&theTitleMode, &theUpgradeMode, &theEndDemoMode};

// The level system over the program folder's data, with a first level from a known state.
class LevelSystem : public ::testing::Environment {
 public:
  void SetUp() override {
    strcpy(programFolder, PROGRAM_DIR);
    backBufferWidth = 1280;
    backBufferHeight = 720;
    registerStandardBehaviours();
    installObjectHooks();
    levelSystemHooks.levelStarted = countLevelStart;
    initLevelSystem();
    gameRandom.state = 12345;
    newGame();
    startLevel();
  }
  void TearDown() override { shutdownLevelSystem(); }
};
::testing::Environment* const levelSystem = ::testing::AddGlobalTestEnvironment(new LevelSystem);
}  // namespace

void Modes::leaveAll() {
  setGameMode(nullptr);
  for (MenuGameMode* m : menus) m->update(0.05f);
}

void Modes::SetUp() {
  leaveAll();
  windowActive = false;
  clearInputFrame();
  logSoundEvents = true;
  clearScreenLog();
  levelStarts = 0;
}

void Modes::TearDown() {
  leaveAll();
  logSoundEvents = false;
  clearScreenLog();
  backBufferWidth = 1280;
  backBufferHeight = 720;
}

void Modes::step() {
  gameUpdate(0.05f);
  clearInputFrame();
}

GuiScreen* Modes::screen() {
  for (MenuGameMode* m : menus)
    if (m == currentMode) return m->screen;
  return nullptr;
}

GuiElement* Modes::byId(int id) { return screen() ? screen()->root->findById(id) : nullptr; }

void Modes::queueClick(GuiElement* e) {
  ASSERT_NE(nullptr, e);
  int x = (int)((e->innerRect.left + e->innerRect.right) / 2);
  int y = (int)((e->innerRect.top + e->innerRect.bottom) / 2);
  pushInputEvent(INPUT_MOUSE_MOVE, 0, 0, 0, x, y);
  pushInputEvent(INPUT_BUTTON_DOWN, VK_LBUTTON, 0, 0, x, y);
  pushInputEvent(INPUT_BUTTON_UP, VK_LBUTTON, 0, 0, x, y);
}

void Modes::click(GuiElement* e) {
  queueClick(e);
  step();
}
