// The tile and palette files: formats, edge cases and fatal messages.
#include <gtest/gtest.h>

#include <cstring>

#include "game/levelData.h"
#include "gen/levelTemplates.h"
#include "support.h"

namespace {

using ::testing::ExitedWithCode;

std::vector<TestTile> twoTiles() {
  return {{"first", 2, 1, 1, 3, -4, 10, {7, 8}}, {"second", 1, 1, 2, 0, 0, 5, {1, 2}}};
}

TEST(LevelFiles, TilesLoadWithAddressesIntoTheBlock) {
  writeFile("t_ok.bin", tileFile(2, tileBlock(twoTiles())));
  loadLevelTiles("t_ok.bin");
  ASSERT_EQ(2, levelTileCount);
  LevelTile* t = findLevelTile("first");
  EXPECT_EQ((LevelTile*)levelTiles, t);
  EXPECT_EQ(2, t->w);
  EXPECT_EQ(3, t->x);
  EXPECT_EQ(-4, t->y);
  EXPECT_EQ(10, t->z);
  EXPECT_EQ(7, t->data[0]);
  EXPECT_EQ(8, t->data[1]);
  LevelTile* s = findLevelTile("second");
  EXPECT_STREQ("second", s->name);
  EXPECT_EQ(2, s->data[1]);
  uint8_t* d = s->data;
  EXPECT_TRUE(d >= levelTiles && d < levelTiles + tileBlock(twoTiles()).size());
  freeLevelTiles();
  EXPECT_EQ(nullptr, levelTiles);
  EXPECT_EQ(0, levelTileCount);
  freeLevelTiles();
}

TEST(LevelFiles, LoadLogsCountAndCallersName) {
  writeFile("t_log.bin", tileFile(2, tileBlock(twoTiles())));
  capturedLog.clear();
  captureLog = true;
  loadLevelTiles("t_log.bin");
  captureLog = false;
  EXPECT_EQ("loaded 2 level tiles from t_log.bin\n", capturedLog);
  freeLevelTiles();
}

TEST(LevelFiles, TwoTilesOfOneNameFindTheFirst) {
  std::vector<TestTile> tiles = twoTiles();
  tiles[1].name = "first";
  writeFile("t_dup.bin", tileFile(2, tileBlock(tiles)));
  loadLevelTiles("t_dup.bin");
  EXPECT_EQ((LevelTile*)levelTiles, findLevelTile("first"));
  freeLevelTiles();
}

TEST(LevelFiles, ZeroTilesLoadAndEveryLookupFails) {
  writeFile("t_zero.bin", tileFile(0, {}));
  capturedLog.clear();
  captureLog = true;
  loadLevelTiles("t_zero.bin");
  captureLog = false;
  EXPECT_EQ("loaded 0 level tiles from t_zero.bin\n", capturedLog);
  EXPECT_EXIT(findLevelTile("back0"), ExitedWithCode(100), "can't find level tile 'back0'");
  freeLevelTiles();
}

TEST(LevelFiles, PaletteOf256LoadsAndShortOnesKeepTheRest) {
  std::vector<uint32_t> colours(256);
  for (int i = 0; i < 256; i++) colours[i] = 0xFF000000u | (uint32_t)i * 0x010203u;
  writeFile("p256.pal", paletteFile(colours));
  uint32_t palette[256] = {};
  EXPECT_EQ(256, loadLevelPalette("p256.pal", palette, 256));
  EXPECT_EQ(0, memcmp(palette, colours.data(), sizeof palette));

  writeFile("p3.pal", paletteFile({0xFF112233u, 0xFF445566u, 0xFF778899u}));
  uint32_t small[256];
  memset(small, 0xAB, sizeof small);
  EXPECT_EQ(3, loadLevelPalette("p3.pal", small, 256));
  EXPECT_EQ(0xFF445566u, small[1]);
  EXPECT_EQ(0xABABABABu, small[3]);
  EXPECT_EQ(0xABABABABu, small[255]);
}

// Fatal cases: the file content and the message that must reach standard error.
struct BadFile {
  const char* label;
  std::vector<uint8_t> bytes;
  const char* message;
};

std::vector<BadFile> badTileFiles() {
  std::vector<uint8_t> block = tileBlock(twoTiles());
  std::vector<uint8_t> good = tileFile(2, block);
  std::vector<BadFile> cases = {
      {"one byte short", tileFile(2, block, (long)block.size() - 1), "error unpacking data"},
      {"one byte long", tileFile(2, block, (long)block.size() + 1), "error unpacking data"},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 10),
       "error reading file"},
      {"cut in the data", std::vector<uint8_t>(good.begin(), good.end() - 3), "error reading file"},
      {"wrong tag", good, "invalid version tag"},
  };
  cases[4].bytes[0] ^= 1;

  // records, voxels and names that leave the block
  std::vector<uint8_t> b = block;
  cases.push_back({"records past the block", tileFile(200, b), "error unpacking data"});
  b = block;
  b[12] = 0xF0;  // first record's voxel offset
  cases.push_back({"voxels past the block", tileFile(2, b), "error unpacking data"});
  b = block;
  b[0] = 0xFF;  // first record's width: 255 x 1 x 1 bytes from its offset
  cases.push_back({"voxel block too long", tileFile(2, b), "error unpacking data"});
  b = block;
  b[16 + 20] = (uint8_t)(b.size() - 1);  // second record's name: the last byte, not 0
  b.back() = 'x';
  cases.push_back({"name without its end", tileFile(2, b), "error unpacking data"});
  return cases;
}

