// Front-buffer capture and screenshot files, with the test window and device.
#include <windows.h>
#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

#include "app.h"
#include "d3d.h"
#include "d3d_fixture.h"
#include "platform.h"
#include "screenshot.h"

namespace {

struct Screenshot : ::testing::Test {
  char savedFolder[260];
  std::string folder;  // with the trailing separator
  void SetUp() override {
    initTimer();
    ASSERT_TRUE(openTestDevice());
    memcpy(savedFolder, programFolder, sizeof savedFolder);
    char dir[MAX_PATH];
    GetTempPathA(sizeof dir, dir);
    folder = std::string(dir) + "kiln_shots_" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    removeShots();
    strcpy(programFolder, folder.c_str());
  }
  // the shots folder and what an earlier run left in it
  void removeShots() {
    WIN32_FIND_DATAA f;
    HANDLE h = FindFirstFileA((folder + "shots\\*.png").c_str(), &f);
    if (h != INVALID_HANDLE_VALUE) {
      do DeleteFileA((folder + "shots\\" + f.cFileName).c_str());
      while (FindNextFileA(h, &f));
      FindClose(h);
    }
    RemoveDirectoryA((folder + "shots").c_str());
  }
  void TearDown() override {
    releaseCapture();
    closeTestDevice();
    memcpy(programFolder, savedFolder, sizeof savedFolder);
    removeShots();
    RemoveDirectoryA(folder.c_str());
  }
  // a few frames: the first ones may not reach the screen yet
  void presentColour(uint32_t colour) {
    for (int i = 0; i < 3; i++) {
      d3dDevice->BeginScene();
      setBackBufferTarget();
      clearColor(colour);
      d3dDevice->EndScene();
      d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
      pump();
      Sleep(50);
    }
  }
  // One more frame presented the way the main loop presents it: a shot that waits for the
  // back buffer is taken first.
  void presentAsTheLoop(uint32_t colour) {
    d3dDevice->BeginScene();
    setBackBufferTarget();
    clearColor(colour);
    d3dDevice->EndScene();
    saveWaitingScreenshot();
    d3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    pump();
  }
  static void pump() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  void moveClientTo(int x, int y) {
    POINT p = {0, 0};
    ClientToScreen(mainWindow, &p);
    RECT r;
    GetWindowRect(mainWindow, &r);
    SetWindowPos(mainWindow, nullptr, r.left + x - p.x, r.top + y - p.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    pump();
  }
};

TEST(ScreenshotPixels, RedAndBlueSwapAndAlphaBecomesOpaque) {
  // 3 x 2 pixels in rows of 16 bytes: the fourth word of each row is not a pixel
  uint32_t words[8] = {0x00112233, 0x80FF0000, 0xFF0000FF, 0xDEADBEEF,
                       0x0000FF00, 0x12345678, 0x00000000, 0xCAFEF00D};
  convertCaptureToRgba(words, 3, 2, 16);
  const uint8_t expected[32] = {0x11, 0x22, 0x33, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF,
                                0xEF, 0xBE, 0xAD, 0xDE, 0x00, 0xFF, 0x00, 0xFF, 0x34, 0x56, 0x78, 0xFF,
                                0x00, 0x00, 0x00, 0xFF, 0x0D, 0xF0, 0xFE, 0xCA};
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(words);
  for (int i = 0; i < 32; i++) EXPECT_EQ(expected[i], bytes[i]) << i;
}

// Under this Wine the front buffer reads back black, so the shot comes from the back buffer
// at the next present; where the front buffer reads back it is saved at once. Either way the
// file holds the red screen.
TEST_F(Screenshot, RedScreenIsStoredRedFirstWithOpaqueAlpha) {
  CreateDirectoryA((folder + "shots").c_str(), nullptr);
  presentColour(0xFFFF0000);
  LogCapture log;
  takeScreenshot();
  presentAsTheLoop(0xFFFF0000);
  presentAsTheLoop(0xFF00FF00);  // nothing is waiting any more
  std::string text = log.text();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      text, m, std::regex("^screenshot\\.\\.\\.\nscreenshot captured to '(shots/shot\\d{4}(_\\d\\d){5}\\.png)' "
                          "in \\d+ ms\n$")))
      << text;
  std::string path = folder + m[1].str();
  int w = 0, h = 0, n = 0;
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 0);
  ASSERT_TRUE(px) << path;
  EXPECT_EQ(w, TEST_WIDTH);
  EXPECT_EQ(h, TEST_HEIGHT);
  EXPECT_EQ(n, 4);
  int wrong = 0;
  for (int i = 0; i < w * h; i++)
    wrong += !(px[4 * i] == 255 && px[4 * i + 1] == 0 && px[4 * i + 2] == 0 && px[4 * i + 3] == 255);
  EXPECT_EQ(wrong, 0) << (int)px[0] << " " << (int)px[1] << " " << (int)px[2] << " " << (int)px[3];
  stbi_image_free(px);
  DeleteFileA(path.c_str());
}

