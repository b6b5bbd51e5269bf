// Room templates and tile choices.
//
// Each template is a map of tile cells, top row first, and a list of steps run in order
// on the cells of one map symbol each:
//   L on S       stamp a random tile of choice list L (a letter below) on every S cell
//   W|b on S     one draw: walls (W) on every S cell with probability 1/2, else backs (b)
//   e on S       one walking enemy on a random S cell; e20 puts 20 (so one on every cell)
//   x on S       one barrel;  B on S  the boss;  u|h on S  one draw: an upgrade point
//                with probability 1/4, else a heart
//   hero on S    the hero's start;  X on S  the exit place of a boss room
// Symbols name cells only; '.' cells are left untouched.
#include "gen/levelTemplates.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "game/levelData.h"
#include "gen/levelGenRuntime.h"
#include "kiln/log.h"
#include "kiln/random.h"

// Object type codes of the level-object factory.
enum {
  OBJ_ENEMY = 7,
  OBJ_BARREL = 10,
  OBJ_HEART = 13,
  OBJ_UP_POINT = 14,
  OBJ_BOSS1 = 22,
};

namespace {

struct TemplateDef {
  int width, height;  // in rooms
  const char* map;    // 5 x height rows of 8 x width symbols, top row first
  const char* steps;  // "; "-separated
};

constexpr TemplateDef templateDefs[LEVEL_TEMPLATE_ROOT] = {
    // 0
    {1, 1,
     "RRRRRRRR"
     "RRRRRRRR"
     "RRRRRRRR"
     "RReRReRR"
     "########",
     "R on R; e on e; b on e; W on #; F on #"},
    // 1
    {1, 1,
     "RRRRRRRR"
     "RRReeRRR"
     "RRr##lRR"
     "RrMMMMlR"
     "#MMMMMM#",
     "R on R; e on e; b on e; b on r; r on r; W on #; F on #; b on l; l on l; M on M"},
    // 2
    {1, 1,
     "RRRxxRRR"
     "RRx##xRR"
     "R#R??R#R"
     "RRe??eRR"
     "########",
     "R on R; x on x; b on x; W on #; F on #; W|b on ?; e on e; b on e"},
    // 3
    {1, 1,
     "RRRmmmRR"
     "RRRR?RRR"
     "RRrR?RlR"
     "RrMeeeMl"
     "#MM###MM",
     "R on R; m on m; W|b on ?; b on r; r on r; b on l; l on l; M on M; e on e; b on e; W on #; F on #"},
    // 4
    {1, 1,
     "RRxRmRxR"
     "RR#R?R#R"
     "RRRR?RRR"
     "RRexmxeR"
     "########",
     "R on R; x on x; b on x; m on m; W on #; F on #; W|b on ?; e on e; b on e"},
    // 5
    {1, 1,
     "R??RRMMR"
     "RReRRMMR"
     "R##RRMMR"
     "xMMxReRR"
     "#MM#####",
     "R on R; W|b on ?; M on M; e on e; b on e; W on #; F on #; x on x; b on x"},
    // 6
    {1, 1,
     "MRRRxRMR"
     "MRxR#RRR"
     "RR#RMRxR"
     "xeMeMe#e"
     "##M#M#M#",
     "M on M; R on R; x on x; b on x; W on #; F on #; e on e; b on e"},
    // 7
    {1, 1,
     "MMMMMMMM"
     "RRRMMRRR"
     "R#eeee#R"
     "#M####M#"
     "MMMMMMMM",
     "M on M; R on R; W on #; F on #; e on e; b on e"},
    // 8
    {1, 1,
     "RMMMMMMR"
     "RxeeeexR"
     "R######R"
     "RxeeeexR"
     "########",
     "R on R; M on M; x on x; b on x; e on e; b on e; W on #; F on #"},
    // 9
    {1, 1,
     "RMMRRRMM"
     "RMMRRxMM"
     "RRRRRmmm"
     "RRexemmm"
     "########",
     "R on R; M on M; x on x; b on x; m on m; e on e; b on e; W on #; F on #"},
    // 10
    {1, 1,
     "RRRRRmmm"
     "RRRRRRmm"
     "RRRRRRRm"
     "RexeRRxx"
     "########",
     "R on R; m on m; e on e; b on e; x on x; b on x; W on #; F on #"},
    // 11
    {1, 1,
     "RRRRRRRR"
     "RRRReRRR"
     "RRRmmmRR"
     "Rxemmmxx"
     "########",
     "R on R; e on e; b on e; m on m; x on x; b on x; W on #; F on #"},
    // 12
    {1, 1,
     "MMMRRRRR"
     "MmmmRRRR"
     "MmmmRRRR"
     "MMMxegxR"
     "MMM#####",
     "M on M; R on R; m on m; x on x; b on x; e on e; b on e; u|h on g; b on g; W on #; F on #"},
    // 13
    {1, 1,
     "MmmmRRRR"
     "MmmRRRRR"
     "MmRRRRRR"
     "MxxgegxR"
     "M#######",
     "M on M; m on m; R on R; x on x; b on x; u|h on g; b on g; e on e; b on e; W on #; F on #"},
    // 14
    {1, 1,
     "RRRRRRRR"
     "RRRRPRRR"
     "RRRRRRRR"
     "RRRmRmRR"
     "#=#M#M#=",
     "R on R; b on P; P on P; m on m; W on #; F on #; W on =; H on =; M on M"},
    // 15
    {1, 1,
     "RRRRRRRR"
     "RRRRPReR"
     "RRRRRRmm"
     "ReRReRmm"
     "#=###=MM",
     "R on R; b on P; P on P; e on e; b on e; m on m; W on #; F on #; W on =; H on =; M on M"},
    // 16
    {1, 1,
     "R?RRRRRM"
     "R?PRRr=M"
     "RRRRrMMM"
     "RRRrmmMM"
     "#=#MmmMM",
     "R on R; W|b on ?; M on M; b on P; P on P; b on r; r on r; W on =; H on =; m on m; W on #; F on #"},
    // 17
    {1, 1,
     "MRRRRRRR"
     "MReRPRRR"
     "MmmRRRRR"
     "MmmReReR"
     "MMM=###=",
     "M on M; R on R; e on e; b on e; b on P; P on P; m on m; W on =; H on =; W on #; F on #"},
    // 18
    {1, 1,
     "MMRRRRR?"
     "MM=lRRP?"
     "MMMMlRRR"
     "MMMmmlRR"
     "MMMmm##=",
     "M on M; R on R; W|b on ?; W on =; H on =; b on l; l on l; b on P; P on P; m on m; W on #; F on #"},
    // 19
    {1, 1,
     "MRRRRRRR"
     "MReRPReR"
     "MmmRRRmm"
     "MmmRgRmm"
     "MMM#=#MM",
     "M on M; R on R; e on e; b on e; b on P; P on P; m on m; u|h on g; b on g; W on #; F on #; W on =; H on ="},
    // 20
    {1, 1,
     "MRRRRRRR"
     "MRRRgRRR"
     "MRRPPPRR"
     "MRRRRRRR"
     "M=RRRRR=",
     "M on M; R on R; u|h on g; b on g; b on P; P on P; W on =; H on ="},
    // 21
    {1, 1,
     "RRRRRRRR"
     "RRRRRRRR"
     "RRRRRRRR"
     "RRRRRRRR"
     "#=RRRRR=",
     "R on R; W on #; F on #; W on =; H on ="},
    // 22
    {1, 1,
     "RRRRRRRR"
     "RRRRRRRR"
     "RRRRRRRR"
     "RRRRRRRR"
     "#=RRRRR=",
     "R on R; W on #; F on #; W on =; H on ="},
    // 23
    {1, 1,
     "MRRRRRRR"
     "MRRRRRRR"
     "MRRRRRRR"
     "MRRRRRRR"
     "M=RRRRR=",
     "M on M; R on R; W on =; H on ="},
    // 24
    {1, 1,
     "MRRRPRRR"
     "MRRRRRRR"
     "MRRPPPRR"
     "MRRRRRRR"
     "M=RRRRR=",
     "M on M; R on R; b on P; P on P; W on =; H on ="},
    // 25
    {1, 1,
     "MRRRPRRR"
     "MRRRRRRR"
     "MRRPPPRR"
     "MRRRRRRR"
     "M=RRRRR=",
     "M on M; R on R; b on P; P on P; W on =; H on ="},
    // 26
    {1, 1,
     "RRRRPRRR"
     "RRRRRRRR"
     "RRRPPPRR"
     "RRRRRRRR"
     "#=RRRRR=",
     "R on R; b on P; P on P; W on #; F on #; W on =; H on ="},
    // 27
    {1, 1,
     "RRRRPRRR"
     "RRRRRRRR"
     "RRRPPPRR"
     "RRRRRRRR"
     "#=RRRRR=",
     "R on R; b on P; P on P; W on #; F on #; W on =; H on ="},
    // 28
    {1, 1,
     "MRRRRRMR"
     "MRRRRRMR"
     "MRRRRRMR"
     "MRRoRRRR"
     "M#######",
     "M on M; R on R; hero on o; 2 on o; W on #; F on #"},
    // 29
    {1, 1,
     "RRRRRRRR"
     "RRRRRRRR"
     "RRRRRRRR"
     "RRRrElRR"
     "###MMM##",
     "R on R; b on r; r on r; E on E; b on l; l on l; W on #; F on #; M on M"},
    // 30
    {1, 2,
     "MRRRRRRR"
     "MRRRRRRR"
     "MRRRRRRR"
     "MRRRRRRR"
     "MRRRRRRR"
     "MRRRRRRR"
     "MRRRRRRR"
     "RRRRRRRR"
     "RRRrElRR"
     "###MMM##",
     "M on M; R on R; b on r; r on r; E on E; b on l; l on l; W on #; F on #"},
    // 31
    {1, 3,
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M......."
     "M.......",
     "M on M"},
    // 32
    {1, 3,
     "bssssssm"
     "bssssssm"
     "bssssssm"
     "bssssssm"
     "#kkssskm"
     "Mmsspsss"
     "Mmssssss"
     "Mmspspss"
     "Mmssssss"
     "Mmkssskk"
     "bssssssm"
     "bssspssm"
     "bssssssm"
     "bssmmmsm"
     "#kkmmmkm",
     "b on b; s on s; m on m; W on #; F on #; m on k; H on k; M on M; s on p; P on p"},
    // 33
    {1, 3,
     "Mmssssss"
     "Mmssssss"
     "Mmssssss"
     "Mmssssss"
     "Mmkssskk"
     "bssspssm"
     "bssssssm"
     "bsspspsm"
     "bssssssm"
     "#kkssskm"
     "Mmssssss"
     "Mmsspsss"
     "Mmssssss"
     "Mmsmmmss"
     "Mmkmmmkk",
     "M on M; m on m; s on s; m on k; H on k; b on b; s on p; P on p; W on #; F on #"},
    // 34
    {1, 3,
     "Mmssssss"
     "Mmsmmmss"
     "MmfsGmss"
     "Mmmsmmms"
     "MmsssfGk"
     "Mmsmmmmm"
     "Mmfssssm"
     "Mmmmmmsm"
     "Mmsssssm"
     "Mmsmmmmm"
     "bmsssssm"
     "bmmfsmsm"
     "bmmmmssm"
     "bsssssmm"
     "#mmmmmmm",
     "M on M; m on m; s on s; e on f; s on f; u|h on G; s on G; m on k; H on k; b on b; W on #; F on #"},
    // 35
    {3, 3,
     "Mmssssssssssssssssmsmmsm"
     "Mmssmssnssmssnssmssssssm"
     "Mmpsppppppppppppppmssssm"
     "Mmssnsssssssssssssmsppsm"
     "Mmmmmmmmssnsssmsssmssssm"
     "MmsMMMsmmmmmmmmssmmmssmm"
     "MmsMGMsmssssssssmmssssss"
     "MmsMMMssssssssmmmmssppss"
     "Mmssyssmssnsssmsmmssssss"
     "Mmsmmmsmmmmmmmmssmmssssm"
     "bmmmmmmmssssssssssmmssmm"
     "bsmmsmmssmssnssmssmssssm"
     "bsssssssmmmmmmmmmsssppsm"
     "bssmmmsssssnsssnssmssnsm"
     "#mmmmmmmmmmmmmmmmmmmmmmm",
     "M on M; m on m; s on s; e20 on n; s on n; s on p; P on p; u|h on G; s on G; x on y; s on y; b on b; W on #; F on #"},
    // 36
    {3, 3,
     "Mmsssssssssssssssssssssm"
     "Mmssmsssssssssmpppmssssm"
     "Mmssmsnsssssnsmsssmssssm"
     "Mmspmpppppppppmsmsmsppsm"
     "Mmsssssssssssnssssmssssm"
     "Mmppmpppppmpppppsmmmssmm"
     "Mmsssssssssssssssmssssss"
     "MmsmnssGssnmssssmmssppss"
     "Mmmmpppppppmmmmmmmssssss"
     "Mmmmsssnsssmmmsssmmssssm"
     "bmmmssmmmssmmmssssmmssmm"
     "bsssssmmmsssssssssmssssm"
     "bsssmmmmmmmsspppssssppsm"
     "bsnsmmsssmmsssssssmssnsm"
     "#mmmmmsssmmmmsssmmmmmmmm",
     "M on M; m on m; s on s; s on p; P on p; e20 on n; s on n; u|h on G; s on G; b on b; W on #; F on #"},
    // 37
    {3, 3,
     "MRRRRRmRRRRRRRRRRRmRRRRR"
     "MRRRRRmRRRRRRRRRRRmRRRRR"
     "MRRRRRmRRRRmmmRRRRmRRRRR"
     "MRRRRRmmRRmmmmmRRmmRRRRR"
     "MRRRRmmmmmmmmmmmmmmmRRRR"
     "MRRRmmmmRRRmmmRRRmmmmRRR"
     "MRRmmmRRRRRRRRRRRRRmmmRR"
     "MmmmmRRRRRRRRRRRRRRRmmmm"
     "MmmmRRRRRRRRRRRRRRRRRmmm"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "RRRRRRRRRRRRRRRRRRRRRRRR"
     "RRRRRRRRRRRRRRRRRRRRRRRR"
     "RRRmRRRRRRRRRRRRRRRRRRRR"
     "RRmmmRRRRRRRRRRRRRRBRmXm"
     "##mmm================mmm",
     "M on M; R on R; m on m; B on B; b on B; b on X; X on X; W on #; F on #; W on =; H on ="},
    // 38
    {3, 3,
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRRRRRRRRRRRRRRRRRRR"
     "MRRRRRR#RRRRRRRRRRRRRRRR"
     "MoRRRRRMRRRRRRRBRRRRRmXm"
     "M======m================",
     "M on M; R on R; W on #; F on #; hero on o; 2 on o; B on B; b on B; m on m; b on X; X on X; W on =; H on ="},
};

const uint8_t m3[] = {3}, m1[] = {1}, m2[] = {2}, m7[] = {7}, m5[] = {5}, m6[] = {6}, m4[] = {4},
              m8[] = {8}, mB[] = {0xB}, m9[] = {9}, mA[] = {0xA}, mC[] = {0xC}, mE[] = {0xE},
              mD[] = {0xD}, mF[] = {0xF};
const uint8_t m30[] = {0, 1};
const uint8_t m31[] = {0, 0, 0};
const uint8_t m32[] = {9, 0xE, 5};
const uint8_t m33[] = {0xA, 0xD, 6};
const uint8_t m34[] = {0xA, 0xC, 5};
const uint8_t m35[] = {0xA, 3, 9, 6, 1, 0xE, 3, 3, 5};
const uint8_t m37[] = {0, 0, 0, 0, 0, 0, 3, 3, 1};
const uint8_t m38[] = {0, 0, 0, 0, 0, 0, 2, 3, 3};

// exit masks by template index
const uint8_t* const templateMasks[LEVEL_TEMPLATE_COUNT] = {
    m3,  m3,  m3,  m3,  m3,  m3,  m3,  m3,  m3,  m1,  m1,  m1,  m2,  m2,
    m7,  m5,  m5,  m6,  m6,  m4,  m8,  mB,  m9,  mA,  mC,  mE,  mD,  mF,
    m2,  m1,  m30, m31, m32, m33, m34, m35, m35, m37, m38, nullptr,
};

enum StepKind { STEP_TILES, STEP_WALL_OR_BACK, STEP_OBJECTS, STEP_BONUS, STEP_HERO, STEP_EXIT };

struct Step {
  StepKind kind;
  char list;  // choice-list letter of STEP_TILES
  int type, number;  // STEP_OBJECTS
  const uint8_t* cells;
  int numCells;
};

enum { MAX_STEPS = 16, MAX_CELL_BYTES = 2 * 5000 };
Step templateSteps[LEVEL_TEMPLATE_ROOT][MAX_STEPS];
int templateStepCount[LEVEL_TEMPLATE_ROOT];
uint8_t cellBytes[MAX_CELL_BYTES];
int cellBytesUsed;

}  // namespace

