// Game progress and upgrades.
#include "game/progress.h"

#include "game/hero.h"

int currentLevel = 1;
int upgradePoints;
float fireRate = 10.0f;
int wallDestructionLevel = 2;

// The hero's own field: progress links with the object model alone.
void HealthUp::reset() { theHero->health = 4; }
void HealthUp::apply() { theHero->health += 1; }

HealthUp healthUp;
FireRateUp fireRateUp;
WallDestrUp wallDestrUp;
Upgrade* const upgradeList[4] = {&healthUp, &fireRateUp, &wallDestrUp, nullptr};

void newGame() {
  currentLevel = 1;
  upgradePoints = 0;
  for (int i = 0; upgradeList[i]; i++) upgradeList[i]->reset();
}

void nextLevel() {
  currentLevel += 1;
  upgradePoints += 5;
}

void collectAvailableUpgrades(yx_dynArray<Upgrade*>& list) {
  for (int i = 0; upgradeList[i]; i++) {
    Upgrade* u = upgradeList[i];
    if (u->canUpgrade() && u->getCost() <= upgradePoints) list.push(u);
  }
}
