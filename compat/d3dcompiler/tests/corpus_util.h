// Corpus helpers shared by the tests: the corpus files, their stages, and a compile
// through the core with the stage macros the game passes (VSH / PSH = " 1").
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "hlsl.h"

#ifndef HLSL_CORPUS_DIR
#error HLSL_CORPUS_DIR must name the corpus folder
#endif

struct CorpusShader {
  std::string file;    // name inside the corpus folder
  std::vector<std::string> stages;  // "vs", "ps"
};

inline bool readCorpusFile(const std::string& name, std::string* out) {
  std::string path = std::string(HLSL_CORPUS_DIR) + "/" + name;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[8192];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

// Includes resolve inside the corpus folder; every name opened is recorded.
struct CorpusIncluder : HlslIncluder {
  std::vector<std::string> opened;
  std::vector<std::string*> held;
  bool open(bool, const char* name, const void*, const void** data, size_t* size) override {
    std::string* text = new std::string;
    if (!readCorpusFile(name, text)) {
      delete text;
      return false;
    }
    opened.push_back(name);
    held.push_back(text);
    *data = text->data();
    *size = text->size();
    return true;
  }
  void close(const void* data) override {
    for (size_t i = 0; i < held.size(); i++)
      if (held[i]->data() == data) {
        delete held[i];
        held.erase(held.begin() + i);
        return;
      }
  }
  ~CorpusIncluder() override {
    for (std::string* s : held) delete s;
  }
};

// Every corpus shader: the "// stages:" first line names the entry points vsh/psh.
std::vector<CorpusShader> corpusShaders();

inline HlslResult compileCorpus(const std::string& file, const std::string& stage, uint32_t flags = 0x48001) {
  std::string src;
  HlslResult r;
  if (!readCorpusFile(file, &src)) {
    r.errors = "can't read " + file;
    return r;
  }
  CorpusIncluder inc;
  HlslCompileArgs a;
  a.source = src.data();
  a.sourceSize = src.size();
  a.fileName = file.c_str();
  a.includer = &inc;
  std::string entry = stage + "h", profile = stage + "_2_0";
  a.entry = entry.c_str();
  a.profile = profile.c_str();
  a.flags = flags;
  a.macros.push_back({stage == "vs" ? "VSH" : "PSH", " 1"});
  return hlslCompile(a);
}
