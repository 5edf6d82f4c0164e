// The inter-sheet (tab and per-page) lists as the per-page dialog stores
// them per user and the renderers receive them: an 82-byte block (name,
// entry count, entry pointer, tab settings) followed by 574-byte entries.
#pragma once

#include "plat/registry.h"
#include "plat/types.h"

namespace intersheet {

// The block.
inline constexpr DWORD kBlockSize = 82;
inline constexpr DWORD kBlockNameBytes = 34;  // UTF-16[17]
inline constexpr DWORD kBlockCount = 34;      // 32-bit
inline constexpr DWORD kBlockEntries = 38;    // pointer, re-aimed by every holder of a copy
inline constexpr DWORD kBlockTabSettings = 46;
inline constexpr DWORD kTabSettingsSize = 36;
// The most entries a list holds.
inline constexpr DWORD kMaxEntries = 256;

// An entry.
inline constexpr DWORD kEntrySize = 574;
inline constexpr DWORD kEntryPageList = 0;  // UTF-16: "3-5,9"
inline constexpr DWORD kEntryPageListUnits = 33;
inline constexpr DWORD kEntryKind = 66;     // 32-bit, 0 to 4
inline constexpr DWORD kEntryTabFlag = 82;  // 32-bit
inline constexpr DWORD kEntryTabText = 86;  // UTF-16, lines split by CR LF
inline constexpr DWORD kEntryTabTextUnits = 193;
inline constexpr DWORD kEntryTabPosition = 472;
inline constexpr DWORD kEntryDirection = 476;  // 1 or 2
inline constexpr DWORD kEntryAlignH = 480;
inline constexpr DWORD kEntryAlignV = 484;
inline constexpr DWORD kEntryFace = 488;  // UTF-16[32]
inline constexpr DWORD kEntryFaceUnits = 32;
inline constexpr DWORD kEntryStyle = 552;     // 1 bold, 2 italic, 3 both
inline constexpr DWORD kEntryFontSize = 556;  // points
inline constexpr DWORD kEntrySkip = 570;      // 16-bit: entries with a non-zero word are not used

// 1 when the entry's page list ("3-5,9", blanks ignored) holds the page, 0
// when not, -1 when an item has more than one dash (a search ends there).
int PageListHolds(const BYTE* entry, DWORD page);

// Reads a list from its key (null: no key) into one LocalAlloc'd block: the
// block (its name cut to 16 units, its entry count and its tab settings)
// with its entry pointer aimed at the entries that follow it. Only entries
// whose skip word is 0 are kept, in order; the first entry missing or of
// another size ends the list, and a stored count above kMaxEntries reads as
// an empty list. Null only when memory runs out; free with LocalFree.
BYTE* ReadListFromKey(HKEY key);

// Whether an entry of the list asks for tab text and carries some.
bool ListHasTabText(const BYTE* list);

}  // namespace intersheet
