// The three upgrades, the new game and the upgrade screen's offer.
#include "game/hero.h"
#include "game/progress.h"

void HealthUp::reset() { setHeroHealth(4); }
void HealthUp::apply() { setHeroHealth(getHeroHealth() + 1); }

HealthUp healthUp;
FireRateUp fireRateUp;
WallDestrUp wallDestrUp;
Upgrade* const upgradeList[4] = {&healthUp, &fireRateUp, &wallDestrUp, nullptr};

void newGame() {
  currentLevel = 1;
  upgradePoints = 0;
  for (int i = 0; upgradeList[i]; i++) upgradeList[i]->reset();
}

void collectAvailableUpgrades(yx_dynArray<Upgrade*>& list) {
  for (int i = 0; upgradeList[i]; i++) {
    Upgrade* u = upgradeList[i];
    if (u->canUpgrade() && u->getCost() <= upgradePoints) list.push(u);
  }
}
