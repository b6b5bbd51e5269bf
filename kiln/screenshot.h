// Screenshots: the game window's area of the front buffer saved as a PNG file under "shots/"
// (which must exist in the program folder; the program creates no folders).
#pragma once

// Logs the outcome; failures are otherwise ignored.
void takeScreenshot();
// Copies the front buffer and locks the window's client area of it (clipped to the display);
// the pixels are 0xAARRGGBB words, rows pitch bytes apart. Null on failure. The copy stays
// until releaseCapture or the next capture.
void* captureFrontBuffer(int* width, int* height, int* pitch);
void releaseCapture();