// ---- choice lists ----

LevelTile* levelChoices[LEVEL_CHOICE_ENTRIES];
LevelTile** wallChoice = levelChoices;
LevelTile** exitChoice = wallChoice + wallChoiceCount;
LevelTile** stairLChoice = exitChoice + exitChoiceCount;
LevelTile** machWallChoice = stairLChoice + stairLChoiceCount;
LevelTile** backChoice = machWallChoice + machWallChoiceCount;
LevelTile** sbackChoice = backChoice + backChoiceCount;
LevelTile** back2Choice = sbackChoice + sbackChoiceCount;
LevelTile** machChoice = back2Choice + back2ChoiceCount;
LevelTile** hfloorChoice = machChoice + machChoiceCount;
LevelTile** backRareChoice = hfloorChoice + hfloorChoiceCount;
LevelTile** stairRChoice = backRareChoice + backRareChoiceCount;
LevelTile** floorChoice = stairRChoice + stairRChoiceCount;
LevelTile** platChoice = floorChoice + floorChoiceCount;
static_assert(wallChoiceCount + exitChoiceCount + stairLChoiceCount + machWallChoiceCount +
                      backChoiceCount + sbackChoiceCount + back2ChoiceCount + machChoiceCount +
                      hfloorChoiceCount + backRareChoiceCount + stairRChoiceCount +
                      floorChoiceCount + platChoiceCount ==
                  LEVEL_CHOICE_ENTRIES,
              "the choice lists fill the array");

