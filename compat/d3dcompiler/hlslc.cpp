// hlslc: compiles one HLSL file for vs_2_0 or ps_2_0 with the portable core.
//
//   hlslc [-E entry] [-T profile] [-D NAME[=VALUE]]... [-I dir]... [-WX] [-Fo out.bin] file
//
// Prints the listing on success and the diagnostics on failure; exit code 0 on success, 1 on a compile error, 2 on bad usage.
#include "hlsl.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool readFile(const std::string& path, std::string* out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  out->clear();
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  fclose(f);
  return true;
}

// Includes are looked up in the main file's folder, then in each -I folder.
struct FileIncluder : HlslIncluder {
  std::vector<std::string> dirs;
  bool open(bool, const char* name, const void*, const void** data, size_t* size) override {
    for (const std::string& d : dirs) {
      std::string* text = new std::string;
      if (readFile(d.empty() ? name : d + "/" + name, text)) {
        *data = text->data();
        *size = text->size();
        held.push_back(text);
        return true;
      }
      delete text;
    }
    return false;
  }
  void close(const void* data) override {
    for (size_t i = 0; i < held.size(); i++)
      if (held[i]->data() == data) {
        delete held[i];
        held.erase(held.begin() + i);
        return;
      }
  }
  ~FileIncluder() override {
    for (std::string* s : held) delete s;
  }
  std::vector<std::string*> held;
};

int usage() {
  fprintf(stderr, "usage: hlslc [-E entry] [-T vs_2_0|ps_2_0] [-D NAME[=VALUE]] [-I dir] [-WX] [-Fo out] file\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  HlslCompileArgs a;
  FileIncluder inc;
  std::string file, outPath, entry = "main", profile = "vs_2_0";
  for (int i = 1; i < argc; i++) {
    std::string s = argv[i];
    auto value = [&](const char* flag) -> std::string {
      size_t l = strlen(flag);
      if (s.size() > l) return s.substr(l);
      if (i + 1 >= argc) {
        usage();
        exit(2);
      }
      return argv[++i];
    };
    if (s.rfind("-E", 0) == 0) entry = value("-E");
    else if (s.rfind("-T", 0) == 0) profile = value("-T");
    else if (s.rfind("-D", 0) == 0) {
      std::string d = value("-D");
      size_t eq = d.find('=');
      HlslMacro m;
      m.name = d.substr(0, eq);
      m.value = eq == std::string::npos ? "1" : d.substr(eq + 1);
      a.macros.push_back(m);
    } else if (s.rfind("-I", 0) == 0) inc.dirs.push_back(value("-I"));
    else if (s == "-WX") a.flags |= HLSL_FLAG_WARNINGS_ARE_ERRORS;
    else if (s.rfind("-Fo", 0) == 0) outPath = value("-Fo");
    else if (!s.empty() && s[0] == '-') return usage();
    else file = s;
  }
  if (file.empty()) return usage();
  std::string src;
  if (!readFile(file, &src)) {
    fprintf(stderr, "hlslc: can't read '%s'\n", file.c_str());
    return 2;
  }
  size_t slash = file.find_last_of('/');
  inc.dirs.insert(inc.dirs.begin(), slash == std::string::npos ? std::string() : file.substr(0, slash));
  a.entry = entry.c_str();
  a.profile = profile.c_str();
  a.source = src.data();
  a.sourceSize = src.size();
  a.fileName = file.c_str();
  a.includer = &inc;
  HlslResult r = hlslCompile(a);
  fputs(r.errors.c_str(), stderr);
  if (!r.ok) return 1;
  std::string listing;
  hlslDisassemble(r.code.data(), r.code.size() * 4, &listing);
  fputs(listing.c_str(), stdout);
  if (!outPath.empty()) {
    FILE* f = fopen(outPath.c_str(), "wb");
    if (!f || fwrite(r.code.data(), 4, r.code.size(), f) != r.code.size()) {
      fprintf(stderr, "hlslc: can't write '%s'\n", outPath.c_str());
      if (f) fclose(f);
      return 2;
    }
    fclose(f);
  }
  return 0;
}
