#include "corpus_util.h"

#include <algorithm>
#include <sstream>

// The corpus list is fixed here so that a missing file is a test failure, not a
// silently shorter run.
static const char* const kFiles[] = {
    "arrays.hlsl",        "basic_transform.hlsl", "clip_discard.hlsl",    "compare_select.hlsl",
    "flatten_if.hlsl",    "font.hlsl",            "functions.hlsl",       "includes.hlsl",
    "instanced_cube.hlsl", "int_bool.hlsl",       "lighting.hlsl",        "math_intrinsics.hlsl",
    "matrix_ops.hlsl",    "misc_syntax.hlsl",     "postfx.hlsl",          "preprocessor.hlsl",
    "row_major_mul.hlsl", "skinning.hlsl",        "structs.hlsl",         "switch_case.hlsl",    "swizzle_mask.hlsl",    "tex_proj_bias.hlsl",
    "textured.hlsl",      "transcendental.hlsl",  "unrolled_loop.hlsl",   "vectors.hlsl",
};

std::vector<CorpusShader> corpusShaders() {
  std::vector<CorpusShader> out;
  for (const char* f : kFiles) {
    CorpusShader s;
    s.file = f;
    std::string text;
    if (readCorpusFile(f, &text)) {
      std::string first = text.substr(0, text.find('\n'));
      size_t at = first.find("stages:");
      if (at != std::string::npos) {
        std::istringstream in(first.substr(at + 7));
        std::string st;
        while (in >> st) s.stages.push_back(st);
      }
    }
    out.push_back(s);
  }
  return out;
}
