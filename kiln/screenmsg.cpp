// Stand-in for the on-screen error message of the font layer (declared in font.h) until the
// font layer's own implementation lands: the message is kept and written to the log, as there
// is nothing to draw it with yet. Delete this file when font.cpp defines these functions.
#include <cstring>

#include "cont/yx_dynArray.h"
#include "font.h"
#include "log.h"

// one zero-terminated text; no message when empty
static yx_dynArray<char> errorMessage;

void setErrorMessage(const char* text) {
  if (!text || !*text) {
    errorMessage.clear();
    return;
  }
  int n = (int)strlen(text);
  errorMessage.resize(n + 1);
  memcpy(errorMessage.getData(), text, (size_t)n + 1);
  logMessage("ERROR MESSAGE SET: %s", text);
}

void appendErrorMessage(const char* text, int length) {
  if (!text || length == 0) return;
  if (length < 0) length = (int)strlen(text);
  if (length == 0) return;
  if (errorMessage.isEmpty()) {
    errorMessage.append(length, text);
    errorMessage.push(0);
  } else {
    char newline = '\n';
    errorMessage.insert(errorMessage.getNum() - 1, 1, &newline);
    errorMessage.insert(errorMessage.getNum() - 1, length, text);
  }
  // without a font the message is only seen in the log
  logMessage("ERROR MESSAGE: %.*s", length, text);
}

const char* getErrorMessage() { return errorMessage.isEmpty() ? nullptr : errorMessage.getData(); }
