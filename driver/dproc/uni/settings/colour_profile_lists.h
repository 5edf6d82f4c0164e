// The three per-user lists of colour profiles downloaded to a printer (RGB
// source, simulation, destination), kept under the printer's per-user key
// ("...\Printer Resident\<list>") as a count and one 172-byte record value
// per entry. A list in memory is a zeroed local-heap buffer of 12 records,
// owned by the caller (LocalFree).
#pragma once

#include "plat/types.h"

inline constexpr DWORD kColourProfileRecordBytes = 172;
inline constexpr UINT32 kColourProfileListCapacity = 12;
inline constexpr DWORD kColourProfileListBytes = kColourProfileRecordBytes * kColourProfileListCapacity;

enum class ColourProfileKind { RgbSource, Simulation, Destination };

// Reads a list: *list gets a new buffer (also when nothing is read; null only
// without memory, then the answer is 0); *count the stored count, or stays
// as it was when the key or the count does not read. A stored count above
// the buffer's 12 records reads nothing and answers ERROR_INVALID_DATA (the
// stored list is damaged and is left for the caller not to overwrite).
// Answers a Win32 error code.
DWORD ReadColourProfileList(ColourProfileKind kind, HANDLE printer, BYTE** list, UINT32* count);
// Writes COUNT records (at most 12): the count, then the records from 0 on,
// stopping at the first that fails. Answers a Win32 error code.
DWORD WriteColourProfileList(ColourProfileKind kind, HANDLE printer, const BYTE* records, UINT32 count);

inline DWORD ReadRGBSourceProfiles(HANDLE printer, BYTE** list, UINT32* count) {
  return ReadColourProfileList(ColourProfileKind::RgbSource, printer, list, count);
}
inline DWORD ReadSimulationProfiles(HANDLE printer, BYTE** list, UINT32* count) {
  return ReadColourProfileList(ColourProfileKind::Simulation, printer, list, count);
}
inline DWORD ReadDestinationProfiles(HANDLE printer, BYTE** list, UINT32* count) {
  return ReadColourProfileList(ColourProfileKind::Destination, printer, list, count);
}
inline DWORD WriteRGBSourceProfiles(HANDLE printer, const BYTE* records, UINT32 count) {
  return WriteColourProfileList(ColourProfileKind::RgbSource, printer, records, count);
}
inline DWORD WriteSimulationProfiles(HANDLE printer, const BYTE* records, UINT32 count) {
  return WriteColourProfileList(ColourProfileKind::Simulation, printer, records, count);
}
inline DWORD WriteDestinationProfiles(HANDLE printer, const BYTE* records, UINT32 count) {
  return WriteColourProfileList(ColourProfileKind::Destination, printer, records, count);
}

// Display texts of a profile record. Both write into a buffer of 260
// characters, cut to 259.
inline constexpr DWORD kColourProfileTextUnits = 260;
// The display name of the model's "Prof_Location" row of that value; empty
// when no row has it.
void GetProfileLocationText(UINT32 location, LPWSTR out);
// "<file> (<profile>) <location>", or "<file> <location>" when the profile
// name is empty. 1, or 0 without working memory (nothing written).
BOOL FormatColorProfileText(const BYTE* record, LPWSTR out);
