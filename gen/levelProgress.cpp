// The level number the generator shapes a level by; the game's progress (new game, next
// level) owns its changes.
#include "gen/levelGenRuntime.h"

int currentLevel = 1;
