// Room templates, the named tiles and their weighted choice lists.
#pragma once

struct LevelTile;
struct LevelTemplate;

enum { LEVEL_TEMPLATE_COUNT = 40, LEVEL_TEMPLATE_ROOT = 39 };
extern LevelTemplate levelTemplates[LEVEL_TEMPLATE_COUNT];

// Template lists the generator draws from.
extern LevelTemplate* const startTemplates[1];
extern LevelTemplate* const closingTemplatesFirst[1];
extern LevelTemplate* const closingTemplatesLater[1];
enum { endTemplateCount = 2, extraColumnCount = 5, fillerTemplateCount = 27 };
extern LevelTemplate* const endTemplatesFirst[endTemplateCount];
extern LevelTemplate* const endTemplatesLater[endTemplateCount];
extern LevelTemplate* const bossRoomTemplates[1];
extern LevelTemplate* const extraTemplates8[extraColumnCount];
extern LevelTemplate* const extraTemplates16[extraColumnCount];
extern LevelTemplate* const extraTemplates24[extraColumnCount];
extern LevelTemplate* const fillerTemplates[fillerTemplateCount];

// The 13 choice lists, back to back in one array; an entry repeated k times has weight k.
enum { LEVEL_CHOICE_ENTRIES = 160 };
extern LevelTile* levelChoices[LEVEL_CHOICE_ENTRIES];
extern LevelTile** wallChoice;      // W
extern LevelTile** exitChoice;      // E
extern LevelTile** stairLChoice;    // l
extern LevelTile** machWallChoice;  // M
extern LevelTile** backChoice;      // b
extern LevelTile** sbackChoice;     // s
extern LevelTile** back2Choice;     // 2
extern LevelTile** machChoice;      // m
extern LevelTile** hfloorChoice;    // H
extern LevelTile** backRareChoice;  // R
extern LevelTile** stairRChoice;    // r
extern LevelTile** floorChoice;     // F
extern LevelTile** platChoice;      // P
enum {
  wallChoiceCount = 4,
  exitChoiceCount = 1,
  stairLChoiceCount = 1,
  machWallChoiceCount = 47,
  backChoiceCount = 7,
  sbackChoiceCount = 8,
  back2ChoiceCount = 1,
  machChoiceCount = 7,
  hfloorChoiceCount = 2,
  backRareChoiceCount = 73,
  stairRChoiceCount = 1,
  floorChoiceCount = 3,
  platChoiceCount = 5,
};

// Names of the 42 tiles the templates use, in binding order.
enum { LEVEL_TILE_NAMES = 42 };
extern const char* const levelTileNames[LEVEL_TILE_NAMES];

// Looks up the 42 tiles (fatal when one is missing), lowers the two stairs by 2 world
// voxels and fills the choice lists. Called once after loadLevelTiles.
void bindLevelTiles();

// Map of a generated template: its rows of cells, top row first; every row is 8 x width
// symbols. For tests and tools that read the designs.
const char* levelTemplateMap(int index);