const char* const levelTileNames[LEVEL_TILE_NAMES] = {
    "back0",  "back1",  "back2",  "back3",   "back4",  "backC1", "backC2", "backS1", "backS2",
    "backS3", "wall0",  "wall1",  "wall2",   "wall3",  "floor1", "floor2", "floor3", "stairR",
    "stairL", "mach1",  "mach2",  "mach3",   "mach4",  "mach5",  "mach6",  "mach7",  "plat0",
    "plat1",  "plat2",  "plat3",  "plat4",   "hfloor1", "hfloor2", "exit", "sback0", "sback1",
    "sback2", "sback3", "sback4", "sback5", "sback6", "sbackC1",
};

// Appends the bound tile of that name times times.
static void fillChoice(LevelTile* const* tiles, int* at, const char* name, int times) {
  int i = 0;
  while (strcmp(levelTileNames[i], name) != 0) i++;
  for (int k = 0; k < times; k++) levelChoices[(*at)++] = tiles[i];
}

static void prepareTemplateSteps();

void bindLevelTiles() {
  LevelTile* tiles[LEVEL_TILE_NAMES];
  for (int i = 0; i < LEVEL_TILE_NAMES; i++) tiles[i] = findLevelTile(levelTileNames[i]);
  for (LevelTile* t : tiles)
    if (strcmp(t->name, "stairL") == 0 || strcmp(t->name, "stairR") == 0) t->y -= 2;

  int n = 0;
  for (const char* name : {"wall0", "wall1", "wall2", "wall3", "exit", "stairL"})
    fillChoice(tiles, &n, name, 1);
  for (const char* name : {"mach1", "mach2", "mach3", "mach4", "mach5", "mach6", "mach7"})
    fillChoice(tiles, &n, name, 1);
  for (const char* name : {"wall0", "wall1", "wall2", "wall3"}) fillChoice(tiles, &n, name, 10);
  for (const char* name : {"back0", "back1", "back2", "back3", "back4", "backC1", "backC2"})
    fillChoice(tiles, &n, name, 1);
  for (const char* name :
       {"sback0", "sback1", "sback2", "sback3", "sback4", "sback5", "sback6", "sbackC1"})
    fillChoice(tiles, &n, name, 1);
  fillChoice(tiles, &n, "back2", 1);
  for (const char* name : {"mach1", "mach2", "mach3", "mach4", "mach5", "mach6", "mach7"})
    fillChoice(tiles, &n, name, 1);
  for (const char* name : {"hfloor1", "hfloor2"}) fillChoice(tiles, &n, name, 1);
  for (const char* name : {"back0", "back1", "back2", "back3", "back4", "backC1", "backC2"})
    fillChoice(tiles, &n, name, 10);
  for (const char* name : {"backS1", "backS2", "backS3"}) fillChoice(tiles, &n, name, 1);
  fillChoice(tiles, &n, "stairR", 1);
  for (const char* name : {"floor1", "floor2", "floor3"}) fillChoice(tiles, &n, name, 1);
  for (const char* name : {"plat0", "plat1", "plat2", "plat3", "plat4"})
    fillChoice(tiles, &n, name, 1);
  ASSERT(n == LEVEL_CHOICE_ENTRIES);

  prepareTemplateSteps();
}

