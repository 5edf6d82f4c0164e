// The interim input controls of an authentication server in the PJL job
// header: the user's answers to the server's input screen (the 4,472-byte
// interim input record: a 16-bit control count at byte 36, up to ten
// 440-byte controls from byte 40, the screen id at byte 4440) and the
// keywords that write them. Every text is read only as far as its field
// goes and reaches PJL through the user-text rule.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "template_expand.h"

inline constexpr size_t kInterimRecordBytes = 4472;
inline constexpr int kMaxInterimControls = 10;

struct PjlInterimControl {
  std::string id;
  int type = 0;      // 1, 5, 9, 10 text; 2 number; 3 toggle; 4 date and time; 6 selection
  int dateKind = 0;  // type 4: 1 date and time, 2 date, 3 time, 4 with the time zone
  // The deciphered values the type uses.
  std::string text, number, selection, year, month, day, hour, minute, zoneHour, zoneMinute;
};

// A record's controls and screen id, deciphered. The values may be the
// user's answers to the server: the destructor clears them.
struct PjlInterimRecord {
  int count = 0;  // 0 to 10
  std::vector<PjlInterimControl> controls;
  std::string screenId;
  PjlInterimRecord() = default;
  PjlInterimRecord(const PjlInterimRecord&) = delete;
  PjlInterimRecord& operator=(const PjlInterimRecord&) = delete;
  ~PjlInterimRecord();
};

// Deciphers one stored slot of a control: the control's 440 bytes, the
// slot's offset and size, the offset of its 16-bit stored length. Empty
// when the slot holds nothing.
using InterimSlotReader = std::function<std::string(const BYTE* control, size_t at, DWORD bytes, size_t lengthAt)>;

// Reads a whole record (kInterimRecordBytes bytes).
void ReadPjlInterimRecord(const BYTE* record, const InterimSlotReader& read, PjlInterimRecord* out);

// The interim keywords ("InpControlCount", "InpControlNumber",
// "InpControlID", "InpControlType", the value keywords and
// "InterimScreenID") for control `control` of the record. false when the
// keyword is not one of them; otherwise *ok is its result. Without a record
// each of them fails.
bool ResolveInterimKeyword(const PjlInterimRecord* record, int control, const PjlPlaceholder& p, std::string* value, bool* ok);
