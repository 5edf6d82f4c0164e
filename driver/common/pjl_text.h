// User and document texts as PJL values. Whatever reaches a PJL value from a
// user or a document (job and document names, user names, host names, box
// file names, addresses) passes through here, so that it can never end its
// value or its line and start a PJL command of its own.
#pragma once

#include <string>
#include <string_view>

// A user or document text as a PJL value: UTF-8, or the ANSI code page when
// utf8 is false. The characters that would end the value or its line
// (double quote, CR, LF, ESC and every other control character) are removed;
// a pair of backslashes stays a pair of backslashes. false when the text is
// not valid UTF-8 or cannot be written whole in the ANSI code page: the
// command is then refused rather than sent with another name.
bool PjlUserText(std::string_view text, bool utf8, std::string* out);
