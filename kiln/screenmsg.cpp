// The on-screen error message without a font: kept and logged (see screenmsg.h).
#include "screenmsg.h"

#include <cstring>

#include "log.h"

yx_dynArray<char> errorMessage;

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
