#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <functional>

#include <png.h>

#include "game/loadSprite.h"
#include "game/world.h"
#include "kiln/platform.h"
#include "render_stub.h"
#include "support.h"

namespace {

using Rows = std::vector<std::vector<uint8_t>>;

std::vector<PngText> dims(int x, int y, int z) {
  return {{"VoxelGridDimX", std::to_string(x)}, {"VoxelGridDimY", std::to_string(y)},
          {"VoxelGridDimZ", std::to_string(z)}};
}

// RGBA rows from 0xAARRGGBB pixels, top row first.
Rows rgba(const std::vector<std::vector<uint32_t>>& pixels) {
  Rows rows;
  for (const auto& line : pixels) {
    std::vector<uint8_t> r;
    for (uint32_t p : line)
      r.insert(r.end(), {(uint8_t)(p >> 16), (uint8_t)(p >> 8), (uint8_t)p, (uint8_t)(p >> 24)});
    rows.push_back(r);
  }
  return rows;
}

struct Loaded {
  VoxelGrid* grid;
  std::string err;
};

// Loads the file, with what the PNG reader wrote to standard error.
Loaded load(const std::string& name, int flags = 0) {
  testing::internal::CaptureStderr();
  VoxelGrid* g = loadVoxelPng(name.c_str(), flags);
  return {g, testing::internal::GetCapturedStderr()};
}

void release(VoxelGrid* g) {
  if (!g) return;
  g->freeData();
  delete g;
}

int voxel(const VoxelGrid* g, int x, int y, int z) { return g->voxels[x + g->w * (y + g->h * z)]; }

const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF;

TEST(VoxelPng, SlicesRowsAndPalette) {
  std::string dir = testFolder();
  // X = 2, Y = 2, Z = 2: slice 0 is columns 0-1, slice 1 columns 2-3
  writePng(dir + "grid.png", 4, 2, 6, 8, rgba({{R, 0, G, 0}, {0, 0x00123456, 0, B}}), dims(2, 2, 2));
  clearLog();
  Loaded l = load("grid.png");
  ASSERT_NE(l.grid, nullptr) << l.err;
  VoxelGrid* g = l.grid;
  EXPECT_EQ(g->w, 2);
  EXPECT_EQ(g->h, 2);
  EXPECT_EQ(g->d, 2);
  // colours in order of first appearance, entry 0 the empty voxel
  ASSERT_EQ(capturedLog, "voxel PNG from 'grid.png' ok\n");
  const uint32_t palette[] = {0, R, G, 0x00123456, B};
  for (int i = 0; i < 5; i++) EXPECT_EQ(g->palette[i], palette[i]) << i;
  // the top image row is y = 1
  EXPECT_EQ(voxel(g, 0, 1, 0), 1);
  EXPECT_EQ(voxel(g, 1, 1, 0), 0);  // all four bytes zero: empty
  EXPECT_EQ(voxel(g, 0, 1, 1), 2);
  EXPECT_EQ(voxel(g, 1, 0, 0), 3);  // transparent with colour bits: a voxel
  EXPECT_EQ(voxel(g, 1, 0, 1), 4);
  release(g);

  // reversed slices: the leftmost slice is the last layer
  g = load("grid.png", VOXEL_PNG_REVERSE_Z).grid;
  ASSERT_NE(g, nullptr);
  EXPECT_EQ(voxel(g, 0, 1, 1), 1);
  EXPECT_EQ(voxel(g, 0, 1, 0), 2);
  EXPECT_EQ(voxel(g, 1, 0, 0), 4);
  release(g);
}

TEST(VoxelPng, ColourLimit) {
  std::string dir = testFolder();
  for (int n : {255, 256}) {
    std::vector<uint32_t> line;
    for (int i = 0; i < n; i++) line.push_back(0xFF000000u | (uint32_t)(i + 1) * 0x010203u);
    writePng(dir + "colors.png", n, 1, 6, 8, rgba({line}), dims(n, 1, 1));
    Loaded l = load("colors.png");
    if (n == 255) {
      ASSERT_NE(l.grid, nullptr) << l.err;
      EXPECT_EQ(voxel(l.grid, 254, 0, 0), 255);
      EXPECT_EQ(l.grid->palette[255], line[254]);
      release(l.grid);
    } else {
      EXPECT_EQ(l.grid, nullptr);
      EXPECT_NE(l.err.find("too many colors in PNG voxel image"), std::string::npos) << l.err;
    }
  }
}

TEST(VoxelPng, Failures) {
  std::string dir = testFolder();
  struct Case {
    const char* name;
    int width, height, colorType, depth;
    std::vector<PngText> texts;
    const char* message;
  } cases[] = {
      {"nokeys.png", 4, 2, 6, 8, {}, "no voxel grid dimensions in PNG"},
      {"zkey0.png", 4, 2, 6, 8, dims(2, 2, 0), "no voxel grid dimensions in PNG"},
      {"mismatch.png", 4, 2, 6, 8, dims(2, 2, 3), "voxel and PNG image size mismatch"},
      {"rgb.png", 4, 2, 2, 8, dims(2, 2, 2), "unsupported PNG color type"},
      {"gray.png", 4, 2, 0, 8, dims(2, 2, 2), "unsupported PNG color type"},
      {"rgba16.png", 4, 2, 6, 16, dims(2, 2, 2), "expected four 8-bit channels in PNG"},
  };
  for (const Case& c : cases) {
    int bytes = c.width * (c.colorType == 6 ? 4 : c.colorType == 2 ? 3 : 1) * c.depth / 8;
    writePng(dir + c.name, c.width, c.height, c.colorType, c.depth,
             Rows(c.height, std::vector<uint8_t>(bytes, 0x80)), c.texts);
    Loaded l = load(c.name);
    EXPECT_EQ(l.grid, nullptr) << c.name;
    EXPECT_NE(l.err.find(c.message), std::string::npos) << c.name << ": " << l.err;
    release(l.grid);
  }
  // a missing file fails without a message
  clearLog();
  Loaded l = load("missing.png");
  EXPECT_EQ(l.grid, nullptr);
  EXPECT_EQ(l.err, "");
  EXPECT_EQ(capturedLog, "");
}

TEST(VoxelPng, KeysParseAsDecimalAndTheLastWins) {
  std::string dir = testFolder();
  std::vector<PngText> texts = {{"VoxelGridDimX", "7"}, {"VoxelGridDimY", "2 voxels"},
                                {"VoxelGridDimZ", "2"}, {"VoxelGridDimX", "1x"}};
  writePng(dir + "keys.png", 2, 2, 6, 8, rgba({{R, G}, {B, 0}}), texts);
  Loaded l = load("keys.png");
  ASSERT_NE(l.grid, nullptr) << l.err;
  EXPECT_EQ(l.grid->w, 1);
  EXPECT_EQ(l.grid->h, 2);
  EXPECT_EQ(l.grid->d, 2);
  release(l.grid);
}

TEST(VoxelPng, PaletteImage) {
  std::string dir = testFolder();
  // X = 3, Y = 1, Z = 1; index 0 is empty whatever its colour; alpha from tRNS for entry 1
  writePng(dir + "pal.png", 3, 1, 3, 8, Rows{{0, 1, 2}}, dims(3, 1, 1),
           {10, 20, 30, 40, 50, 60, 70, 80, 90}, {0, 128});
  Loaded l = load("pal.png");
  ASSERT_NE(l.grid, nullptr) << l.err;
  EXPECT_EQ(voxel(l.grid, 0, 0, 0), 0);
  EXPECT_EQ(voxel(l.grid, 1, 0, 0), 1);
  EXPECT_EQ(voxel(l.grid, 2, 0, 0), 2);
  EXPECT_EQ(l.grid->palette[0], 0x000A141Eu);
  EXPECT_EQ(l.grid->palette[1], 0x8028323Cu);
  EXPECT_EQ(l.grid->palette[2], 0xFF46505Au);
  EXPECT_EQ(l.grid->palette[0] >> 24, 0u);
  release(l.grid);
}

#ifdef PNG_ROWS_WRAPPED
// The loader's png_get_rows goes through here (the link wraps it), so that a test can hand the
// loader rows that a reader without our PNG reader's index check would pass on.
std::function<void(png_bytepp)> rowsHook;
}  // namespace
extern "C" png_bytepp __real_png_get_rows(png_const_structp png, png_const_infop info);
extern "C" png_bytepp __wrap_png_get_rows(png_const_structp png, png_const_infop info) {
  png_bytepp rows = __real_png_get_rows(png, info);
  if (rows && rowsHook) rowsHook(rows);
  return rows;
}
namespace {
#endif

// Every voxel byte of a loaded grid has its palette entry: the cube drawing looks each one up.
TEST(VoxelPng, PaletteIndicesPastThePaletteDoNotLoad) {
  std::string dir = testFolder();
  // four palette entries, every index in use
  writePng(dir + "pal4.png", 4, 1, 3, 8, Rows{{0, 1, 2, 3}}, dims(4, 1, 1), std::vector<uint8_t>(12, 0x40));
  Loaded l = load("pal4.png");
  ASSERT_NE(l.grid, nullptr) << l.err;
  release(l.grid);
  // index 4 in the image data: our PNG reader refuses it already
  writePng(dir + "pal4over.png", 4, 1, 3, 8, Rows{{0, 1, 4, 3}}, dims(4, 1, 1), std::vector<uint8_t>(12, 0x40));
  l = load("pal4over.png");
  EXPECT_EQ(l.grid, nullptr);
  release(l.grid);
#ifdef PNG_ROWS_WRAPPED
  // a reader that passes such indices on (libpng does) meets the loader's own check
  rowsHook = [](png_bytepp rows) { rows[0][2] = 9; };
  l = load("pal4.png");
  rowsHook = nullptr;
  EXPECT_EQ(l.grid, nullptr);
  EXPECT_NE(l.err.find("voxel color index past the PNG palette"), std::string::npos) << l.err;
  release(l.grid);
#endif
}

TEST(VoxelGridTest, FromWorldBoxOfOneVoxel) {
  clearWorld();
  for (int i = 0; i < 256; i++) levelPalette[i] = 0xFF000000u | (uint32_t)i * 0x010101u;
  worldGrid[7][20][10] = 42;
  worldGrid[3][255][4095] = 9;
  VoxelGrid* g = VoxelGrid::fromWorldBox(10, 20, 7, 10, 20, 7);
  EXPECT_EQ(g->w, 1);
  EXPECT_EQ(g->h, 1);
  EXPECT_EQ(g->d, 1);
  EXPECT_EQ(g->voxels[0], 42);
  for (int i = 0; i < 256; i++) EXPECT_EQ(g->palette[i], levelPalette[i]);
  release(g);
  // x and y wrap around the world
  g = VoxelGrid::fromWorldBox(-1, -1, 3, 0, 0, 3);
  EXPECT_EQ(g->w, 2);
  EXPECT_EQ(g->voxels[0], 9);
  release(g);
  try {
    VoxelGrid::fromWorldBox(5, 5, 5, 4, 5, 5);
    FAIL();
  } catch (FatalError& e) {
    EXPECT_NE(std::string(e.what()).find("failed ASSERT(nx>0 && ny>0 && nz>0)"), std::string::npos);
  }
  memset(levelPalette, 0, sizeof levelPalette);
}

}  // namespace