// ---- template steps ----

static LevelTile** choiceList(char letter, int* count) {
  switch (letter) {
    case 'W': *count = wallChoiceCount; return wallChoice;
    case 'E': *count = exitChoiceCount; return exitChoice;
    case 'l': *count = stairLChoiceCount; return stairLChoice;
    case 'M': *count = machWallChoiceCount; return machWallChoice;
    case 'b': *count = backChoiceCount; return backChoice;
    case 's': *count = sbackChoiceCount; return sbackChoice;
    case '2': *count = back2ChoiceCount; return back2Choice;
    case 'm': *count = machChoiceCount; return machChoice;
    case 'H': *count = hfloorChoiceCount; return hfloorChoice;
    case 'R': *count = backRareChoiceCount; return backRareChoice;
    case 'r': *count = stairRChoiceCount; return stairRChoice;
    case 'F': *count = floorChoiceCount; return floorChoice;
    case 'P': *count = platChoiceCount; return platChoice;
  }
  *count = 0;
  return nullptr;
}

// Collects the cells of one symbol in map order as (x, y) byte pairs, y = 0 the lowest.
static const uint8_t* collectCells(const TemplateDef& def, char symbol, int* num) {
  int columns = 8 * def.width, rows = 5 * def.height;
  uint8_t* start = cellBytes + cellBytesUsed;
  int n = 0;
  for (int row = 0; row < rows; row++) {
    for (int x = 0; x < columns; x++) {
      if (def.map[row * columns + x] != symbol) continue;
      ASSERT(cellBytesUsed + 2 <= MAX_CELL_BYTES);
      cellBytes[cellBytesUsed++] = (uint8_t)x;
      cellBytes[cellBytesUsed++] = (uint8_t)(rows - 1 - row);
      n++;
    }
  }
  *num = n;
  return start;
}

