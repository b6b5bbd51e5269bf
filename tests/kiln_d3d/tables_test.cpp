// Texture and buffer tables, and what a device reset does to them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "d3d_fixture.h"
#include "window.h"

namespace {

struct D3DEnvironment : ::testing::Environment {
  void SetUp() override { ASSERT_TRUE(openTestDevice()) << "no Direct3D device"; }
  void TearDown() override { closeTestDevice(); }
};
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new D3DEnvironment);

int liveTextures() {
  int n = 0;
  for (Texture& t : textureTable) n += t.texture != nullptr;
  return n;
}

D3DSURFACE_DESC levelDesc(Texture* t) {
  D3DSURFACE_DESC d = {};
  getD3DTexture(t)->GetLevelDesc(0, &d);
  return d;
}

// Back to the size the other tests expect.
void restoreSize() { ASSERT_TRUE(resizeD3D(TEST_WIDTH, TEST_HEIGHT, false, false)); }

TEST(TextureTable, The1001stIsRefusedAndAFreedSlotIsTakenNext) {
  ASSERT_EQ(liveTextures(), 0);
  std::vector<Texture*> made;
  for (int i = 0; i < MAX_TEXTURES; i++) {
    Texture* t = createManagedTexture(1, 1);
    ASSERT_NE(t, nullptr) << i;
    made.push_back(t);
  }
  {
    LogCapture log;
    EXPECT_EQ(createManagedTexture(1, 1), nullptr);
    EXPECT_NE(log.text().find("reached MAX_TEXTURES"), std::string::npos);
  }
  releaseTexture(made[417]);
  EXPECT_EQ(getD3DTexture(made[417]), nullptr);
  Texture* again = createManagedTexture(2, 2);
  EXPECT_EQ(again, &textureTable[417]);
  EXPECT_EQ(again, made[417]);
  for (Texture* t : made) releaseTexture(t);
  EXPECT_EQ(liveTextures(), 0);
}

TEST(TextureTable, NullHandlesAreHarmless) {
  LogCapture log;
  int pitch = 7;
  EXPECT_EQ(lockTexture(nullptr, &pitch, false), nullptr);
  EXPECT_EQ(pitch, 7);
  unlockTexture(nullptr);
  releaseTexture(nullptr);
  EXPECT_EQ(getD3DTexture(nullptr), nullptr);
  EXPECT_EQ(wrapTexture(nullptr), nullptr);
  EXPECT_EQ(log.text(), "");
}

TEST(Tables, Direct3DFailuresAreLoggedAndLeaveTheEntryFree) {
  LogCapture log;
  EXPECT_EQ(createRenderTexture(16, 16, 99), nullptr);  // no such format
  EXPECT_EQ(createVertexBuffer(0, 0), nullptr);
  EXPECT_EQ(createIndexBuffer(0, BUFFER_STATIC), nullptr);
  std::string text = log.text();
  EXPECT_NE(text.find("error creating texture (code 0x8876086C)"), std::string::npos) << text;
  EXPECT_NE(text.find("error creating VB (code 0x80070057)"), std::string::npos) << text;
  EXPECT_NE(text.find("error creating IB (code 0x80070057)"), std::string::npos) << text;
  EXPECT_EQ(liveTextures(), 0);
  EXPECT_EQ(vertexBufferTable[0].buffer, nullptr);
  EXPECT_EQ(vertexBufferTable[0].size, 0);
  EXPECT_EQ(indexBufferTable[0].buffer, nullptr);
}

TEST(TextureTable, LockWritesLevelZero) {
  Texture* t = createManagedTexture(4, 4);
  ASSERT_NE(t, nullptr);
  int pitch = 0;
  auto* p = static_cast<uint32_t*>(lockTexture(t, &pitch, false));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(pitch, 16);
  p[0] = 0x12345678;
  unlockTexture(t);
  D3DLOCKED_RECT r;
  ASSERT_EQ(getD3DTexture(t)->LockRect(0, &r, nullptr, D3DLOCK_READONLY), D3D_OK);
  EXPECT_EQ(*static_cast<uint32_t*>(r.pBits), 0x12345678u);
  getD3DTexture(t)->UnlockRect(0);
  releaseTexture(t);
}

TEST(TextureTable, FormatCodes) {
  const int want[] = {D3DFMT_UNKNOWN, D3DFMT_A8R8G8B8, D3DFMT_G16R16, D3DFMT_R16F, D3DFMT_G16R16F,
                      D3DFMT_A16B16G16R16F, D3DFMT_R32F, D3DFMT_G32R32F, D3DFMT_A32B32G32R32F, D3DFMT_UNKNOWN};
  for (int code = 0; code <= 9; code++) EXPECT_EQ(textureFormatFromCode(code), want[code]) << code;
  EXPECT_EQ(textureFormatFromCode(-1), D3DFMT_UNKNOWN);
}