TEST_F(Screenshot, MissingShotsFolderFailsTheSave) {
  presentColour(0xFF00FF00);
  LogCapture log;
  takeScreenshot();
  presentAsTheLoop(0xFF00FF00);
  std::string text = log.text();
  EXPECT_TRUE(std::regex_search(
      text, std::regex("^screenshot\\.\\.\\.\nfailed to save screenshot to 'shots/shot\\d{4}(_\\d\\d){5}\\.png'\n$")))
      << text;
}

TEST_F(Screenshot, AWindowOffTheDisplayGivesNoShot) {
  CreateDirectoryA((folder + "shots").c_str(), nullptr);
  moveClientTo(-TEST_WIDTH - 10, 10);
  presentColour(0xFF0000FF);
  LogCapture log;
  takeScreenshot();
  presentAsTheLoop(0xFF0000FF);
  EXPECT_EQ("screenshot...\n", log.text());
  moveClientTo(20, 30);
}

TEST_F(Screenshot, CaptureIsClippedToTheDisplay) {
  D3DDISPLAYMODE mode;
  ASSERT_TRUE(SUCCEEDED(d3dObject->GetAdapterDisplayMode(0, &mode)));
  const int mw = (int)mode.Width, mh = (int)mode.Height;
  struct {
    int x, y, w, h;  // client corner on the screen; expected size, 0 for none
  } cases[] = {
      {20, 30, TEST_WIDTH, TEST_HEIGHT},
      {-100, 10, TEST_WIDTH - 100, TEST_HEIGHT},
      {10, -50, TEST_WIDTH, TEST_HEIGHT - 50},
      {mw - 56, mh - 42, 56, 42},
      {-TEST_WIDTH, 10, 0, 0},
      {10, mh, 0, 0},
  };
  presentColour(0xFF0000FF);
  for (auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    moveClientTo(c.x, c.y);
    POINT p = {0, 0};
    ClientToScreen(mainWindow, &p);
    ASSERT_EQ(p.x, c.x);
    ASSERT_EQ(p.y, c.y);
    presentColour(0xFF0000FF);
    int w = -1, h = -1, pitch = 0;
    auto* bits = static_cast<const uint32_t*>(captureFrontBuffer(&w, &h, &pitch));
    if (!c.w) {
      EXPECT_EQ(bits, nullptr);
      continue;
    }
    // the clipped size is handed out before the copy, which Wine refuses for a window that
    // is partly off the screen
    EXPECT_EQ(w, c.w);
    EXPECT_EQ(h, c.h);
    if (c.w == TEST_WIDTH && c.h == TEST_HEIGHT) EXPECT_NE(bits, nullptr);
    if (bits) EXPECT_GE(pitch, w * 4);
    releaseCapture();
  }
}

}  // namespace
