#include "support.h"

#include <zlib.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gen/levelTemplates.h"
#include "kiln/log.h"
#include "kiln/platform.h"

bool captureLog;
std::string capturedLog;

void (*fatalShutdownRoutine)();

void logV(const char* format, va_list args) {
  char text[4096];
  vsnprintf(text, sizeof text, format, args);
  fputs(text, stdout);
  if (captureLog) capturedLog += text;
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
  if (captureLog) capturedLog += '\n';
}

void fatalError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  fflush(stdout);
  fflush(stderr);
  exit(100);
}

char programFolder[260];

char* resolvePath(char* out, const char* name) {
  snprintf(out, 260, "%s%s", programFolder, name);
  return out;
}

static void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; i++) out.push_back((uint8_t)(v >> (8 * i)));
}
static void put16(std::vector<uint8_t>& out, int v) {
  out.push_back((uint8_t)v);
  out.push_back((uint8_t)(v >> 8));
}

static std::vector<uint8_t> pack(const std::vector<uint8_t>& bytes) {
  uLongf size = compressBound(bytes.size());
  std::vector<uint8_t> packed(size);
  compress(packed.data(), &size, bytes.data(), bytes.size());
  packed.resize(size);
  return packed;
}

std::vector<uint8_t> tileBlock(const std::vector<TestTile>& tiles) {
  std::vector<uint8_t> voxels, names, out;
  uint32_t base = 20 * tiles.size();
  std::vector<uint32_t> dataOffsets, nameOffsets;
  for (const TestTile& t : tiles) {
    dataOffsets.push_back(base + voxels.size());
    if (t.voxels.empty())
      voxels.insert(voxels.end(), (size_t)t.w * t.h * t.d, 1);
    else
      voxels.insert(voxels.end(), t.voxels.begin(), t.voxels.end());
  }
  for (const TestTile& t : tiles) {
    nameOffsets.push_back(base + voxels.size() + names.size());
    names.insert(names.end(), t.name.begin(), t.name.end());
    names.push_back(0);
  }
  for (size_t i = 0; i < tiles.size(); i++) {
    const TestTile& t = tiles[i];
    put16(out, t.w), put16(out, t.h), put16(out, t.d);
    put16(out, t.x), put16(out, t.y), put16(out, t.z);
    put32(out, dataOffsets[i]);
    put32(out, nameOffsets[i]);
  }
  out.insert(out.end(), voxels.begin(), voxels.end());
  out.insert(out.end(), names.begin(), names.end());
  return out;
}

std::vector<uint8_t> tileFile(int count, const std::vector<uint8_t>& block, long unpackedSize) {
  std::vector<uint8_t> out, packed = pack(block);
  put32(out, 0x12021200);
  put32(out, (uint32_t)count);
  put32(out, (uint32_t)(unpackedSize < 0 ? (long)block.size() : unpackedSize));
  put32(out, (uint32_t)packed.size());
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

std::vector<uint8_t> paletteFile(const std::vector<uint32_t>& colours, long count) {
  std::vector<uint8_t> raw, out;
  for (uint32_t c : colours) put32(raw, c);
  std::vector<uint8_t> packed = pack(raw);
  put32(out, 0x12020900);
  put32(out, (uint32_t)(count < 0 ? (long)colours.size() : count));
  put32(out, (uint32_t)packed.size());
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

std::vector<TestTile> namedTestTiles() {
  std::vector<TestTile> tiles;
  for (int i = 0; i < LEVEL_TILE_NAMES; i++)
    tiles.push_back({levelTileNames[i], 8, 8, 1, 0, 0, 10, std::vector<uint8_t>(64, (uint8_t)(i + 1))});
  return tiles;
}

void writeFile(const char* name, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(name, "wb");
  if (!f) abort();
  fwrite(bytes.data(), 1, bytes.size(), f);
  fclose(f);
}