TEST(LevelFilesDeath, BrokenTileFilesAreFatal) {
  for (const BadFile& c : badTileFiles()) {
    writeFile("t_bad.bin", c.bytes);
    std::string expected = std::string("error reading t_bad.bin : ") + c.message;
    EXPECT_EXIT(loadLevelTiles("t_bad.bin"), ExitedWithCode(100), expected) << c.label;
  }
}

TEST(LevelFilesDeath, BrokenPaletteFilesAreFatal) {
  std::vector<uint32_t> colours(257, 0xFF808080u);
  std::vector<uint8_t> good = paletteFile({1, 2, 3});
  std::vector<BadFile> cases = {
      {"257 colours", paletteFile(colours), "too many colors"},
      {"fewer bytes than colours", paletteFile({1, 2, 3}, 4), "error unpacking data"},
      {"more bytes than colours", paletteFile({1, 2, 3}, 2), "error unpacking data"},
      {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 6),
       "error reading file"},
      {"tile file tag", tileFile(0, {}), "invalid version tag"},
  };
  for (const BadFile& c : cases) {
    writeFile("p_bad.pal", c.bytes);
    uint32_t palette[256];
    std::string expected = std::string("error reading p_bad.pal : ") + c.message;
    EXPECT_EXIT(loadLevelPalette("p_bad.pal", palette, 256), ExitedWithCode(100), expected)
        << c.label;
  }
}

TEST(LevelFilesDeath, MissingFilesAndTilesAreFatal) {
  uint32_t palette[256];
  EXPECT_EXIT(loadLevelPalette("missing.pal", palette, 256), ExitedWithCode(100),
              "can't open missing.pal");
  EXPECT_EXIT(loadLevelTiles("missing.bin"), ExitedWithCode(100), "can't open missing.bin");
  EXPECT_EXIT(findLevelTile("back0"), ExitedWithCode(100), "level tiles are not loaded!");

  std::vector<TestTile> tiles = namedTestTiles();
  tiles.erase(tiles.begin() + 20);  // mach2
  writeFile("t_41.bin", tileFile((int)tiles.size(), tileBlock(tiles)));
  loadLevelTiles("t_41.bin");
  EXPECT_EXIT(bindLevelTiles(), ExitedWithCode(100), "can't find level tile 'mach2'");
  EXPECT_EXIT(findLevelTile("Back0"), ExitedWithCode(100), "can't find level tile 'Back0'");
  freeLevelTiles();
}

}  // namespace
