// File version information: the version block of a library with two
// translations, the values found by path, and the answers for files
// without a block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/kernel.h"
#include "plat/resource.h"

namespace {

// Widens byte by byte, one UTF-16 unit per char, so it suits ASCII paths and nothing else.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Asks for the size, then fetches that many bytes. The handle starts at 7 so that the check proves
// the call writes 0 to it. A size of 0 skips the second call and gives an empty vector.
std::vector<BYTE> Block(const std::u16string& file) {
  DWORD handle = 7;
  const DWORD size = GetFileVersionInfoSizeExW(0, file.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  if (size) {
    EXPECT_TRUE(GetFileVersionInfoExW(0, file.c_str(), 0, size, block.data()));
  }
  return block;
}

TEST(VersionInfo, ValuesByPath) {
  const std::vector<BYTE> block = Block(Wide(VERTEST_DLL));
  // Stops the test on a wrong block, because VerQueryValueW takes the length from the block itself
  // and would read from an empty vector below.
  ASSERT_EQ(block.size(), 476u);
  struct Case {
    const char16_t* path;
    bool found;
    std::u16string text;  // for texts
    UINT length;
  } cases[] = {
      {u"\\StringFileInfo\\040904b0\\ProductVersion", true, u"1.0.0.0", 8},
      {u"\\StringFileInfo\\041103a4\\ProductVersion", true, u"12.0.4518.1014", 15},
      {u"\\stringfileinfo\\041103A4\\productversion", true, u"12.0.4518.1014", 15},  // keys without case
      {u"\\StringFileInfo\\041103a4\\FileDescription", true, u"second", 7},
      {u"\\StringFileInfo\\04070000\\ProductVersion", false, u"", 0},
      {u"\\StringFileInfo\\040904b0\\CompanyName", false, u"", 0},
      {u"\\NoSuchPart", false, u"", 0},
  };
  for (const Case& c : cases) {
    void* value = nullptr;
    UINT length = 0;
    const std::string name(c.path, c.path + std::char_traits<char16_t>::length(c.path));
    ASSERT_EQ(VerQueryValueW(block.data(), c.path, &value, &length), c.found ? TRUE : FALSE) << name;
    if (!c.found) continue;
    EXPECT_EQ(length, c.length) << name;
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(value)), c.text) << name;
  }
  void* value = nullptr;
  UINT length = 0;
  // A path of backslashes has no parts, so the walk stays at the root and gives its own binary
  // value, with the length in bytes.
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", &value, &length));
  ASSERT_EQ(length, 52u);
  DWORD signature;
  std::memcpy(&signature, value, 4);
  EXPECT_EQ(signature, 0xFEEF04BDu);
  ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length));
  ASSERT_EQ(length, 8u);
  // Two pairs of language and code page; 0x0409 with 0x04b0 matches the table key 040904b0 above.
  WORD pairs[4];
  std::memcpy(pairs, value, 8);
  EXPECT_EQ(pairs[0], 0x0409);
  EXPECT_EQ(pairs[1], 0x04b0);
  EXPECT_EQ(pairs[2], 0x0411);
  EXPECT_EQ(pairs[3], 0x03a4);
}

// A block cut short or whose lengths point past it names nothing.
TEST(VersionInfo, DamagedBlocksNameNothing) {
  std::vector<BYTE> block = Block(Wide(VERTEST_DLL));
  ASSERT_FALSE(block.empty());
  void* value = nullptr;
  UINT length = 0;
  std::vector<BYTE> tooShort = block;
  tooShort[0] = 4;  // shorter than a node's head
  tooShort[1] = 0;
  EXPECT_FALSE(VerQueryValueW(tooShort.data(), u"\\StringFileInfo\\040904b0\\ProductVersion", &value, &length));
  // The root claims less than its children need: the children past it are
  // not read.
  std::vector<BYTE> cut = block;
  // The length is stored low byte first, so this makes it 100. The root's head, key and 52-byte
  // value take 92 of those, and the first child claims more than the 8 left, so ReadNode refuses
  // it.
  cut[0] = 100;
  cut[1] = 0;
  EXPECT_FALSE(VerQueryValueW(cut.data(), u"\\StringFileInfo\\041103a4\\ProductVersion", &value, &length));
  EXPECT_FALSE(VerQueryValueW(nullptr, u"\\", &value, &length));
}

TEST(VersionInfo, FilesWithoutABlock) {
  WCHAR self[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  // The program itself, a missing file and an empty name take different ways through VersionBlock
  // but end in the same empty block.
  for (const std::u16string& file : {std::u16string(self), std::u16string(u"/no/such/library.dll"), std::u16string()}) {
    DWORD handle = 7;
    EXPECT_EQ(GetFileVersionInfoSizeExW(0, file.c_str(), &handle), 0u);
    BYTE data[8] = {};
    EXPECT_FALSE(GetFileVersionInfoExW(0, file.c_str(), 0, sizeof(data), data));
  }
}

}  // namespace
