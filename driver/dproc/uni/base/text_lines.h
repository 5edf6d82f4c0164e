// Line handling of the texts the library shows: the model's two-character
// line-break escape, and appending a line to a fixed-size text buffer.
#pragma once

#include <cstddef>

#include "plat/types.h"

// Each backslash-n pair becomes a space and a line feed, in place.
void ExpandLineBreaks(LPWSTR text);

// Appends a line: the buffer is first ended at its last unit; an empty
// buffer takes the text, otherwise CR LF and then the text follow, each as
// far as it fits before the last unit.
void AppendTextLineBounded(LPWSTR buffer, size_t capacity, LPCWSTR text);
