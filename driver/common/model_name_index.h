// An index of a fixed list of names, matched as the model's names match
// (ModelNameEquals: ASCII letters without regard to case, the whole name), so
// that a name read from a file finds its places in a built-in list without
// being compared with every name of the list.
//
//   static const ModelNameIndex index(std::size(kRows), [](size_t i) { return kRows[i].key; });
//   for (uint32_t at : index.Find(key)) ...  // every row of that name, in list order
//
// The index is made once from the list and read-only afterwards; it keeps its
// own copy of the names, so the list may change its other fields freely but
// must be indexed again when a name changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ModelNameIndex {
 public:
  ModelNameIndex() = default;
  // Indexes the names 0 .. count - 1; name(i) gives the i-th as a
  // string_view (or a terminated text).
  template <typename NameAt>
  ModelNameIndex(size_t count, NameAt&& name) {
    Reserve(count);
    for (size_t i = 0; i < count; ++i) Add(std::string_view(name(i)), static_cast<uint32_t>(i));
    Finish();
  }

  // The places of every indexed name that matches, in increasing order;
  // empty when none does (and for a null name).
  std::span<const uint32_t> Find(std::string_view name) const;
  std::span<const uint32_t> Find(const char* name) const {
    return name ? Find(std::string_view(name)) : std::span<const uint32_t>();
  }
  // The first place of the name, or -1.
  template <typename Name>
  int First(Name&& name) const {
    const std::span<const uint32_t> at = Find(name);
    return at.empty() ? -1 : static_cast<int>(at.front());
  }

 private:
  struct Group {
    uint32_t word;    // the folded name: words_[word ..], zero-padded to whole words
    uint32_t length;  // its bytes
    uint32_t first;   // its places: positions_[first .. first + count)
    uint32_t count;
  };
  void Reserve(size_t count);
  void Add(std::string_view name, uint32_t position);
  void Finish();
  // The slot of the name: a group + 1, or 0 where it would go.
  const uint32_t* Slot(std::string_view name) const;

  uint64_t lengths_ = 0;            // bit n set when a name of n bytes (n < 63) is indexed, bit 63 for longer ones
  std::vector<uint64_t> words_;     // every distinct name folded, eight bytes a word
  std::vector<Group> groups_;
  std::vector<uint32_t> slots_;     // open addressing, a power of two at least twice the groups
  std::vector<uint32_t> positions_; // places grouped by name
  std::vector<uint32_t> adds_;      // while building: group of each place added, in order
  std::vector<uint32_t> added_;     // while building: the places added, in order
};
