// Runs a helper program of the fatal-path tests: a program beside the test program that is
// given one case name, ends through the path under test and is judged by its exit code and
// what it wrote.
//
//   ChildRun r = runChild("kiln_d3d_child", "decl-65");
//   EXPECT_EQ(r.exitCode, 100);
//   EXPECT_NE(r.output.find("reached maximum vertex declaration count"), std::string::npos);
//
// The name has no ".exe" (added under Windows). Under Windows the fatal-error message box is
// closed when it appears, and a child still running after two minutes is ended (exit code 1).
#pragma once

#include <string>

struct ChildRun {
  int exitCode;        // -1 when the program could not be started
  std::string output;  // its standard error, and its standard output when asked for
};

ChildRun runChild(const char* program, const char* caseName, bool withStdout = false);