static Step parseStep(const TemplateDef& def, const char* text, int length) {
  // "<action> on <symbol>"
  ASSERT(length >= 6 && strncmp(text + length - 5, " on ", 4) == 0);
  char symbol = text[length - 1];
  int actionLength = length - 5;
  Step s = {};
  s.cells = collectCells(def, symbol, &s.numCells);
  auto is = [&](const char* word) {
    return (int)strlen(word) == actionLength && strncmp(text, word, actionLength) == 0;
  };
  if (is("W|b")) {
    s.kind = STEP_WALL_OR_BACK;
  } else if (is("u|h")) {
    s.kind = STEP_BONUS;
  } else if (is("e")) {
    s.kind = STEP_OBJECTS, s.type = OBJ_ENEMY, s.number = 1;
  } else if (is("e20")) {
    s.kind = STEP_OBJECTS, s.type = OBJ_ENEMY, s.number = 20;
  } else if (is("x")) {
    s.kind = STEP_OBJECTS, s.type = OBJ_BARREL, s.number = 1;
  } else if (is("B")) {
    s.kind = STEP_OBJECTS, s.type = OBJ_BOSS1, s.number = 1;
  } else if (is("hero")) {
    s.kind = STEP_HERO;
  } else if (is("X")) {
    s.kind = STEP_EXIT;
  } else {
    int count;
    ASSERT(actionLength == 1 && choiceList(text[0], &count));
    s.kind = STEP_TILES;
    s.list = text[0];
  }
  return s;
}

