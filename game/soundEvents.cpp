// The sound-event table and the raising of events.
#include "game/soundEvents.h"

#include <stdio.h>

#include "kiln/d3d.h"
#include "kiln/log.h"
#include "kiln/sound.h"

using sqglue::SquirrelError;

const char* const soundEventNames[SOUND_EVENT_COUNT] = {
    "hero_shoot",        "hero_jump",         "hero_hurt",
    "hero_dead",         "game_over",         "enemy_spots_hero",
    "enemy_hurt",        "enemy_dead",        "bullet_destroys_wall",
    "bullet_hits_indestructible", "voxrise_elevator", "upgrade_screen",
    "upgrade_plus",      "upgrade_minus",     "upgrade_accept",
    "start_level",       "title_screen",      "end_demo_screen",
    "new_game",          "barrel_explode",    "bonus_heart",
    "bonus_up",          "boss_part_damaged", "boss_part_explode",
    "boss_dead",         "boss1_activated",   "boss1_shoot",
    "boss1_drop_bomb",   "boss1_dying",
};

SqFunc soundEventTable[SOUND_EVENT_COUNT];

void releaseSoundEvents() {
  for (int i = 0; i < SOUND_EVENT_COUNT; i++) soundEventTable[i].release();
}

void bindSoundEvents(HSQUIRRELVM vm) {
  releaseSoundEvents();
  SqObjectRef events;
  getGlobal(events, vm, "events");
  for (int i = 0; i < SOUND_EVENT_COUNT; i++) soundEventTable[i].bind(vm, events.obj, soundEventNames[i]);
  for (int i = 0; i < SOUND_EVENT_COUNT; i++)
    if (soundEventTable[i].isNull()) logMessage("warning: no sound for event '%s'", soundEventNames[i]);
  events.release(vm);
}

uint32_t getSoundForEvent(unsigned id) {
  if (id >= SOUND_EVENT_COUNT) return 0;
  logSoundEvent(soundEventNames[id]);
  SqFunc& f = soundEventTable[id];
  if (f.isNull()) return 0;
  try {
    return (uint32_t)f.callInt();
  } catch (const SquirrelError& e) {
    char text[1024];
    snprintf(text, sizeof text, "Error in sound script:\n%s", e.message);
    showScriptError(text);
    return 0;
  }
}

uint32_t playSoundEvent(unsigned id) {
  uint32_t channel = getSoundForEvent(id);
  if (channel) playChannel(channel, true);
  return channel;
}

float soundPanFor(float x, float cameraX, int scale, int width) {
  return (x - cameraX) * (float)scale / (float)width;
}

uint32_t playSoundEventAt(unsigned id, const vec4& pos) {
  uint32_t channel = getSoundForEvent(id);
  if (channel) {
    setChannelPan(channel, soundPanFor(pos.x(), renderCameraPos.x(), pixelScale, backBufferWidth));
    playChannel(channel, true);
  }
  return channel;
}
