// Game progress: the values that live across levels (the level generator reads currentLevel).
#include "game/progress.h"

int currentLevel = 1;
int upgradePoints;
float fireRate = 10.0f;
int wallDestructionLevel = 2;

void nextLevel() {
  currentLevel += 1;
  upgradePoints += 5;
}
