// Runs the GUI's fatal-path helper program (kiln_gui_fatal, beside the test program) with one
// case name; returns its exit code with what it wrote on standard error.
#pragma once

#include <string>

int runGuiFatalCase(const char* name, std::string* err);
