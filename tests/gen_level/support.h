// Stand-ins for the engine's log, fatal path and paths in the level tests, and helpers
// that write level data files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Every logged line is appended here (with its newline) while capturing is on.
extern bool captureLog;
extern std::string capturedLog;

struct TestTile {
  std::string name;
  int w, h, d, x, y, z;
  std::vector<uint8_t> voxels;  // w * h * d, or empty for all 1
};

// The unpacked block of a tile file: records, then voxels, then names.
std::vector<uint8_t> tileBlock(const std::vector<TestTile>& tiles);
// A whole tile file around a block; unpackedSize < 0 writes the block's real size.
std::vector<uint8_t> tileFile(int count, const std::vector<uint8_t>& block, long unpackedSize = -1);
// A palette file of the given colours; count < 0 writes colours.size().
std::vector<uint8_t> paletteFile(const std::vector<uint32_t>& colours, long count = -1);
// One 8 x 8 x 1 tile of each of the 42 names the templates use.
std::vector<TestTile> namedTestTiles();

void writeFile(const char* name, const std::vector<uint8_t>& bytes);
