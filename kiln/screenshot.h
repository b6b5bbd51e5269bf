// Screenshots: what the game window shows, saved as a PNG file under "shots/" (which must
// exist in the program folder; the program creates no folders).
#pragma once

// Logs "screenshot..." and saves the window's area of the front buffer. Where that reads back
// as nothing (a failed or an all-black read, as on some systems that show the game all the
// same) the shot waits for saveWaitingScreenshot. Logs the outcome; failures are otherwise
// ignored.
void takeScreenshot();
// Called just before each present: a waiting shot is taken from the back buffer, that is
// from the frame the player is about to see, and saved.
void saveWaitingScreenshot();
// Copies the front buffer and locks the window's client area of it (clipped to the display);
// the pixels are 0xAARRGGBB words, rows pitch bytes apart. Null on failure; the clipped size
// is handed out before the copy is tried. The copy stays until releaseCapture or the next
// capture.
void* captureFrontBuffer(int* width, int* height, int* pitch);
void releaseCapture();
// 0xAARRGGBB words, rows pitch bytes apart, to red, green, blue, alpha bytes with alpha 255.
void convertCaptureToRgba(void* pixels, int width, int height, int pitch);