namespace {

// The game's sprites as the build makes them, in the boxes their objects draw them in.
TEST(GameSprites, LoadAndFitTheirBoxes) {
  struct Sprite {
    const char* name;
    int w, h, d;
    int z0, z1, y1;  // slices and top row that may hold voxels
  } sprites[] = {
      {"hero_body.png", 16, 15, 14, 0, 13, 14}, {"hero_arm.png", 16, 12, 12, 0, 11, 11},
      {"hero_legs0.png", 16, 15, 14, 0, 13, 5}, {"hero_legs2.png", 16, 15, 14, 0, 13, 5},
      {"heart.png", 11, 10, 3, 0, 2, 9},        {"robot1.png", 16, 14, 16, 2, 13, 13},
      {"barrel.png", 12, 11, 12, 0, 11, 10},    {"boss1/bomb.png", 8, 8, 8, 0, 7, 7},
      {"up_point.png", 12, 12, 12, 0, 11, 11},  {"heart_bonus.png", 12, 12, 12, 0, 11, 11},
  };
  char saved[260];
  memcpy(saved, programFolder, sizeof saved);
  snprintf(programFolder, sizeof programFolder, "%s", SPRITE_DIR);
  for (const Sprite& s : sprites) {
    clearLog();
    VoxelGrid* g = loadVoxelPng(s.name, 0);
    ASSERT_NE(g, nullptr) << s.name;
    EXPECT_EQ(capturedLog, std::string("voxel PNG from '") + s.name + "' ok\n");
    EXPECT_EQ(g->w, s.w) << s.name;
    EXPECT_EQ(g->h, s.h) << s.name;
    EXPECT_EQ(g->d, s.d) << s.name;
    int solid = 0;
    for (int z = 0; z < g->d; z++)
      for (int y = 0; y < g->h; y++)
        for (int x = 0; x < g->w; x++) {
          if (!voxel(g, x, y, z)) continue;
          solid++;
          EXPECT_TRUE(z >= s.z0 && z <= s.z1 && y <= s.y1) << s.name << " " << x << " " << y << " " << z;
          EXPECT_EQ(g->palette[voxel(g, x, y, z)] >> 24, 0xFFu) << s.name;
        }
    EXPECT_GT(solid, 20) << s.name;
    release(g);
  }
  memcpy(programFolder, saved, sizeof saved);
}

}  // namespace

namespace {

TEST(VoxelGridTest, DrawQueuesTheGridWithItsSteps) {
  VoxelGrid g;
  g.setSize(3, 4, 5, 2);
  renderCalls.clear();
  g.draw(-8, 0, -7, 1);
  ASSERT_EQ(renderCalls, std::vector<std::string>{"drawVoxels"});
  const DrawVoxelsCall& c = lastDrawVoxels;
  EXPECT_EQ(c.data, g.voxels);
  EXPECT_EQ(c.palette, g.palette);
  EXPECT_EQ(c.sx, 1);
  EXPECT_EQ(c.sy, 3);
  EXPECT_EQ(c.sz, 12);
  EXPECT_EQ(c.w, 3);
  EXPECT_EQ(c.h, 4);
  EXPECT_EQ(c.d, 5);
  EXPECT_EQ(c.x, -8);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.z, -7);
  EXPECT_EQ(c.flags, 1);
  g.freeData();
  EXPECT_EQ(g.voxels, nullptr);
  EXPECT_EQ(g.palette, nullptr);
  EXPECT_EQ(g.w, 3);
}

}  // namespace
