// The elevator: once the hero has reached the exit, the level's actors go, the exit platform
// rises with the hero through the top of the world, and the level counts as finished (the
// upgrade screen follows, or the end screen after the edition's last level).
#pragma once

#include "game/gameMode.h"

struct VoxelGrid;

class ElevatorGameMode : public GameMode {
 public:
  // The platform's box in world cells (inclusive); maxY is its top row, rising in the ride.
  int minX, minY, maxX, maxY;
  int speed;            // cells risen per step: 1, 2, ... 10
  VoxelGrid* platform;  // owned: the platform's voxels of layers 1-19; null outside a ride

  constexpr ElevatorGameMode() : minX(0), minY(0), maxX(0), maxY(0), speed(1), platform(nullptr) {}
  ~ElevatorGameMode();

  // Clears the level's actors, finds the exit platform, copies it and clears the shaft above
  // it. A level without exit cells in layer 10 is the fatal assertion "xp>=0".
  void enter(GameMode* previous) override;
  void leave(GameMode* next) override;
  // Once the top reaches 255: the next level and its screen; before that the rise.
  void update(float dt) override;
  // The world, then copies of the platform stacked below the hero's feet.
  void render(float t) override;
  // Inside a cube batch: sets the transform to (minX, hy, 0) and queues the copies that fit
  // below feet at hy.
  void queuePlatformCopies(float hy);
  void renderOverlay(float) override {}
  void onResize() override {}
};

extern ElevatorGameMode theElevatorMode;
