// The game's sound events: the game raises numbered events and the sound script's table
// "events" decides what each sounds like (a function per event name returning a channel).
//
//   playSoundEventAt(SE_HERO_JUMP, hero->pos);   // panned by its place on the screen
//   playSoundEvent(SE_TITLE_SCREEN);             // menus and modes: centred
#pragma once

#include <stdint.h>

#include "kiln/sqglue.h"
#include "kiln/vecmath.h"

enum SoundEventId {
  SE_HERO_SHOOT,
  SE_HERO_JUMP,
  SE_HERO_HURT,
  SE_HERO_DEAD,
  SE_GAME_OVER,
  SE_ENEMY_SPOTS_HERO,
  SE_ENEMY_HURT,
  SE_ENEMY_DEAD,
  SE_BULLET_DESTROYS_WALL,
  SE_BULLET_HITS_INDESTRUCTIBLE,
  SE_VOXRISE_ELEVATOR,
  SE_UPGRADE_SCREEN,
  SE_UPGRADE_PLUS,
  SE_UPGRADE_MINUS,
  SE_UPGRADE_ACCEPT,
  SE_START_LEVEL,
  SE_TITLE_SCREEN,
  SE_END_DEMO_SCREEN,
  SE_NEW_GAME,
  SE_BARREL_EXPLODE,
  SE_BONUS_HEART,
  SE_BONUS_UP,
  SE_BOSS_PART_DAMAGED,
  SE_BOSS_PART_EXPLODE,
  SE_BOSS_DEAD,
  SE_BOSS1_ACTIVATED,
  SE_BOSS1_SHOOT,
  SE_BOSS1_DROP_BOMB,
  SE_BOSS1_DYING,
  SOUND_EVENT_COUNT
};

// The key of each event in the script's "events" table, by id.
extern const char* const soundEventNames[SOUND_EVENT_COUNT];
// One binding per id: empty until the script's first successful load.
extern SqFunc soundEventTable[SOUND_EVENT_COUNT];

// After every load of the script; throws sqglue::SquirrelError when "events" is missing.
void bindSoundEvents(HSQUIRRELVM vm);
void releaseSoundEvents();
// The channel that the event's function returns (0: none); ids above 28 give 0 at once.
uint32_t getSoundForEvent(unsigned id);
uint32_t playSoundEvent(unsigned id);
uint32_t playSoundEventAt(unsigned id, const vec4& pos);
// (x - cameraX) * pixelScale / width: 0 at the middle of the screen, -0.5 and 0.5 at its edges.
float soundPanFor(float x, float cameraX, int pixelScale, int width);

// From the game's frame code: the F3 log of raised events, the on-screen error message, and
// the view the pan is measured in.
void logSoundEvent(const char* name);
void showScriptError(const char* text);
extern vec4 renderCameraPos;
extern int pixelScale;
