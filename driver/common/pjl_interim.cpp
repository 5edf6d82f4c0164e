/*
 * Turns the binary record of an interim screen into strings and answers PJL placeholder keywords
 * from them. ReadPjlInterimRecord takes ids and types straight from the bytes and gets the values
 * through the caller's slot reader, choosing the slots by control type. ResolveInterimKeyword then
 * picks the field a keyword asks for and formats it. The strings are overwritten when the record
 * is destroyed.
 */
#include "pjl_interim.h"

#include <cstdio>
#include <cstring>

#include "model_data_file.h"
#include "pjl_text.h"

namespace {

constexpr size_t kCountAt = 36, kControlsAt = 40, kControlBytes = 440, kScreenIdAt = 4440;
constexpr size_t kIdBytes = 32, kScreenIdBytes = 32;  // the fields' sizes: texts end there at the latest
constexpr size_t kTypeAt = 32, kDateKindAt = 36;
// 40 + 10 * 440 = 4440, so this layout holds only while kMaxInterimControls is 10.
static_assert(kControlsAt + kMaxInterimControls * kControlBytes == kScreenIdAt && kScreenIdAt + kScreenIdBytes == kInterimRecordBytes);

// A stored slot: offset, size and the offset of its 16-bit length.
struct Slot {
  size_t at;
  DWORD bytes;
  size_t lengthAt;
};
// These slots overlap from byte 36 on, so the control's type decides which of them may be read. A
// date has its kind in byte 36 and its year from 37. Each length lies at the first even offset
// after its text: 36 + 401 = 437, hence 438.
constexpr Slot kText{36, 401, 438}, kNumber{36, 17, 54}, kSelection{36, 33, 70};
constexpr Slot kYear{37, 17, 54}, kMonth{56, 17, 74}, kDay{76, 17, 94}, kHour{96, 17, 114}, kMinute{116, 17, 134},
    kZoneHour{136, 17, 154}, kZoneMinute{156, 17, 174};

std::string Text8(const BYTE* p, size_t bytes) { return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), bytes)); }

void Wipe(std::string& s) {
  volatile char* p = s.data();
  // Written through a volatile pointer so that the compiler keeps the stores, and before clear(),
  // after which size() would be 0.
  for (size_t i = 0; i < s.size(); ++i) p[i] = 0;
  s.clear();
}

std::string Format(const char* fmt, long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, fmt, v);
  return buf;
}

// "%02d" of a date field; an empty field stays empty.
std::string TwoDigits(const std::string& field) { return field.empty() ? std::string() : Format("%02ld", long(ParseDecimalDigits(field))); }

}  // namespace

PjlInterimRecord::~PjlInterimRecord() {
  for (PjlInterimControl& c : controls)
    for (std::string* s : {&c.id, &c.text, &c.number, &c.selection, &c.year, &c.month, &c.day, &c.hour, &c.minute, &c.zoneHour, &c.zoneMinute})
      Wipe(*s);
  Wipe(screenId);
}

void ReadPjlInterimRecord(const BYTE* record, const InterimSlotReader& read, PjlInterimRecord* out) {
  // Emptied before the null test, so a missing record leaves no values of an earlier one.
  out->controls.clear();
  out->count = 0;
  out->screenId.clear();
  if (!record) return;
  INT16 count = 0;
  std::memcpy(&count, record + kCountAt, sizeof count);
  // A stored count of -1 becomes 0 and one of 12 becomes 10, which keeps the loop below inside the
  // record.
  out->count = count < 0 ? 0 : count > kMaxInterimControls ? kMaxInterimControls : count;
  out->screenId = Text8(record + kScreenIdAt, kScreenIdBytes);
  auto slot = [&](const BYTE* c, Slot s) { return read ? read(c, s.at, s.bytes, s.lengthAt) : std::string(); };
  for (int i = 0; i < out->count; ++i) {
    const BYTE* c = record + kControlsAt + size_t(i) * kControlBytes;
    PjlInterimControl k;
    k.id = Text8(c, kIdBytes);
    k.type = c[kTypeAt];
    switch (k.type) {
      case 1: case 5: case 9: case 10: k.text = slot(c, kText); break;
      case 2: case 3: k.number = slot(c, kNumber); break;
      case 6: k.selection = slot(c, kSelection); break;
      case 4:
        k.dateKind = c[kDateKindAt];
        k.year = slot(c, kYear), k.month = slot(c, kMonth), k.day = slot(c, kDay), k.hour = slot(c, kHour);
        k.minute = slot(c, kMinute), k.zoneHour = slot(c, kZoneHour), k.zoneMinute = slot(c, kZoneMinute);
        break;
      // A control of another type still enters the list with its id and type, so that list
      // positions match the record's.
      default: break;
    }
    out->controls.push_back(std::move(k));
  }
}

