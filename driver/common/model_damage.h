// Damaged copies of a compiled model data file, for the tests and the
// memory-checker run of the reader's callers: a record cut short by the end
// of the file, an offset past the end, a file cut short.
//
// The functions work on the raw bytes, independently of the reader under
// test. A cut record is made by copying the first `keep` bytes of a record
// to the end of the file and pointing one of the table's offsets there, so
// that a reader following that offset finds the record's real head (its key,
// its text offsets) and then the end of the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace modeldamage {

using Bytes = std::vector<uint8_t>;

inline uint32_t Get32(const Bytes& b, size_t at) {
  if (at > b.size() || b.size() - at < 4) return 0;
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline void Put32(Bytes& b, size_t at, uint32_t v) {
  if (at <= b.size() && b.size() - at >= 4) std::memcpy(b.data() + at, &v, 4);
}

// The offset of the named table along the chain from offset 8 (names compare
// exactly), or 0.
inline uint32_t FindTable(const Bytes& b, const std::string& name) {
  const uint32_t end = Get32(b, 4);
  uint32_t t = 8;
  for (size_t steps = 0; steps < b.size() && t < end && t + 52 <= b.size(); ++steps) {
    if (strnlen(reinterpret_cast<const char*>(b.data() + t), 32) == name.size() &&
        std::memcmp(b.data() + t, name.data(), name.size()) == 0)
      return t;
    t = Get32(b, t + 48);
  }
  return 0;
}

// Which offset of a table a damage changes.
enum class Slot {
  kDefault,  // the default entry (table information + 4)
  kFirst,    // the first entry of the chain (table header + 32)
  kOrder,    // display-order slot `index`
};

// Where that offset is stored in the file, or 0 when the table is missing.
inline uint32_t SlotAt(const Bytes& b, const std::string& table, Slot slot, uint32_t index = 0) {
  const uint32_t t = FindTable(b, table);
  if (!t) return 0;
  switch (slot) {
    case Slot::kDefault: return t + 56;
    case Slot::kFirst: return t + 32;
    case Slot::kOrder: return Get32(b, t + 60) + 4 * index;
  }
  return 0;
}

// Copies the first `keep` bytes of the record that the slot points at (and,
// when `field` is given, of the record that the dword at `field` of that
// record points at instead) to the end of the file, and points the slot (or
// the field) there. false when the table, slot or record is missing.
inline bool CutRecordAtEnd(Bytes& b, const std::string& table, Slot slot, uint32_t index, uint32_t keep,
                           int field = -1) {
  uint32_t at = SlotAt(b, table, slot, index);
  if (!at || at + 4 > b.size()) return false;
  if (field >= 0) {
    at = Get32(b, at) + uint32_t(field);
    if (at + 4 > b.size()) return false;
  }
  const uint32_t from = Get32(b, at);
  if (from == 0 || from >= b.size() || b.size() - from < keep) return false;
  const uint32_t tail = uint32_t(b.size());
  b.insert(b.end(), b.begin() + from, b.begin() + from + keep);
  Put32(b, at, tail);
  return true;
}

// Points the slot past the end of the file.
inline bool PointPastEnd(Bytes& b, const std::string& table, Slot slot, uint32_t index = 0) {
  const uint32_t at = SlotAt(b, table, slot, index);
  if (!at || at + 4 > b.size()) return false;
  Put32(b, at, uint32_t(b.size()) + 4);
  return true;
}

}  // namespace modeldamage
