// The boss arena: game.exe's own hooks, wrapped so that the game starts on a known level 4 in
// the boss room, with the hero out of the boss's reach. The edition's levels end before level
// 4, so this is how the end-to-end tests meet the boss.
//
//   d (held)  the hero walks right, into the boss's reach: the fight starts
//   k         a scripted kill: hero bullets at subpart 1 from below the belly, at subpart 2 from
//             above, then up the shaft that subpart 3 leaves, at the core
//   e         the hero is put on the exit (open once the boss is dead)
//
// The hero cannot die here (its health is topped up before every step). Every stage is logged
// as "arena: ...".
#define gameInit shippedGameInit
#define gameUpdate shippedGameUpdate
#include "game/gameMain.cpp"
#undef gameInit
#undef gameUpdate

#include "game/boss.h"
#include "game/bossBehavior.h"
#include "game/bossPart.h"
#include "game/bullet.h"
#include "game/hero.h"
#include "game/loadSprite.h"
#include "gen/levelGenRuntime.h"
#include "kiln/random.h"

void gameInit();
void gameUpdate(float dt);

namespace {

const uint64_t ARENA_SEED = 4004;

enum Stage { IDLE, SHOOT_ONE, WAIT_ONE, SHOOT_TWO, WAIT_TWO, WAIT_THREE, SHOOT_CORE, WAIT_DEATH, DONE };

Boss1* boss;
Stage stage = IDLE;
int shotDelay;
bool wasAwake;

LockSubpartBehavior* lockOf(int id) {
  for (int i = 0; i < boss->behaviors.getNum(); i++) {
    LockSubpartBehavior* l = static_cast<LockSubpartBehavior*>(boss->behaviors[i]);
    if (l->subpartId == id) return l;
  }
  return nullptr;
}

bool lockRuns(int id) {
  LockSubpartBehavior* l = lockOf(id);
  return l && l->timer >= 0;
}

// A hero bullet from the body's voxel (x, y) of the middle slice along the body's (dx, dy),
// every half second while the target has not reacted.
void shootBody(float x, float y, float dx, float dy) {
  if (shotDelay-- > 0) return;
  shotDelay = 10;
  BossPart* body = boss->body.get();
  vec4 from = body->transform.transform(vec4(x, y, (float)(body->grid->d / 2), 1));
  vec4 dir = body->transform.transform(vec4(dx, dy, 0, 0));
  spawnBullet(BULLET_HERO | BULLET_DIGGING, theHero, from, dir * vec4::splat(200.0f), 0xFF14FF14);
}

int exitCells() {
  int n = 0;
  for (int y = 16 * exitCell.y; y < 16 * exitCell.y + 16; y++)
    for (int x = 16 * exitCell.x; x < 16 * exitCell.x + 16; x++) n += worldGrid[10][y & 255][x & 4095] >= 192;
  return n;
}

void enter(Stage s, const char* message) {
  stage = s;
  shotDelay = 0;
  logMessage("arena: %s", message);
}

void runKill() {
  BossPart* body = boss->body.get();
  if (!body) return;
  switch (stage) {
    case SHOOT_ONE:
      if (lockRuns(1)) enter(WAIT_ONE, "subpart 1 hit");
      else shootBody(32.5f, -4, 0, 1);
      break;
    case WAIT_ONE:
      if (boss->subpart1Gone) enter(SHOOT_TWO, "subpart 1 gone");
      break;
    case SHOOT_TWO:
      if (lockRuns(2)) enter(WAIT_TWO, "subpart 2 hit");
      else shootBody(32.5f, 55, 0, -1);
      break;
    case WAIT_TWO:
      if (boss->subpart2Gone) enter(WAIT_THREE, "subpart 2 gone");
      break;
    case WAIT_THREE:
      if (!body->grid->voxels[21 + body->grid->w * (10 + body->grid->h * (body->grid->d / 2))])
        enter(SHOOT_CORE, "subpart 3 gone, the core is open");
      break;
    case SHOOT_CORE:
      if (lockRuns(SUBPART_CORE)) enter(WAIT_DEATH, "core hit");
      else shootBody(21.5f, -4, 0, 1);
      break;
    case WAIT_DEATH:
      if (boss->dead) {
        stage = DONE;
        logMessage("arena: boss dead, exit open with %d exit cells", exitCells());
      }
      break;
    default:
      break;
  }
}

}  // namespace

void gameInit() {
  shippedGameInit();
  currentLevel = 4;
  gameRandom.state = ARENA_SEED;
  startLevel();
  if (boss1s.getNum() != 1) fatalError("arena: level 4 has %d bosses", boss1s.getNum());
  boss = boss1s[0];
  vec4 b = boss->getPos();
  float floorY = b.y() - 50;
  placeHero(b.x() - 208, floorY + 1);
  setGameMode(playMode);
  logMessage("arena: boss at (%g, %g), hero at (%g, %g), exit cell (%d, %d), %d exit cells", b.x(), floorY,
             b.x() - 208, floorY + 1, exitCell.x, exitCell.y, exitCells());
}

void gameUpdate(float dt) {
  if (theHero) setHeroHealth(4);
  if (windowActive) {
    if (wasKeyPressed('K') && stage == IDLE) enter(SHOOT_ONE, "kill started");
    if (wasKeyPressed('E')) {
      placeHero(16 * exitCell.x + 8, 16 * exitCell.y + 17);
      logMessage("arena: hero on the exit");
    }
  }
  shippedGameUpdate(dt);
  if (!wasAwake && !boss->asleep) {
    wasAwake = true;
    logMessage("arena: boss awake, hero at (%g, %g)", theHero->pos.x(), theHero->pos.y());
  }
  if (stage != IDLE) runKill();
}
