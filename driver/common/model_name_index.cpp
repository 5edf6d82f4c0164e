#include "model_name_index.h"

#include <cstring>

namespace {

// The case rule of ModelNameEquals on eight bytes at once: the letters a-z
// become A-Z; every other byte (bytes above 0x7F included) stays as it is.
inline uint64_t Fold8(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
  const uint64_t low7 = x & ~kHigh;
  const uint64_t atLeastA = low7 + kOnes * (0x80 - 'a');    // high bit set where the low 7 bits >= 'a'
  const uint64_t aboveZ = low7 + kOnes * (0x80 - 'z' - 1);  // high bit set where they are > 'z'
  const uint64_t lower = atLeastA & ~aboveZ & ~x & kHigh;   // ASCII a-z
  return x - (lower >> 2);                                   // 0x80 >> 2 is the case bit 0x20
}

// The name folded, word by word, the last word zero-padded; fn(i, word)
// returns false to stop. Returns whether it ran to the end.
template <typename Fn>
inline bool ForEachFoldedWord(std::string_view name, Fn&& fn) {
  const size_t n = name.size();
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    if (!fn(i / 8, Fold8(w))) return false;
  }
  if (i < n) {
    uint64_t w = 0;
    std::memcpy(&w, name.data() + i, n - i);
    if (!fn(i / 8, Fold8(w))) return false;
  }
  return true;
}

// The bit of a name's length in the index's set of lengths.
inline uint64_t LengthBit(size_t length) { return uint64_t{1} << (length < 63 ? length : 63); }

}  // namespace

void ModelNameIndex::Reserve(size_t count) {
  size_t slots = 8;
  while (slots < 2 * count) slots *= 2;
  slots_.assign(slots, 0);
  groups_.reserve(count);
  adds_.reserve(count);
  added_.reserve(count);
}

const uint32_t* ModelNameIndex::Slot(std::string_view name) const {
  // The name folded once into words (a name of up to 128 bytes, every key
  // of the model data; a longer one is folded again at each comparison).
  uint64_t folded[16];
  const bool held = name.size() <= sizeof(folded);
  uint64_t h = name.size() * 0x9E3779B97F4A7C15ull;
  ForEachFoldedWord(name, [&](size_t i, uint64_t w) {
    if (held) folded[i] = w;
    h = (h ^ w) * 0xFF51AFD7ED558CCDull;
    return true;
  });
  const size_t words = (name.size() + 7) / 8;
  const size_t mask = slots_.size() - 1;
  for (size_t s = static_cast<uint32_t>(h ^ (h >> 32)) & mask;; s = (s + 1) & mask) {
    const uint32_t* slot = &slots_[s];
    if (*slot == 0) return slot;
    const Group& g = groups_[*slot - 1];
    if (g.length != name.size()) continue;
    bool same = true;
    if (held) {
      for (size_t i = 0; i < words && same; ++i) same = words_[g.word + i] == folded[i];
    } else {
      same = ForEachFoldedWord(name, [&](size_t i, uint64_t w) { return words_[g.word + i] == w; });
    }
    if (same) return slot;
  }
}

void ModelNameIndex::Add(std::string_view name, uint32_t position) {
  uint32_t* slot = const_cast<uint32_t*>(Slot(name));
  if (*slot == 0) {
    groups_.push_back({static_cast<uint32_t>(words_.size()), static_cast<uint32_t>(name.size()), 0, 0});
    ForEachFoldedWord(name, [&](size_t, uint64_t w) {
      words_.push_back(w);
      return true;
    });
    *slot = static_cast<uint32_t>(groups_.size());
    lengths_ |= LengthBit(name.size());
  }
  ++groups_[*slot - 1].count;
  adds_.push_back(*slot - 1);
  added_.push_back(position);
}

void ModelNameIndex::Finish() {
  // Each group's places side by side, in the order they were added.
  uint32_t next = 0;
  for (Group& g : groups_) {
    g.first = next;
    next += g.count;
    g.count = 0;
  }
  positions_.resize(next);
  for (size_t i = 0; i < added_.size(); ++i) {
    Group& g = groups_[adds_[i]];
    positions_[g.first + g.count++] = added_[i];
  }
  adds_ = {};
  added_ = {};
}

std::span<const uint32_t> ModelNameIndex::Find(std::string_view name) const {
  // Most names looked up are of no indexed length; those are not hashed.
  if (!(lengths_ & LengthBit(name.size()))) return {};
  const uint32_t slot = *Slot(name);
  if (slot == 0) return {};
  const Group& g = groups_[slot - 1];
  return std::span<const uint32_t>(positions_.data() + g.first, g.count);
}