static void prepareTemplateSteps() {
  cellBytesUsed = 0;
  for (int t = 0; t < LEVEL_TEMPLATE_ROOT; t++) {
    const TemplateDef& def = templateDefs[t];
    ASSERT((int)strlen(def.map) == 40 * def.width * def.height);
    int n = 0;
    for (const char* p = def.steps; *p;) {
      const char* end = strchr(p, ';');
      int length = end ? (int)(end - p) : (int)strlen(p);
      ASSERT(n < MAX_STEPS);
      templateSteps[t][n++] = parseStep(def, p, length);
      p += length;
      while (*p == ';' || *p == ' ') p++;
    }
    templateStepCount[t] = n;
  }
}

static void stampList(char letter, LevelGenCoordList& cells) {
  int count;
  LevelTile** list = choiceList(letter, &count);
  stampRandomTiles(list, count, cells);
}

static void runTemplate(int index, int cellX, int cellY) {
  int baseX = 8 * cellX, baseY = 5 * cellY;
  for (int i = 0; i < templateStepCount[index]; i++) {
    const Step& s = templateSteps[index][i];
    LevelGenCoordList cells(s.cells, s.numCells, baseX, baseY);
    switch (s.kind) {
      case STEP_TILES:
        stampList(s.list, cells);
        break;
      case STEP_WALL_OR_BACK:
        stampList(gameRandom.nextU32() >= 0x80000000u ? 'W' : 'b', cells);
        break;
      case STEP_OBJECTS:
        placeRandomObjects(s.type, s.number, cells);
        break;
      case STEP_BONUS:
        placeRandomObjects(gameRandom.nextU32() >= 0xC0000000u ? OBJ_UP_POINT : OBJ_HEART, 1, cells);
        break;
      case STEP_HERO:
        cells.placeHeroAtRandom();
        break;
      case STEP_EXIT:
        chooseExitPlace(exitChoice, exitChoiceCount, cells);
        break;
    }
  }
}

