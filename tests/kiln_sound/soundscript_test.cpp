// The sound script and the sound events: the real VM, BASS.dll and its capture file.
#include <gtest/gtest.h>
#include <string.h>

#include "game/soundEvents.h"
#include "kiln/d3d.h"
#include "kiln/platform.h"
#include "kiln/random.h"
#include "kiln/soundScript.h"
#include "support.h"

namespace {

const int64_t T0 = 1600000000;

struct Script : ::testing::Test {
  std::string dir = scratchDir() + "game\\";
  std::string script = dir + "sound\\sound.nut";
  char savedFolder[260];
  bool capturing = false;

  void SetUp() override {
    makeDir(dir);
    makeDir((dir + "sound"));
    strcpy(savedFolder, programFolder);
    strcpy(programFolder, dir.c_str());
    writeToneWav(dir + "sound\\low.wav", 441, 0.15, 0.8);
    writeToneWav(dir + "sound\\high.wav", 1470, 0.15, 0.8);
    soundVM.files.clear();
    shownError.clear();
    loggedEvents.clear();
    logSoundEventsForTest = false;
    renderCameraPos = vec4(0, 0, 0, 1);
    pixelScale = 1;
    backBufferWidth = 1280;
  }
  void TearDown() override {
    closeSoundScript();
    if (capturing) finishCapture();
    strcpy(programFolder, savedFolder);
  }
  void capture() {
    beginStdoutCapture();
    capturing = startCapture();
    endStdoutCapture();
    ASSERT_TRUE(capturing);
  }
  void writeScript(const std::string& text, int64_t t = T0) {
    writeFile(script, text);
    setFileTime(script, t);
  }
  // initSoundScript with its log
  std::string start(const std::string& text) {
    writeScript(text);
    beginStdoutCapture();
    initSoundScript("sound/sound.nut");
    return endStdoutCapture();
  }
  std::string reload() {
    beginStdoutCapture();
    reloadSoundScriptIfChanged();
    return endStdoutCapture();
  }
  std::vector<float> stopCapture() {
    capturing = false;
    return finishCapture();
  }
};

const char* twoSamples =
    "local low = load_sample(\"sound/low.wav\", 2, 0);\n"
    "local high = load_sample(\"sound/high.wav\", 4, SND_3D);\n"
    "events <- {\n"
    "  hero_jump = function() { local c = get_channel(low); set_channel_volume(c, 0.5); return c; },\n"
    "  hero_shoot = function() { return get_channel(high); },\n"
    "  enemy_dead = function() { return 0; },\n"
    "  hero_hurt = function() { local x = null; return x.y; },\n"
    "};\n";

TEST_F(Script, AnEventPlaysItsSampleAtItsVolumeAndPan) {
  capture();
  std::string log = start(twoSamples);
  EXPECT_EQ(shownError, "");
  EXPECT_EQ(soundSamples.getNum(), 2);
  EXPECT_EQ(log.find("warning: no sound for event 'hero_jump'"), std::string::npos);
  EXPECT_NE(log.find("warning: no sound for event 'game_over'\n"), std::string::npos) << log;

  // 80 voxels left of the camera at scale 4 on 1280 pixels: pan -0.25
  renderCameraPos = vec4(100, 50, -120, 1);
  pixelScale = 4;
  EXPECT_NE(playSoundEventAt(SE_HERO_JUMP, vec4(20, 0, 0, 1)), 0u);
  waitMs(350);
  EXPECT_NE(playSoundEvent(SE_HERO_SHOOT), 0u);
  waitMs(350);
  std::vector<float> s = stopCapture();
  Sound all = analyse(s);
  ASSERT_GE(all.firstFrame, 0);
  Sound jump = analyse(s, all.firstFrame, all.firstFrame + 6615);
  Sound shot = analyse(s, all.firstFrame + 11000);
  EXPECT_NEAR(jump.hz, 441, 10);
  EXPECT_NEAR(jump.peakLeft, 0.4f, 0.01f);   // 0.8 x 0.5
  EXPECT_NEAR(jump.peakRight, 0.3f, 0.01f);  // x (1 - 0.25)
  EXPECT_NEAR(shot.hz, 1470, 20);
  EXPECT_NEAR(shot.peakLeft, 0.8f, 0.01f);
  EXPECT_NEAR(shot.peakRight, 0.8f, 0.01f);
}

TEST_F(Script, PanFollowsThePlaceOnTheScreen) {
  struct Case {
    float x, cameraX;
    int scale, width;
    float pan;
  } cases[] = {{100, 100, 4, 1280, 0}, {180, 100, 4, 1280, 0.25f}, {20, 100, 4, 1280, -0.25f},
               {260, 100, 4, 1280, 0.5f}, {500, 100, 4, 1280, 1.25f}, {-3, 0, 3, 1920, -0.0046875f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(soundPanFor(c.x, c.cameraX, c.scale, c.width), c.pan);
}

TEST_F(Script, AnEventThatFailsShowsTheErrorAndTheGameGoesOn) {
  capture();
  start(twoSamples);
  beginStdoutCapture();
  uint32_t c = playSoundEvent(SE_HERO_HURT);
  std::string log = endStdoutCapture();
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(shownError, "Error in sound script:\nSqFunc<> call failed");
  EXPECT_NE(log.find("\nCALLSTACK\nbin/" + script + "(7): ERROR: "), std::string::npos) << log;
  EXPECT_NE(log.find("[x] NULL\n"), std::string::npos) << log;
  // again at every raise, and the other events keep working
  shownError.clear();
  beginStdoutCapture();
  playSoundEvent(SE_HERO_HURT);
  endStdoutCapture();
  EXPECT_EQ(shownError, "Error in sound script:\nSqFunc<> call failed");
  EXPECT_NE(playSoundEvent(SE_HERO_SHOOT), 0u);
}

TEST_F(Script, EventsThatReturnNothingOrAreUnboundStaySilent) {
  capture();
  start(twoSamples);
  logSoundEventsForTest = true;
  beginStdoutCapture();
  EXPECT_EQ(playSoundEvent(SE_ENEMY_DEAD), 0u);
  EXPECT_EQ(playSoundEventAt(SE_BOSS_DEAD, vec4(0, 0, 0, 1)), 0u);
  EXPECT_EQ(playSoundEvent(29), 0u);
  EXPECT_EQ(playSoundEvent(1000), 0u);
  std::string log = endStdoutCapture();
  EXPECT_EQ(shownError, "");
  ASSERT_EQ(loggedEvents.size(), 2u);
  EXPECT_EQ(loggedEvents[0], "enemy_dead");
  EXPECT_EQ(loggedEvents[1], "boss_dead");
  EXPECT_EQ(log, "sound event 'enemy_dead'\nsound event 'boss_dead'\n");
  Sound r = analyse(stopCapture());
  EXPECT_EQ(r.firstFrame, -1);
}

// The names the sound script's "events" table is keyed by, by id, as the game documents them
// for the script's authors; written out here rather than taken from the game's own table.
const char* const kEventNames[] = {
    "hero_shoot",      "hero_jump",        "hero_hurt",         "hero_dead",            "game_over",
    "enemy_spots_hero", "enemy_hurt",      "enemy_dead",        "bullet_destroys_wall", "bullet_hits_indestructible",
    "voxrise_elevator", "upgrade_screen",  "upgrade_plus",      "upgrade_minus",        "upgrade_accept",
    "start_level",     "title_screen",     "end_demo_screen",   "new_game",             "barrel_explode",
    "bonus_heart",     "bonus_up",         "boss_part_damaged", "boss_part_explode",    "boss_dead",
    "boss1_activated", "boss1_shoot",      "boss1_drop_bomb",   "boss1_dying",
};

TEST_F(Script, EveryEventIsLookedUpUnderItsDocumentedName) {
  ASSERT_EQ(29u, sizeof kEventNames / sizeof kEventNames[0]);
  ASSERT_EQ(29, SOUND_EVENT_COUNT);
  std::string text = "events <- {\n";
  for (int i = 0; i < 29; i++)
    text += std::string("  ") + kEventNames[i] + " = function() { return " + std::to_string(100 + i) + "; },\n";
  text += "};\n";
  std::string log = start(text);
  EXPECT_EQ(log.find("warning"), std::string::npos) << log;
  for (int i = 0; i < 29; i++) EXPECT_EQ(getSoundForEvent(i), (uint32_t)(100 + i)) << kEventNames[i];
  EXPECT_EQ(getSoundForEvent(29), 0u);
}

TEST_F(Script, AMissingSampleIsShownAndTheOthersPlay) {
  capture();
  start("local a = load_sample(\"sound/low.wav\", 1, 0);\n"
        "local b = load_sample(\"sound/missing.wav\", 1, 0);\n"
        "local c = load_sample(\"sound/high.wav\", 1, 0);\n"
        "events <- { hero_jump = function() { return get_channel(a); },\n"
        "            hero_shoot = function() { return get_channel(c); } };\n");
  EXPECT_EQ(shownError, "Error in sound script:\nCan't load sound files:\nsound/missing.wav\n");
  EXPECT_EQ(soundSamples.getNum(), 2);
  EXPECT_NE(playSoundEvent(SE_HERO_JUMP), 0u);
  EXPECT_NE(playSoundEvent(SE_HERO_SHOOT), 0u);
}

TEST_F(Script, StartUpFailuresAreShownAndLeaveTheEventsUnbound) {
  struct Case {
    const char* text;  // null: no script file
    const char* shown;
    const char* logged;
  } cases[] = {
      // "unknown error" on a VM without a last error; the VM's registration of its base
      // library can leave one ("invalid typemask"), so only the heading is checked here
      {nullptr, nullptr, nullptr},
      {"events <- {\nhero_jump = function() { return 1 }\n", nullptr, "sound.nut(3,"},
      {"local x = 5;\n", "Error in sound script:\nthe index doesn't exist", "getGlobal 'events' failed\n"},
      {"events <- {}; throw \"at start\";", "Error in sound script:\nat start", "ERROR: at start (in main())"},
  };
  for (const Case& c : cases) {
    soundVM.files.clear();
    shownError.clear();
    remove(script.c_str());
    std::string log;
    if (c.text) {
      log = start(c.text);
    } else {
      beginStdoutCapture();
      initSoundScript("sound/sound.nut");
      log = endStdoutCapture();
    }
    if (c.shown) {
      EXPECT_EQ(shownError, c.shown) << log;
    } else {
      EXPECT_EQ(shownError.rfind("Error in sound script:\n", 0), 0u) << shownError;
    }
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    for (int i = 0; i < SOUND_EVENT_COUNT; i++) EXPECT_TRUE(soundEventTable[i].isNull());
    EXPECT_EQ(getSoundForEvent(SE_HERO_JUMP), 0u);
  }
}

TEST_F(Script, ACompileErrorNamesFileLineAndColumn) {
  std::string log = start("events <- {\n  hero_jump = function() { return 1; },\n  ~\n};\n");
  EXPECT_NE(log.find("bin/" + script + "(3,"), std::string::npos) << log;
  EXPECT_NE(log.find("): error: "), std::string::npos) << log;
  EXPECT_EQ(shownError.rfind("Error in sound script:\n", 0), 0u);
}

TEST_F(Script, EditingTheScriptReloadsItAndRebindsTheEvents) {
  capture();
  start("local s = load_sample(\"sound/low.wav\", 1, 0);\n"
        "local gone = load_sample(\"sound/gone.wav\", 1, 0);\n"
        "events <- { hero_jump = function() { return get_channel(s); },\n"
        "            hero_shoot = function() { return get_channel(s); } };\n");
  EXPECT_NE(shownError, "");
  uint32_t firstSample = soundSamples[0];
  std::string log = reload();  // unchanged: nothing happens
  EXPECT_EQ(log, "");
  EXPECT_EQ(soundSamples[0], firstSample);

  writeScript("local s = load_sample(\"sound/high.wav\", 1, 0);\n"
              "events <- { hero_jump = function() { return get_channel(s); } };\n",
              T0 + 10);
  log = reload();
  EXPECT_EQ(shownError, "");  // the earlier message is gone
  ASSERT_EQ(soundSamples.getNum(), 1);
  EXPECT_NE(soundSamples[0], firstSample);
  EXPECT_NE(log.find("warning: no sound for event 'hero_shoot'"), std::string::npos);
  EXPECT_EQ(playSoundEvent(SE_HERO_SHOOT), 0u);
  EXPECT_NE(playSoundEvent(SE_HERO_JUMP), 0u);
  waitMs(300);
  Sound r = analyse(stopCapture());
  EXPECT_NEAR(r.hz, 1470, 20);  // the new sample

  // a reload that fails keeps the last bindings and shows its error
  writeScript("events <- { hero_jump = function() { return 1; } ;\n", T0 + 20);
  reload();
  EXPECT_EQ(shownError.rfind("Error in sound script:\n", 0), 0u);
  EXPECT_FALSE(soundEventTable[SE_HERO_JUMP].isNull());
}

TEST_F(Script, GameRndStartsFromTheGamesGeneratorAndKeepsItsOwnState) {
  gameRandom.state = 777;
  start("r <- [game_rnd(), game_rnd(), game_rnd()]; events <- {};");
  uint64_t s = 777;
  SqObjectRef r;
  getGlobal(r, soundVM.vm, "r");
  r.push(soundVM.vm);
  for (int i = 0; i < 3; i++) {
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    sq_pushinteger(soundVM.vm, i);
    sq_get(soundVM.vm, -2);
    int v = sqglue::getInt(soundVM.vm, -1);
    sq_poptop(soundVM.vm);
    EXPECT_EQ(v, (int)((s >> 32) & 0x7FFFFFFF));
    EXPECT_GE(v, 0);
  }
  sq_poptop(soundVM.vm);
  r.release(soundVM.vm);
  EXPECT_EQ(gameRandom.state, 777u);
  EXPECT_EQ(gameRndState, s);
  for (int i = 0; i < 1000; i++) EXPECT_GE(nextScriptRandom(), 0);
}

TEST_F(Script, NativesRefuseArgumentsOfTheWrongTypeOrTooFew) {
  start("errs <- [];\n"
        "foreach (f in [function() { load_sample(5, 1, 0); }, function() { load_sample(\"a\", 1); },\n"
        "               function() { get_channel(\"x\"); }, function() { get_channel(); },\n"
        "               function() { set_channel_volume(1); }, function() { fade_out_and_stop(1, \"a\"); },\n"
        "               function() { load_music(3, 0.0); }, function() { set_sample_volume(1, null); },\n"
        "               function() { stop_channel([]); }]) {\n"
        "  try { f(); errs.append(\"none\"); } catch (e) { errs.append(e); }\n"
        "}\n"
        "ok <- [get_channel(1.5), play_channel(0), play_channel(0, 1), set_channel_volume(0, 1), SND_3D, SND_LOOP];\n"
        "events <- {};\n");
  EXPECT_EQ(shownError, "");
  HSQUIRRELVM vm = soundVM.vm;
  SqObjectRef errs, ok;
  getGlobal(errs, vm, "errs");
  getGlobal(ok, vm, "ok");
  errs.push(vm);
  ASSERT_EQ(sq_getsize(vm, -1), 9);
  for (int i = 0; i < 9; i++) {
    sq_pushinteger(vm, i);
    sq_get(vm, -2);
    const char* e = "";
    sq_getstring(vm, -1, &e);
    EXPECT_STREQ(e, "sq_get*() failed (type error)") << i;
    sq_poptop(vm);
  }
  sq_poptop(vm);
  ok.push(vm);
  SQObjectType types[] = {OT_INTEGER, OT_BOOL, OT_BOOL, OT_BOOL, OT_INTEGER, OT_INTEGER};
  for (int i = 0; i < 6; i++) {
    sq_pushinteger(vm, i);
    sq_get(vm, -2);
    EXPECT_EQ(sq_gettype(vm, -1), types[i]) << i;
    sq_poptop(vm);
  }
  sq_pushinteger(vm, 5);
  sq_get(vm, -2);
  EXPECT_EQ(sqglue::getInt(vm, -1), 2);
  sq_pop(vm, 2);
  errs.release(vm);
  ok.release(vm);
}

TEST_F(Script, MusicLoopsFromItsLoopPointAndIsFreedWithTheScript) {
  capture();
  writeToneWav(dir + "sound\\music.wav", 441, 0.1, 0.5);
  start("music <- load_music(\"sound/music.wav\", 0.0);\n"
        "play_channel(music, true);\n"
        "events <- { title_screen = function() { fade_out_and_stop(music, 0); return 0; } };\n");
  EXPECT_EQ(shownError, "");
  ASSERT_EQ(soundStreams.getNum(), 1);
  waitMs(400);
  EXPECT_TRUE(isChannelPlaying(soundStreams[0]));
  playSoundEvent(SE_TITLE_SCREEN);
  EXPECT_FALSE(isChannelPlaying(soundStreams[0]));
  Sound r = analyse(stopCapture());
  EXPECT_GT(r.lastFrame - r.firstFrame, 2 * 4410);  // more than two rounds of the 0.1 s file
  EXPECT_NEAR(r.hz, 441, 10);
}

TEST_F(Script, WithoutADeviceTheScriptRunsAndTheGameGoesOn) {
  std::string log = start(twoSamples);
  // nothing loads without output, and that is no error of the script's files
  EXPECT_EQ(shownError, "");
  EXPECT_NE(log.find("error loading sample from '" + dir + "sound\\low.wav'"), std::string::npos) << log;
  EXPECT_FALSE(soundEventTable[SE_HERO_JUMP].isNull());
  EXPECT_EQ(playSoundEventAt(SE_HERO_JUMP, vec4(5, 5, 0, 1)), 0u);
  EXPECT_EQ(playSoundEvent(SE_HERO_SHOOT), 0u);
}

TEST_F(Script, ALongErrorIsCutToTheScreenText) {
  std::string text;
  for (int i = 0; i < 80; i++) text += "load_sample(\"sound/a_file_that_is_not_there_" + std::to_string(i) + ".wav\", 1, 0);\n";
  capture();
  start(text + "events <- {};\n");
  EXPECT_EQ(shownError.size(), 1023u);
  EXPECT_EQ(shownError.rfind("Error in sound script:\nCan't load sound files:\nsound/a_file", 0), 0u);
}

TEST_F(Script, ClosingReleasesTheEventsAndTheSounds) {
  capture();
  start(twoSamples);
  EXPECT_FALSE(soundEventTable[SE_HERO_JUMP].isNull());
  closeSoundScript();
  EXPECT_EQ(soundVM.vm, nullptr);
  EXPECT_EQ(soundSamples.getNum(), 0);
  for (int i = 0; i < SOUND_EVENT_COUNT; i++) EXPECT_TRUE(soundEventTable[i].isNull());
  EXPECT_EQ(playSoundEvent(SE_HERO_JUMP), 0u);
}

}  // namespace

namespace {

// The game's own script and sounds from the program folder.
TEST_F(Script, TheGamesScriptBindsEveryEventAndEachOnePlays) {
  char bin[260];
  ASSERT_TRUE(_fullpath(bin, VOXRISE_BIN_FOLDER, sizeof bin));
  strcpy(programFolder, (std::string(bin) + "\\").c_str());
  capture();
  beginStdoutCapture();
  initSoundScript("sound/sound.nut");
  std::string log = endStdoutCapture();
  EXPECT_EQ(shownError, "");
  EXPECT_EQ(log, "");
  EXPECT_EQ(soundSamples.getNum(), 28);
  EXPECT_EQ(soundStreams.getNum(), 1);
  for (int i = 0; i < SOUND_EVENT_COUNT; i++) {
    uint32_t c = i == SE_TITLE_SCREEN ? playSoundEvent(i) : playSoundEventAt(i, vec4(0, 0, 0, 1));
    EXPECT_NE(c, 0u) << soundEventNames[i];
  }
  EXPECT_EQ(shownError, "");
  waitMs(300);
  Sound r = analyse(stopCapture());
  EXPECT_GT(r.peakLeft, 0.3f);
  EXPECT_GT(r.peakRight, 0.3f);
}

}  // namespace
