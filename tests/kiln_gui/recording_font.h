// A stand-in for the font layer that records its calls (see recording_font.cpp).
#pragma once

#include <stdarg.h>

#include <string>
#include <vector>

extern std::vector<std::string> fontCalls;
