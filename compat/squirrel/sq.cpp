// sq: runs a Squirrel script file.
//
//   sq script.nut [args...]   runs the script (print goes to standard output, errors to
//                             standard error); exit status 0 on success, 1 on a compile or
//                             runtime error, 2 on a bad command line or unreadable file
//   sq --bench script.nut...  runs each script and prints "name: milliseconds" per script
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <string>

#include "squirrel.h"
#include "sqstdmath.h"
#include "sqstdstring.h"

static void printFunc(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stdout, fmt, ap);
  va_end(ap);
}
static void errorFunc(HSQUIRRELVM, const SQChar* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}
static void compileError(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column) {
  fprintf(stderr, "%s line = (%d) column = (%d) : error %s\n", source, line, column, desc);
}
// runtime errors: the message and the call stack with each level's locals
static SQInteger errorHandler(HSQUIRRELVM v) {
  const SQChar* msg = "unknown";
  if (sq_gettop(v) >= 2) {
    if (SQ_SUCCEEDED(sq_tostring(v, 2))) sq_getstring(v, -1, &msg);
  }
  fprintf(stderr, "\nAN ERROR HAS OCCURRED [%s]\n\nCALLSTACK\n", msg);
  SQStackInfos si;
  for (SQInteger level = 1; SQ_SUCCEEDED(sq_stackinfos(v, level, &si)); level++) {
    fprintf(stderr, "*FUNCTION [%s()] %s line [%d]\n", si.funcname ? si.funcname : "unknown",
            si.source ? si.source : "unknown", si.line);
  }
  return 0;
}

static bool readFile(const char* path, std::string& out) {
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
  fclose(f);
  return true;
}

static int runScript(const char* path, int argc, char** argv, double* ms) {
  std::string text;
  if (!readFile(path, text)) {
    fprintf(stderr, "sq: cannot read '%s'\n", path);
    return 2;
  }
  HSQUIRRELVM v = sq_open(1024);
  sq_setprintfunc(v, printFunc, errorFunc);
  sq_setcompilererrorhandler(v, compileError);
  sq_newclosure(v, errorHandler, 0);
  sq_seterrorhandler(v);
  sq_pushroottable(v);
  sqstd_register_mathlib(v);
  sqstd_register_stringlib(v);
  sq_pop(v, 1);
  int rc = 1;
  auto t0 = std::chrono::steady_clock::now();
  if (SQ_SUCCEEDED(sq_compilebuffer(v, text.data(), (SQInteger)text.size(), path, SQTrue))) {
    sq_pushroottable(v);
    for (int i = 0; i < argc; i++) sq_pushstring(v, argv[i], -1);
    if (SQ_SUCCEEDED(sq_call(v, 1 + argc, SQFalse, SQTrue))) rc = 0;
    sq_pop(v, 1);
  }
  auto t1 = std::chrono::steady_clock::now();
  if (ms) *ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
  fflush(stdout);
  sq_collectgarbage(v);
  sq_close(v);
  return rc;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: sq script.nut [args...] | sq --bench script.nut...\n");
    return 2;
  }
  if (strcmp(argv[1], "--bench") == 0) {
    int rc = 0;
    for (int i = 2; i < argc; i++) {
      double ms = 0;
      FILE* saved = stdout;
      (void)saved;
      int r = runScript(argv[i], 0, nullptr, &ms);
      if (r) rc = r;
      std::string name = argv[i];
      size_t s = name.find_last_of("/\\");
      if (s != std::string::npos) name = name.substr(s + 1);
      size_t d = name.rfind('.');
      if (d != std::string::npos) name = name.substr(0, d);
      printf("%s_ms: %.1f\n", name.c_str(), ms);
      fflush(stdout);
    }
    return rc;
  }
  return runScript(argv[1], argc - 2, argv + 2, nullptr);
}