// False means that the keyword is not an interim one. True with *ok false means that it is known
// but has no value here, as with a null record or a control out of range. The control index counts
// from 0.
bool ResolveInterimKeyword(const PjlInterimRecord* r, int control, const PjlPlaceholder& p, std::string* v, bool* ok) {
  const std::string& k = p.keyword;
  // Every interim keyword starts "Inp" but the screen id.
  if (k.compare(0, 3, "Inp") != 0 && k != "InterimScreenID") return false;
  static constexpr const char* kKeywords[] = {
      "InpControlCount", "InpControlNumber", "InpControlID", "InpControlType", "InpStringValue", "InpNumericValue",
      "InpToggleValue", "InpDateTimeYear", "InpDateTimeMonth", "InpDateTimeDay", "InpDateTimeHour", "InpDateTimeMinute",
      "InpDateTimeTZHour", "InpDateTimeTZMinute", "InpSelectionID", "InterimScreenID"};
  bool known = false;
  for (const char* x : kKeywords) known = known || k == x;
  if (!known) return false;
  v->clear();
  *ok = false;
  if (!r) return true;
  if (k == "InpControlCount") return *v = std::to_string(r->count), *ok = true, true;
  // Answered before the range test, so it needs no stored control: index 0 gives "1".
  if (k == "InpControlNumber") return *v = std::to_string(control + 1), *ok = true, true;
  if (k == "InterimScreenID") return *ok = PjlUserText(r->screenId, true, v), true;
  if (control < 0 || size_t(control) >= r->controls.size()) return true;
  const PjlInterimControl& c = r->controls[size_t(control)];
  std::string plain;
  if (k == "InpControlID") {
    *ok = PjlUserText(c.id, p.utf8, v);
    return true;
  }
  if (k == "InpControlType") {
    // Types 2 and 3 share the number slot and differ only in how it is shown. A date whose kind is
    // not 1 to 4 gets no value.
    const int t = c.type;
    if (t == 1 || t == 5 || t == 9 || t == 10) plain = "STRING";
    else if (t == 2) plain = "NUMERIC";
    else if (t == 3) plain = "TOGGLE";
    else if (t == 4 && c.dateKind >= 1 && c.dateKind <= 4) plain = "DATEANDTIME" + std::to_string(c.dateKind);
    else if (t == 6) plain = "STATICSELECT";
    else return true;
  } else if (k == "InpStringValue") {
    // Texts are passed on as UTF-8 whatever the placeholder says; only InpControlID follows
    // p.utf8.
    return *ok = PjlUserText(c.text, true, v), true;
  } else if (k == "InpSelectionID") {
    return *ok = PjlUserText(c.selection, true, v), true;
  } else if (k == "InpNumericValue") {
    plain = Format("%ld", long(ParseDecimalInt(c.number.c_str())));
  } else if (k == "InpToggleValue") {
    plain = ParseDecimalDigits(c.number) ? "true" : "false";
  } else if (k == "InpDateTimeYear") {
    plain = c.year.empty() ? std::string() : Format("%04ld", long(ParseDecimalDigits(c.year)));
  } else if (k == "InpDateTimeMonth") {
    plain = TwoDigits(c.month);
  } else if (k == "InpDateTimeDay") {
    plain = TwoDigits(c.day);
  } else if (k == "InpDateTimeHour") {
    plain = TwoDigits(c.hour);
  } else if (k == "InpDateTimeMinute") {
    plain = TwoDigits(c.minute);
  } else if (k == "InpDateTimeTZHour" || k == "InpDateTimeTZMinute") {
    // The zone's sign is stored with the hour alone but applies to the minutes too: "-05" and "30"
    // give "-05" and "-30". A part that is zero gets no sign, so "-00" gives "00".
    const bool west = !c.zoneHour.empty() && c.zoneHour[0] == '-';
    if (k == "InpDateTimeTZHour") {
      const DWORD h = ParseDecimalDigits(west ? std::string_view(c.zoneHour).substr(1) : std::string_view(c.zoneHour));
      plain = Format(west && h ? "-%02ld" : "%02ld", long(h));
    } else {
      const DWORD m = ParseDecimalDigits(c.zoneMinute);
      plain = Format(west && m ? "-%02ld" : "%02ld", long(m));
    }
  }
  *v = std::move(plain);
  *ok = true;
  return true;
}
