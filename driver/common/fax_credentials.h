// The credential hand-offs of a fax job between the fax UI core and the
// rendering core: the CredentialRecord (636 bytes, the user's stored
// credentials) and the UserAuthRecord (604 bytes, the job's authentication
// values kept for the page starts), as tables of where each field of a record
// lives in the fax settings record (OEMDEV). Passwords stay enciphered; their
// lengths travel beside them.
#pragma once

#include "plat/types.h"

namespace faxcred {

inline constexpr DWORD kCredentialRecordSize = 636;
inline constexpr DWORD kUserAuthRecordSize = 604;

// One field: its offset in the record and in the settings, its width in
// bytes. A text field (UTF-16) ends in a zero unit in the settings whatever
// the record holds; a length field gives the bytes used of the password
// field named by `of` (the index of that row), and a length above the
// password field's width makes the record invalid.
struct Field {
  DWORD record, settings, width;
  enum Kind { kBytes, kText, kLength } kind;
  int of;
};

// CredentialRecord -> settings.
inline constexpr Field kCredentialFields[] = {
    {0, 7070, 1, Field::kBytes, 0},      // user type
    {2, 7072, 162, Field::kText, 0},     // user name
    {164, 7234, 81, Field::kBytes, 0},   // user password
    {246, 7316, 2, Field::kLength, 2},   // its length
    {248, 7318, 26, Field::kText, 0},    // department name
    {274, 7344, 73, Field::kBytes, 0},   // department password
    {348, 7418, 2, Field::kLength, 5},   // its length
    {350, 1108, 2, Field::kBytes, 0},    // server setting
    {352, 604, 34, Field::kText, 0},     // secure-print ID
    {386, 638, 73, Field::kBytes, 0},    // secure-print password
    {460, 712, 2, Field::kLength, 9},    // its length
    {462, 3024, 73, Field::kBytes, 0},   // pass-copy password
    {536, 3098, 2, Field::kLength, 11},  // its length
    {538, 603, 1, Field::kBytes, 0},     // output method
    {540, 714, 62, Field::kText, 0},     // box file name
    {602, 776, 34, Field::kText, 0},     // box number
};

// UserAuthRecord <-> settings.
inline constexpr Field kUserAuthFields[] = {
    {0, 7070, 1, Field::kBytes, 0},      // user type
    {1, 7072, 162, Field::kText, 0},     // user name, at most 80 units
    {163, 7234, 81, Field::kBytes, 0},   // user password
    {244, 7316, 2, Field::kLength, 2},   // its length
    {246, 7318, 26, Field::kText, 0},    // department, at most 12 units
    {272, 7344, 73, Field::kBytes, 0},   // department password
    {345, 7418, 2, Field::kLength, 5},   // its length
    {347, 1108, 2, Field::kBytes, 0},    // server setting
    {349, 1110, 162, Field::kText, 0},   // tree or domain name, at most 80 units
    {511, 1272, 18, Field::kText, 0},    // expense code, at most 8 units
    {529, 1290, 73, Field::kBytes, 0},   // expense code password
    {602, 1364, 2, Field::kLength, 10},  // its length
};

// True when every password length of the record fits its field.
template <size_t N>
bool LengthsFit(const Field (&fields)[N], const BYTE* record) {
  for (const Field& f : fields) {
    if (f.kind != Field::kLength) continue;
    const INT16 n = INT16(record[f.record] | (record[f.record + 1] << 8));
    if (n < 0 || DWORD(n) > fields[f.of].width) return false;
  }
  return true;
}

// Copies a record's fields into the settings (a text cut to its field with a
// zero unit); false, with the settings untouched, when a length does not fit.
template <size_t N>
bool ApplyToSettings(const Field (&fields)[N], const BYTE* record, BYTE* settings) {
  if (!LengthsFit(fields, record)) return false;
  for (const Field& f : fields) {
    for (DWORD i = 0; i < f.width; ++i) settings[f.settings + i] = record[f.record + i];
    if (f.kind == Field::kText) settings[f.settings + f.width - 2] = settings[f.settings + f.width - 1] = 0;
  }
  return true;
}

// The record's fields taken from the settings (the rest of the record is
// left as it is).
template <size_t N>
void TakeFromSettings(const Field (&fields)[N], const BYTE* settings, BYTE* record) {
  for (const Field& f : fields) {
    for (DWORD i = 0; i < f.width; ++i) record[f.record + i] = settings[f.settings + i];
    if (f.kind == Field::kText) record[f.record + f.width - 2] = record[f.record + f.width - 1] = 0;
  }
}

}  // namespace faxcred
