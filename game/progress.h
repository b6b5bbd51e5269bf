// Game progress: the level number, the upgrade points and the three upgrades that the
// upgrade screen offers between levels.
//
//   yx_dynArray<Upgrade*> offer;
//   collectAvailableUpgrades(offer);   // in upgradeList order
#pragma once

#include "cont/yx_dynArray.h"
#include "misc/yx_utils.h"

extern int currentLevel;          // 1 for the first level
extern int upgradePoints;         // points not yet spent
extern float fireRate;            // the hero's shots per second
extern int wallDestructionLevel;  // 2 to 4: the half size of a bullet's hole

class Upgrade {
 public:
  virtual void reset() = 0;
  virtual yx_str<32> getName() = 0;
  virtual int getCost() = 0;
  virtual bool canUpgrade() { return true; }
  virtual void apply() = 0;
};

class HealthUp : public Upgrade {
 public:
  void reset() override;
  yx_str<32> getName() override { return yx_str<32>("Health"); }
  int getCost() override { return 5; }
  void apply() override;
};

class FireRateUp : public Upgrade {
 public:
  void reset() override { fireRate = 10.0f; }
  yx_str<32> getName() override { return yx_str<32>("Fire rate"); }
  int getCost() override { return 3; }
  void apply() override { fireRate += 1.0f; }
};

class WallDestrUp : public Upgrade {
 public:
  void reset() override { wallDestructionLevel = 2; }
  yx_str<32> getName() override { return yx_str<32>("Wall destruction"); }
  int getCost() override { return 5; }
  bool canUpgrade() override { return wallDestructionLevel < 4; }
  void apply() override { wallDestructionLevel += 1; }
};

extern HealthUp healthUp;
extern FireRateUp fireRateUp;
extern WallDestrUp wallDestrUp;
// healthUp, fireRateUp, wallDestrUp, then null
extern Upgrade* const upgradeList[4];

// Level 1, no points, every upgrade reset.
void newGame();
// The next level number and 5 more points.
void nextLevel();
// Appends every upgrade that may step and that the points pay for.
void collectAvailableUpgrades(yx_dynArray<Upgrade*>& list);
