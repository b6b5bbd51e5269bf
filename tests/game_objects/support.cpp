#include "support.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "game/world.h"
#include "gen/gameobj.h"
#include "kiln/log.h"
#include "kiln/platform.h"

std::string capturedLog;
void clearLog() { capturedLog.clear(); }

void (*fatalShutdownRoutine)();

void logV(const char* format, va_list args) {
  char text[4096];
  vsnprintf(text, sizeof text, format, args);
  fputs(text, stdout);
  capturedLog += text;
}

void logRaw(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logV(format, args);
  va_end(args);
}

void logMessage(const char* format, ...) {
  va_list args;
  va_start(args, format);
  logV(format, args);
  va_end(args);
  fputc('\n', stdout);
  fflush(stdout);
  capturedLog += '\n';
}

void fatalError(const char* format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  throw FatalError(text);
}

char programFolder[260];

char* resolvePath(char* out, const char* name) {
  snprintf(out, 260, "%s%s", programFolder, name);
  return out;
}

std::string testFolder() {
  static std::string dir;
  if (dir.empty()) {
    dir = "game_objects_files/";
#ifdef _WIN32
    system("mkdir game_objects_files 2>NUL");
#else
    system("mkdir -p game_objects_files");
#endif
    snprintf(programFolder, sizeof programFolder, "%s", dir.c_str());
  }
  return dir;
}

static void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 3; i >= 0; i--) out.push_back((uint8_t)(v >> (8 * i)));
}

static void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, (uint32_t)data.size());
  std::vector<uint8_t> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  put32(out, (uint32_t)crc32(0, body.data(), (uInt)body.size()));
}

void writePng(const std::string& path, int width, int height, int colorType, int depth,
              const std::vector<std::vector<uint8_t>>& rows, const std::vector<PngText>& texts,
              const std::vector<uint8_t>& plte, const std::vector<uint8_t>& trns) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  std::vector<uint8_t> ihdr;
  put32(ihdr, width);
  put32(ihdr, height);
  ihdr.insert(ihdr.end(), {(uint8_t)depth, (uint8_t)colorType, 0, 0, 0});
  chunk(out, "IHDR", ihdr);
  if (!plte.empty()) chunk(out, "PLTE", plte);
  if (!trns.empty()) chunk(out, "tRNS", trns);
  for (const PngText& t : texts) {
    std::vector<uint8_t> d(t.key.begin(), t.key.end());
    d.push_back(0);
    d.insert(d.end(), t.text.begin(), t.text.end());
    chunk(out, "tEXt", d);
  }
  std::vector<uint8_t> raw;
  for (const auto& r : rows) {
    raw.push_back(0);
    raw.insert(raw.end(), r.begin(), r.end());
  }
  uLongf size = compressBound(raw.size());
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, raw.data(), raw.size());
  packed.resize(size);
  chunk(out, "IDAT", packed);
  chunk(out, "IEND", {});
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) abort();
  fwrite(out.data(), 1, out.size(), f);
  fclose(f);
}

void clearWorld() { memset(worldGrid, 0, sizeof worldGrid); }

void clearObjects() {
  for (int i = 0; i < allObjects.getNum(); i++) allObjects[i]->remove();
  for (int i = 0; i < bossJoints.getNum(); i++) bossJoints.at(i)->remove();
  for (int i = 0; i < bossBehaviors.getNum(); i++) bossBehaviors.at(i)->remove();
  flushRemovedObjects();
}

void failIfHangs(const char* what, double seconds, const std::function<void()>& f) {
  struct Watchdog {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread thread;
    Watchdog(const char* what, double seconds)
        : thread([this, what, seconds] {
            std::unique_lock<std::mutex> lock(m);
            if (cv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done; })) return;
            fprintf(stderr, "FAILED: %s did not return within %g s\n", what, seconds);
            fflush(stdout);
            fflush(stderr);
            _Exit(1);
          }) {}
    ~Watchdog() {  // also when f throws
      {
        std::lock_guard<std::mutex> lock(m);
        done = true;
      }
      cv.notify_one();
      thread.join();
    }
  } watchdog(what, seconds);
  f();
}
