// Files of the shader and texture tests, in the program folder of the test programs.
#pragma once

#include <cstdint>
#include <string>

// Full path of a name relative to the program folder.
std::string programPath(const std::string& name);
void writeTestFile(const std::string& name, const std::string& bytes);
std::string readTestFile(const std::string& name);
void removeTestFile(const std::string& name);
// Modification time in seconds since 1970, set explicitly (file times have whole seconds).
void setTestFileTime(const std::string& name, int64_t seconds);
// Sets programFolder to the test program's folder and makes its "cache" folder.
void useExeFolderAsProgramFolder();

// A fixed time long before any test runs, for sources that must be older than their cache.
enum : int64_t { OLD_TIME = 1600000000 };
