// Fatal paths of the shader table and the DDS loader, each in a run of the helper program.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "child_run.h"
#include "test_files.h"

namespace {


TEST(FatalPaths, EndTheProgramWithTheirMessage) {
  useExeFolderAsProgramFolder();
  const std::string notDds = "Texture '" + programPath("kst_child.dds") + "' is not a DDS";
  struct {
    const char* name;
    std::string message;
  } cases[] = {
      {"shader-65", "reached maximum shader count!"},
      {"no-cache-no-compiler", "can't create shader from cache for 'kst_child.sh'"},
      {"cut-cache-no-compiler", "can't create shader from cache for 'kst_child.sh'"},
      {"broken-no-cache", "can't create shader from 'kst_child_broken.sh'"},
      {"release-unreferenced", "failed ASSERT(s->refcount>0)"},
      {"long-file-name", "failed ASSERT(l<BS)"},
      {"dds-missing", "Error loading file '" + programPath("kst_child.dds") + "'"},
      {"dds-pitch-and-linear", notDds},
      {"dds-caps2", notDds},
      {"dds-pixel-format-size", notDds},
      {"dds-24-bit", notDds},
      {"dds-short-data", notDds},
  };
  for (auto& c : cases) {
    ChildRun r = runChild("kiln_shaders_child", c.name);
    EXPECT_EQ(r.exitCode, 100) << c.name << "\n" << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << c.name << "\n" << r.output;
  }
}

}  // namespace
