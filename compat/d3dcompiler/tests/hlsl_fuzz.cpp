// Fuzz target: arbitrary text through the preprocessor, the parser and the whole compile
// (both profiles, with an include that refers back to the input).
#include <cstdint>
#include <cstring>
#include <string>

#include <cstdio>
#include <cstdlib>

#include "bytecode_rules.h"
#include "hlsl.h"

namespace {

struct SelfIncluder : HlslIncluder {
  std::string text;
  bool open(bool, const char* name, const void*, const void** data, size_t* size) override {
    if (strcmp(name, "self.h") != 0) return false;
    *data = text.data();
    *size = text.size();
    return true;
  }
  void close(const void*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 20000) return 0;
  SelfIncluder inc;
  inc.text.assign(reinterpret_cast<const char*>(data), size);
  HlslCompileArgs a;
  a.source = inc.text.data();
  a.sourceSize = inc.text.size();
  a.fileName = "fuzz.hlsl";
  a.includer = &inc;
  a.macros.push_back({"VSH", " 1"});
  std::string out, err;
  hlslPreprocess(a, &out, &err);
  const char* entries[] = {"main", "vsh", "psh"};
  for (const char* profile : {"vs_2_0", "ps_2_0"}) {
    a.profile = profile;
    for (const char* e : entries) {
      a.entry = e;
      HlslResult r = hlslCompile(a);
      if (r.ok) {
        std::string listing;
        if (!hlslDisassemble(r.code.data(), r.code.size() * 4, &listing)) abort();
        // what compiles must be valid shader-model-2 code
        std::string broken = checkSm2Rules(r.code);
        if (!broken.empty()) {
          fprintf(stderr, "%s %s: %s\n%s\n", profile, e, broken.c_str(), listing.c_str());
          abort();
        }
      }
    }
  }
  // the disassembler on raw bytes
  std::string listing;
  hlslDisassemble(data, size & ~(size_t)3, &listing);
  return 0;
}
