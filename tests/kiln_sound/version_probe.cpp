// Starts the sound against whatever BASS.dll lies beside it, then plays on silently.
#include <stdio.h>

#include "kiln/sound.h"

int main() {
  bool started = initSound(false);
  printf("initSound: %s\n", started ? "true" : "false");
  SoundHandle s = loadSample("none.wav", 1, 0, 1, 0, 0);
  printf("going on (sample %u)\n", s);
  return 0;
}
