// Runs the fatal-path helper program (kiln_core_fatal, beside the test program) with one case
// name, and returns its exit code with what it wrote on standard error.
#pragma once

#include <string>

int runFatalCase(const char* name, std::string* err);
