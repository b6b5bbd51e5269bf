// The on-screen error message: one text shown over the game until it is cleared.
//
// Stand-in until the font layer draws it: this version keeps the text and writes it to the
// log; the font layer's own file replaces screenmsg.cpp (same names) and adds the drawing.
#pragma once

#include "cont/yx_dynArray.h"

// One zero-terminated text; no message when the array is empty.
extern yx_dynArray<char> errorMessage;

// A null or empty text clears the message; any other replaces it (logged as
// "ERROR MESSAGE SET: %s").
void setErrorMessage(const char* text);
// Appends a line; a negative length means up to the terminating zero.
void appendErrorMessage(const char* text, int length);
