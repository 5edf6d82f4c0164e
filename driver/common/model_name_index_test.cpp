// The name index finds exactly the places that comparing the name with every
// indexed name by ModelNameEquals finds, in list order.
#include "model_name_index.h"

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include "model_data_file.h"

namespace {

// Names that meet the edges of the case rule: only a-z fold; bytes that
// differ in bit 0x20 alone but are not letters ('@' and '`', '[' and '{',
// bytes above 0x7F) stay different; a name matches whole, never as a prefix.
const char* const kNames[] = {
    "PaperSize", "PAPERSIZE", "papersize", "PaperSizeTwice", "Paper", "PaperSize", "Key@", "Key`", "Key[", "Key{",
    "Caf\xC9", "Caf\xE9", "", "Resolution", "resolution_op", "A", "a", "B",
};

std::vector<uint32_t> Scan(const char* name) {
  std::vector<uint32_t> at;
  for (size_t i = 0; i < std::size(kNames); ++i)
    if (ModelNameEquals(kNames[i], name)) at.push_back(uint32_t(i));
  return at;
}

TEST(ModelNameIndex, FindsWhatAScanWithModelNameEqualsFinds) {
  const ModelNameIndex index(std::size(kNames), [](size_t i) { return kNames[i]; });
  std::vector<std::string> queries(std::begin(kNames), std::end(kNames));
  for (const char* extra : {"pAPERsIZE", "PaperSiz", "PaperSizeT", "KEY@", "key`", "CAF\xC9", "caf\xE9", "b", "C", "Resolution_OP"})
    queries.push_back(extra);
  for (const std::string& q : queries) {
    const std::span<const uint32_t> found = index.Find(q.c_str());
    EXPECT_EQ(std::vector<uint32_t>(found.begin(), found.end()), Scan(q.c_str())) << '"' << q << '"';
    const std::vector<uint32_t> scan = Scan(q.c_str());
    EXPECT_EQ(index.First(q.c_str()), scan.empty() ? -1 : int(scan.front())) << '"' << q << '"';
  }
}

TEST(ModelNameIndex, EmptyAndNullFindNothingOfAnEmptyIndex) {
  const ModelNameIndex none;
  EXPECT_TRUE(none.Find("PaperSize").empty());
  EXPECT_TRUE(none.Find(static_cast<const char*>(nullptr)).empty());
  const ModelNameIndex zero(0, [](size_t) { return ""; });
  EXPECT_EQ(zero.First(""), -1);
}

TEST(ModelNameIndex, ManyNamesKeepTheirOwnPlaces) {
  // Enough names to fill many probe runs: each finds itself and its
  // other-case twin, and no name of another number.
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("Key_" + std::to_string(i));
  for (int i = 0; i < 500; ++i) names.push_back("KEY_" + std::to_string(i));
  const ModelNameIndex index(names.size(), [&](size_t i) { return std::string_view(names[i]); });
  for (int i = 0; i < 500; ++i) {
    const std::span<const uint32_t> at = index.Find("key_" + std::to_string(i));
    ASSERT_EQ(at.size(), 2u) << i;
    EXPECT_EQ(at[0], uint32_t(i));
    EXPECT_EQ(at[1], uint32_t(500 + i));
  }
  EXPECT_TRUE(index.Find("Key_500").empty());
}

// Names of every length class: past the lengths told apart one by one
// (63 bytes and more) and past the words folded once (more than 128 bytes).
TEST(ModelNameIndex, LongNamesMatchWholeAndInAnyCase) {
  std::vector<std::string> names;
  for (size_t length : {62u, 63u, 64u, 70u, 128u, 129u, 200u}) names.push_back(std::string(length - 1, 'k') + "X");
  const ModelNameIndex index(names.size(), [&](size_t i) { return std::string_view(names[i]); });
  for (size_t i = 0; i < names.size(); ++i) {
    std::string upper = names[i];
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(index.First(upper.c_str()), int(i)) << names[i].size();
    EXPECT_EQ(index.First(std::string_view(names[i]).substr(0, names[i].size() - 1)), -1) << names[i].size();
    EXPECT_EQ(index.First((names[i] + "x").c_str()), -1) << names[i].size();
    std::string other = names[i];
    other[names[i].size() / 2] = 'j';
    EXPECT_EQ(index.First(other.c_str()), -1) << names[i].size();
  }
}

}  // namespace
