// TEMPORARY: empty stand-ins for the font layer's calls that the game makes, until the font
// lands in the engine; delete this file then.
#include "kiln/font.h"

void updateFontScale() {}
void beginText() {}
void endText() {}
void fillRect(int, int, int, int, uint32_t) {}
void setLoadingScreen(const char*, float) {}
void screenLog(const char*, ...) {}
void clearScreenLog() {}
void drawScreenLog() {}
void drawErrorMessage() {}
