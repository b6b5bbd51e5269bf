// Helper program of the fatal-path tests: runs one case, which must end in the fatal path
// (exit code 100, message on standard error).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "d3d_fixture.h"
#include "d3d_shaders.h"
#include "dds_files.h"
#include "ddsTexture.h"
#include "log.h"
#include "test_files.h"
#include "test_shaders.h"

static void loadDds(const TestDds& dds, size_t dataBytes) {
  writeTestFile("kst_child.dds", dds.bytes(dataBytes));
  loadDdsTexture("kst_child.dds");
}

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::string c = argv[1];
  useExeFolderAsProgramFolder();
  strcpy(vertexShaderProfile, "vs_2_0");
  strcpy(pixelShaderProfile, "ps_2_0");
  fatalShutdownRoutine = closeD3D;
  if (!openTestDevice()) return 2;
  writeTestFile("kst_child.sh", PLAIN_SHADER);

  if (c == "shader-65") {
    for (int i = 0; i < 65; i++) {
      char defines[32];
      int n = snprintf(defines, sizeof defines, "N%c%d", 0, i);
      defines[n + 1] = 0;
      createShader("kst_child.sh", defines);
    }
  } else if (c == "no-cache-no-compiler") {
    removeTestFile("cache/kst_child.sh.cache");
    shaderCompile = nullptr;
    shaderDisassemble = nullptr;
    createShader("kst_child.sh", nullptr);
  } else if (c == "cut-cache-no-compiler") {
    releaseShader(createShader("kst_child.sh", nullptr));
    std::string cache = readTestFile("cache/kst_child.sh.cache");
    writeTestFile("cache/kst_child.sh.cache", cache.substr(0, cache.size() - 8));
    shaderCompile = nullptr;
    shaderDisassemble = nullptr;
    createShader("kst_child.sh", nullptr);
  } else if (c == "broken-no-cache") {
    writeTestFile("kst_child_broken.sh", BROKEN_SHADER);
    createShader("kst_child_broken.sh", nullptr);
  } else if (c == "release-unreferenced") {
    releaseShader(&shaderTable[5]);
  } else if (c == "long-file-name") {
    createShader(std::string(300, 'f').c_str(), nullptr);
  } else if (c == "dds-missing") {
    removeTestFile("kst_child.dds");
    loadDdsTexture("kst_child.dds");
  } else if (c == "dds-pitch-and-linear") {
    TestDds d = TestDds::dxt1(8, 8, 1);
    d.h.flags |= DDSD_PITCH;
    loadDds(d, 32);
  } else if (c == "dds-caps2") {
    TestDds d = TestDds::rgb(4, 4, 1, true);
    d.h.caps2 = 0x200;  // cube map
    loadDds(d, 64);
  } else if (c == "dds-pixel-format-size") {
    TestDds d = TestDds::dxt1(8, 8, 1);
    d.h.pfSize = 24;
    loadDds(d, 32);
  } else if (c == "dds-24-bit") {
    TestDds d = TestDds::rgb(4, 4, 1, false, 24);
    loadDds(d, 64);
  } else if (c == "dds-short-data") {
    TestDds d = TestDds::dxt1(256, 256, 9);
    loadDds(d, d.dataSize() - 1);
  }
  closeTestDevice();
  return 0;
}