template <int I>
static void templateFunction(int cellX, int cellY) {
  runTemplate(I, cellX, cellY);
}

#define T(i) \
  { templateFunction<i>, (int16_t)templateDefs[i].width, (int16_t)templateDefs[i].height, templateMasks[i] }
LevelTemplate levelTemplates[LEVEL_TEMPLATE_COUNT] = {
    T(0),  T(1),  T(2),  T(3),  T(4),  T(5),  T(6),  T(7),  T(8),  T(9),
    T(10), T(11), T(12), T(13), T(14), T(15), T(16), T(17), T(18), T(19),
    T(20), T(21), T(22), T(23), T(24), T(25), T(26), T(27), T(28), T(29),
    T(30), T(31), T(32), T(33), T(34), T(35), T(36), T(37), T(38),
    {levelTemplateRoot, 1, 1, nullptr},
};
#undef T

#define L(i) &levelTemplates[i]
LevelTemplate* const startTemplates[1] = {L(28)};
LevelTemplate* const closingTemplatesFirst[1] = {L(31)};
LevelTemplate* const closingTemplatesLater[1] = {L(31)};
LevelTemplate* const endTemplatesFirst[endTemplateCount] = {L(29), L(30)};
LevelTemplate* const endTemplatesLater[endTemplateCount] = {L(29), L(30)};
LevelTemplate* const bossRoomTemplates[1] = {L(37)};
LevelTemplate* const extraTemplates8[extraColumnCount] = {L(32), L(33), L(34), L(35), L(36)};
LevelTemplate* const extraTemplates16[extraColumnCount] = {L(32), L(33), L(34), L(35), L(36)};
LevelTemplate* const extraTemplates24[extraColumnCount] = {L(32), L(33), L(34), L(35), L(36)};
LevelTemplate* const fillerTemplates[fillerTemplateCount] = {
    L(1),  L(2),  L(3),  L(4),  L(5),  L(6),  L(7),  L(8),  L(9),  L(10), L(11), L(12), L(13), L(14),
    L(15), L(16), L(17), L(18), L(19), L(20), L(21), L(22), L(23), L(24), L(25), L(26), L(27),
};
#undef L

const char* levelTemplateMap(int index) {
  return index >= 0 && index < LEVEL_TEMPLATE_ROOT ? templateDefs[index].map : nullptr;
}