TEST(BufferTables, The1001stVertexBufferIsRefusedWhileIndexBuffersRemain) {
  std::vector<VertexBuffer*> made;
  for (int i = 0; i < MAX_BUFFERS; i++) {
    VertexBuffer* b = createVertexBuffer(16, BUFFER_STATIC);
    ASSERT_NE(b, nullptr) << i;
    made.push_back(b);
  }
  {
    LogCapture log;
    EXPECT_EQ(createVertexBuffer(16, BUFFER_STATIC), nullptr);
    EXPECT_NE(log.text().find("reached MAX_BUFFERS for VB"), std::string::npos);
  }
  IndexBuffer* ib = createIndexBuffer(6, BUFFER_STATIC);
  EXPECT_NE(ib, nullptr);
  releaseIndexBuffer(ib);
  releaseVertexBuffer(made[3]);
  EXPECT_EQ(createVertexBuffer(32, 0), &vertexBufferTable[3]);
  for (VertexBuffer* b : made) releaseVertexBuffer(b);
}

TEST(BufferTables, IndexBufferStoresTwoBytesPerIndex) {
  IndexBuffer* b = createIndexBuffer(36, 1);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->size, 72);
  EXPECT_EQ(b->flags, 1);
  D3DINDEXBUFFER_DESC d;
  ASSERT_EQ(b->buffer->GetDesc(&d), D3D_OK);
  EXPECT_EQ(d.Size, 72u);
  EXPECT_EQ(d.Format, D3DFMT_INDEX16);
  EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
  releaseIndexBuffer(b);
}

