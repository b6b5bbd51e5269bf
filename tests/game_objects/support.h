// Test support: the log captured, the fatal path as an exception, small PNG files and a clean
// world.
#pragma once

#include <stdint.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "kiln/vecmath.h"

// fatalError throws this with the formatted message.
struct FatalError : std::runtime_error {
  explicit FatalError(const std::string& m) : std::runtime_error(m) {}
};

// Every logMessage line since the last clearLog, each ending in '\n'.
extern std::string capturedLog;
void clearLog();

struct PngText {
  std::string key, text;
};
// A PNG file of the given colour type and depth from raw (unfiltered) rows.
void writePng(const std::string& path, int width, int height, int colorType, int depth,
              const std::vector<std::vector<uint8_t>>& rows, const std::vector<PngText>& texts,
              const std::vector<uint8_t>& plte = {}, const std::vector<uint8_t>& trns = {});
// A directory for the test's files, with a trailing slash; programFolder points there.
std::string testFolder();

// Every playSoundEventAt since the last clear, in order.
struct RaisedSound {
  unsigned id;
  vec4 pos;
};
extern std::vector<RaisedSound> raisedSounds;

void clearWorld();
// Deletes every listed object through remove and the flush.
void clearObjects();

// Runs f on this thread while a watchdog waits: should f not return within `seconds`, the
// program ends at once with a message naming `what` (a hang fails the run instead of stalling
// it until CTest's timeout).
void failIfHangs(const char* what, double seconds, const std::function<void()>& f);
