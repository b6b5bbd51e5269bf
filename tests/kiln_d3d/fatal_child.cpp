// Helper program for the fatal-path tests: runs one case, which must end in the fatal path
// (exit code 100, message on standard error).
#include <cstring>
#include <vector>

#include "d3d_fixture.h"
#include "log.h"

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  const char* c = argv[1];
  fatalShutdownRoutine = closeD3D;
  if (!strcmp(c, "vb-no-device")) createVertexBuffer(16, 0);
  if (!strcmp(c, "memory-no-device")) getFreeVideoMemory();
  if (!openTestDevice()) return 2;
  if (!strcmp(c, "decl-32")) {
    std::vector<VertexDeclElement> list;
    for (int i = 0; i < 32; i++) list.push_back({(uint16_t)(i * 4), 0, 1, 3, (uint8_t)(i % 8)});
    list.push_back({0, VDECL_END_STREAM, 0, 0, 0});
    getVertexDecl(list.data());
  } else if (!strcmp(c, "decl-65")) {
    for (int i = 0; i < 65; i++) {
      const VertexDeclElement list[] = {{(uint16_t)(i * 4), 0, 1, 0, 0}, {0, VDECL_END_STREAM, 0, 0, 0}};
      getVertexDecl(list);
    }
  } else if (!strcmp(c, "resolve-null")) {
    resolveSceneToTexture(nullptr);
  } else if (!strcmp(c, "draw-no-decl") || !strcmp(c, "draw-indexed-no-decl")) {
    beginScene();
    setVertexDecl(nullptr);
    if (c[5] == 'n') drawPrimitive(4, 0, 1);
    else drawIndexed(4, 0, 0, 3, 0, 1);
  }
  closeTestDevice();
  return 0;
}