TEST(BufferTables, KindsTakeTheirPool) {
  VertexBuffer* st = createVertexBuffer(64, BUFFER_STATIC);
  VertexBuffer* dyn = createVertexBuffer(64, 0);
  ASSERT_TRUE(st && dyn);
  D3DVERTEXBUFFER_DESC d;
  st->buffer->GetDesc(&d);
  EXPECT_EQ(d.Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(d.Usage, (DWORD)D3DUSAGE_WRITEONLY);
  dyn->buffer->GetDesc(&d);
  EXPECT_EQ(d.Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(d.Usage, (DWORD)(D3DUSAGE_WRITEONLY | D3DUSAGE_DYNAMIC));
  releaseVertexBuffer(st);
  releaseVertexBuffer(dyn);
}

TEST(BufferTables, NullStreamHandleUnbinds) {
  VertexBuffer* b = createVertexBuffer(64, 0);
  ASSERT_NE(b, nullptr);
  setStreamSource(2, b, 0, 16);
  IDirect3DVertexBuffer9* bound = nullptr;
  UINT offset, stride;
  d3dDevice->GetStreamSource(2, &bound, &offset, &stride);
  EXPECT_EQ(bound, b->buffer);
  if (bound) bound->Release();
  setStreamSource(2, nullptr, 0, 0);
  d3dDevice->GetStreamSource(2, &bound, &offset, &stride);
  EXPECT_EQ(bound, nullptr);
  releaseVertexBuffer(b);
}

TEST(Reset, ZeroSizedRenderTexturesFollowTheBackBuffer) {
  Texture* follow = createRenderTexture(0, 0, 1);
  Texture* fixed = createRenderTexture(64, 32, 4);
  Texture* managed = createManagedTexture(8, 8);
  ASSERT_TRUE(follow && fixed && managed);
  IDirect3DTexture9* managedBefore = getD3DTexture(managed);
  EXPECT_EQ(levelDesc(follow).Width, (UINT)TEST_WIDTH);

  LogCapture log;
  ASSERT_TRUE(resizeD3D(320, 200, false, false));
  std::string text = log.text();
  EXPECT_NE(text.find("=== resizing d3d to 320x200 windowed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("resized d3d to 320x200 windowed\n"), std::string::npos) << text;
  EXPECT_EQ(backBufferWidth, 320);
  EXPECT_EQ(backBufferHeight, 200);

  D3DSURFACE_DESC d = levelDesc(follow);
  EXPECT_EQ(d.Width, 320u);
  EXPECT_EQ(d.Height, 200u);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(d.Usage, (DWORD)D3DUSAGE_RENDERTARGET);
  d = levelDesc(fixed);
  EXPECT_EQ(d.Width, 64u);
  EXPECT_EQ(d.Height, 32u);
  EXPECT_EQ(d.Format, D3DFMT_G16R16F);
  EXPECT_EQ(getD3DTexture(managed), managedBefore);

  restoreSize();
  EXPECT_EQ(levelDesc(follow).Width, (UINT)TEST_WIDTH);
  releaseTexture(follow);
  releaseTexture(fixed);
  releaseTexture(managed);
}

TEST(Reset, DynamicBuffersComeBackAndStaticOnesKeepTheirContents) {
  VertexBuffer* dyn = createVertexBuffer(1234, 0);
  IndexBuffer* dynIndices = createIndexBuffer(30, 0);
  VertexBuffer* st = createVertexBuffer(64, BUFFER_STATIC);
  ASSERT_TRUE(dyn && dynIndices && st);
  auto* p = static_cast<unsigned char*>(lockVertexBuffer(st, 0, 0));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; i++) p[i] = (unsigned char)(i * 7 + 1);
  unlockVertexBuffer(st);

  ASSERT_TRUE(resizeD3D(300, 180, false, false));

  EXPECT_EQ(dyn->size, 1234);
  ASSERT_NE(lockVertexBuffer(dyn, 0, 0), nullptr);
  unlockVertexBuffer(dyn);
  D3DVERTEXBUFFER_DESC vd;
  dyn->buffer->GetDesc(&vd);
  EXPECT_EQ(vd.Size, 1234u);
  EXPECT_EQ(vd.Pool, D3DPOOL_DEFAULT);
  ASSERT_NE(lockIndexBuffer(dynIndices, 0, 0), nullptr);
  unlockIndexBuffer(dynIndices);
  D3DINDEXBUFFER_DESC id;
  dynIndices->buffer->GetDesc(&id);
  EXPECT_EQ(id.Size, 60u);

  p = static_cast<unsigned char*>(lockVertexBuffer(st, 0, 0));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; i++) EXPECT_EQ(p[i], (unsigned char)(i * 7 + 1)) << i;
  unlockVertexBuffer(st);

  restoreSize();
  releaseVertexBuffer(dyn);
  releaseIndexBuffer(dynIndices);
  releaseVertexBuffer(st);
}

TEST(Reset, SameSizeAndModeWithoutForceDoesNothing) {
  LogCapture log;
  EXPECT_TRUE(resizeD3D(TEST_WIDTH, TEST_HEIGHT, false, false));
  EXPECT_TRUE(resizeD3D(0, 0, false, false));
  EXPECT_EQ(log.text(), "");
}

TEST(Reset, ForcedResetKeepsTheSize) {
  LogCapture log;
  EXPECT_TRUE(resizeD3D(0, 0, false, true));
  EXPECT_NE(log.text().find("resized d3d to 256x192 windowed"), std::string::npos);
}

// A default-pool surface outside the tables makes Reset fail; the next attempt, through
// checkDevice, must succeed without touching the released resources twice.
TEST(Reset, AFailedResetIsRetriedByCheckDevice) {
  Texture* follow = createRenderTexture(0, 0, 1);
  VertexBuffer* dyn = createVertexBuffer(256, 0);
  ASSERT_TRUE(follow && dyn);
  IDirect3DSurface9* blocker = nullptr;
  ASSERT_EQ(d3dDevice->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &blocker, nullptr),
            D3D_OK);
  {
    LogCapture log;
    EXPECT_FALSE(resizeD3D(200, 100, false, false));
    EXPECT_NE(log.text().find("Reset failed (code 0x"), std::string::npos);
  }
  EXPECT_EQ(getD3DTexture(follow), nullptr);
  EXPECT_EQ(lockVertexBuffer(dyn, 0, 0), nullptr);
  EXPECT_FALSE(renderFrame(0));
  // resources made while the device waits must not block the reset
  Texture* lateTexture = createRenderTexture(0, 0, 1);
  VertexBuffer* lateBuffer = createVertexBuffer(128, 0);
  ASSERT_TRUE(lateTexture && lateBuffer);
  // a second failing attempt
  EXPECT_FALSE(resizeD3D(200, 100, false, true));
  blocker->Release();

  EXPECT_EQ(d3dDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_TRUE(checkDevice());
  EXPECT_EQ(d3dDevice->TestCooperativeLevel(), D3D_OK);
  EXPECT_EQ(levelDesc(follow).Width, (UINT)TEST_WIDTH);
  EXPECT_NE(lockVertexBuffer(dyn, 0, 0), nullptr);
  unlockVertexBuffer(dyn);
  EXPECT_EQ(levelDesc(lateTexture).Width, (UINT)TEST_WIDTH);
  EXPECT_NE(lockVertexBuffer(lateBuffer, 0, 0), nullptr);
  unlockVertexBuffer(lateBuffer);
  releaseTexture(follow);
  releaseTexture(lateTexture);
  releaseVertexBuffer(dyn);
  releaseVertexBuffer(lateBuffer);
}

// A Reset that succeeds while the scene surfaces cannot be made leaves a device that reports
// itself ready; it still counts as lost: checkDevice (or the next resize) resets again.
TEST(Reset, MissingSceneSurfacesAreResetAgain) {
  struct {
    SurfaceFault::Method method;
    const char* message;
  } cases[] = {
      {SurfaceFault::RENDER_TARGET, "FAILED to create scene render target surface (code 0x8876017C)"},
      {SurfaceFault::DEPTH_STENCIL, "FAILED to create scene z-buffer surface (code 0x8876017C)"},
  };
  for (auto& c : cases) {
    {
      SurfaceFault fault(c.method, 2);
      LogCapture log;
      EXPECT_FALSE(resizeD3D(0, 0, false, true));
      std::string text = log.text();
      EXPECT_NE(text.find(c.message), std::string::npos) << text;
      EXPECT_NE(text.find("failed to recreate scene RT"), std::string::npos) << text;
      EXPECT_EQ(sceneTarget, nullptr);
      EXPECT_EQ(sceneDepth, nullptr);
      EXPECT_FALSE(renderFrame(0));
      EXPECT_EQ(d3dDevice->TestCooperativeLevel(), D3D_OK);
      // the retry fails the same way and is not taken for success
      EXPECT_FALSE(checkDevice());
    }
    LogCapture log;
    EXPECT_TRUE(checkDevice());
    EXPECT_NE(log.text().find("resized d3d to 256x192 windowed"), std::string::npos);
    EXPECT_NE(sceneTarget, nullptr);
    EXPECT_NE(sceneDepth, nullptr);
    EXPECT_TRUE(checkDevice());
  }
  // a resize of the window to its own size does not count as done while they are missing
  {
    SurfaceFault fault(SurfaceFault::RENDER_TARGET, 1);
    EXPECT_FALSE(resizeD3D(0, 0, false, true));
  }
  EXPECT_TRUE(resizeD3D(TEST_WIDTH, TEST_HEIGHT, false, false));
  EXPECT_NE(sceneTarget, nullptr);
  EXPECT_NE(sceneDepth, nullptr);
}

TEST(Reset, AntiAliasingMultisamplesTheSceneSurfaces) {
  DWORD levels = 0;
  ASSERT_EQ(d3dObject->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONMASKABLE,
                                                  &levels),
            D3D_OK);
  antiAliasing = true;
  LogCapture log;
  ASSERT_TRUE(resizeD3D(0, 0, false, true));
  antiAliasing = false;
  EXPECT_NE(log.text().find("AA quality " + std::to_string(levels) + "\n"), std::string::npos);
  EXPECT_EQ(multisampleType, 1);
  EXPECT_EQ(multisampleQuality, (int)levels - 1);
  D3DSURFACE_DESC d;
  sceneTarget->GetDesc(&d);
  EXPECT_EQ(d.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
  EXPECT_EQ(d.MultiSampleQuality, levels - 1);
  sceneDepth->GetDesc(&d);
  EXPECT_EQ(d.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);

  // the resolve takes the multisampled scene into a plain texture
  Texture* image = createSceneImageTexture();
  ASSERT_NE(image, nullptr);
  ASSERT_TRUE(beginScene());
  setSceneTarget();
  clearAll(0xFF204080);
  resolveSceneToTexture(image);
  setBackBufferTarget();
  endScene();
  EXPECT_EQ(readPixel(image, 7, 7), 0xFF204080u);
  releaseTexture(image);

  ASSERT_TRUE(resizeD3D(0, 0, false, true));
  EXPECT_EQ(multisampleType, 0);
  sceneTarget->GetDesc(&d);
  EXPECT_EQ(d.MultiSampleType, D3DMULTISAMPLE_NONE);
}

TEST(Reset, FullScreenTakesTheDisplayModeSize) {
  D3DDISPLAYMODE mode;
  ASSERT_EQ(d3dObject->GetAdapterDisplayMode(0, &mode), D3D_OK);
  ASSERT_TRUE(resizeD3D(300, 200, true, false));
  EXPECT_TRUE(fullscreenNow);
  EXPECT_EQ(backBufferWidth, (int)mode.Width);
  EXPECT_EQ(backBufferHeight, (int)mode.Height);
  // 0 x 0 keeps the size and changes only the mode
  ASSERT_TRUE(resizeD3D(0, 0, false, false));
  EXPECT_FALSE(fullscreenNow);
  EXPECT_EQ(backBufferWidth, (int)mode.Width);
  restoreSize();
  EXPECT_EQ(backBufferWidth, TEST_WIDTH);
}

// The reset issues both new queries: once the device has caught up with what was issued
// before the first frame (waitForGpu), the first two frames render at once. (Right after the
// reset the device may not have worked through the queries yet: under Wine an issued event
// query signals only once its command thread got there, so a first frame at once was
// skipped now and then.)
TEST(Frames, TheFirstTwoFramesAfterAResetRenderAtOnce) {
  for (int i = 0; i < 5; i++) {
    ASSERT_TRUE(resizeD3D(0, 0, false, true));
    ASSERT_TRUE(frameQueries[0] && frameQueries[1]);
    waitForGpu();
    EXPECT_TRUE(renderFrame(0)) << i;
    EXPECT_TRUE(renderFrame(0)) << i;
    presentFrame();
    waitForGpu();
    // both frames are done: the next one renders too
    EXPECT_TRUE(renderFrame(0)) << i;
    presentFrame();
  }
}

TEST(Frames, AFrameSetsTheDefaultStates) {
  d3dDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  d3dDevice->SetRenderState(D3DRS_LIGHTING, TRUE);
  d3dDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  waitForGpu();
  ASSERT_TRUE(renderFrame(0));
  presentFrame();
  DWORD v;
  d3dDevice->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, (DWORD)D3DCULL_CCW);
  d3dDevice->GetRenderState(D3DRS_LIGHTING, &v);
  EXPECT_EQ(v, (DWORD)FALSE);
  struct {
    D3DTEXTURESTAGESTATETYPE state;
    DWORD want;
  } stage0[] = {{D3DTSS_COLOROP, D3DTOP_MODULATE}, {D3DTSS_COLORARG1, D3DTA_TEXTURE}, {D3DTSS_COLORARG2, D3DTA_DIFFUSE},
                {D3DTSS_ALPHAOP, D3DTOP_MODULATE}, {D3DTSS_ALPHAARG1, D3DTA_TEXTURE}, {D3DTSS_ALPHAARG2, D3DTA_DIFFUSE}};
  for (auto& c : stage0) {
    d3dDevice->GetTextureStageState(0, c.state, &v);
    EXPECT_EQ(v, c.want) << c.state;
  }
}

TEST(Frames, DeviceFacts) {
  // default samplers: linear filtering, clamped addressing on every stage
  for (DWORD s : {0u, 7u, 15u}) {
    DWORD v;
    d3dDevice->GetSamplerState(s, D3DSAMP_MINFILTER, &v);
    EXPECT_EQ(v, (DWORD)D3DTEXF_LINEAR) << s;
    d3dDevice->GetSamplerState(s, D3DSAMP_ADDRESSW, &v);
    EXPECT_EQ(v, (DWORD)D3DTADDRESS_CLAMP) << s;
  }
  EXPECT_TRUE(checkDevice());
  EXPECT_GT(getFreeVideoMemory(), 0u);
  EXPECT_NE(sceneTarget, nullptr);
  EXPECT_NE(sceneDepth, nullptr);
  D3DSURFACE_DESC d;
  sceneTarget->GetDesc(&d);
  EXPECT_EQ(d.Width, (UINT)TEST_WIDTH);
  EXPECT_EQ(d.Format, D3DFMT_A8R8G8B8);
  sceneDepth->GetDesc(&d);
  EXPECT_EQ(d.Format, D3DFMT_D24S8);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(d3dDevice->GetSwapChain(0, &chain), D3D_OK);
  D3DPRESENT_PARAMETERS pp;
  chain->GetPresentParameters(&pp);
  chain->Release();
  EXPECT_EQ(pp.BackBufferWidth, (UINT)TEST_WIDTH);
  EXPECT_EQ(pp.BackBufferHeight, (UINT)TEST_HEIGHT);
  EXPECT_EQ(pp.MultiSampleType, D3DMULTISAMPLE_NONE);
  EXPECT_FALSE(pp.EnableAutoDepthStencil);
  EXPECT_EQ(pp.PresentationInterval, (UINT)D3DPRESENT_INTERVAL_ONE);
}

}  // namespace
