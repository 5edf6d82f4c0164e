/*
 * Drives the private-profile (INI) calls against real files in the temporary directory and checks
 * the returned text, the returned counts and, in the last test, the raw bytes on disk. Each test
 * has its own file name, clears a leftover first and deletes the file at the end, so the tests can
 * run in any order. Inside a test the order matters: later enumerations expect exactly the keys
 * and sections that the earlier writes left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"

namespace {

// Cuts a run of null-terminated strings into its elements. Here n is the returned count, which
// excludes the extra null closing the list: "Name\0Dept\0" gives n = 10 and two entries.
// Characters after the last counted null are dropped, so a count that is too short shows up as a
// missing entry.
std::vector<std::u16string> Split(const WCHAR* buf, DWORD n) {
  std::vector<std::u16string> out;
  std::u16string cur;
  for (DWORD i = 0; i < n; ++i) {
    if (buf[i]) cur += buf[i];
    else out.push_back(cur), cur.clear();
  }
  return out;
}

TEST(Profile, ReadWriteEnumerate) {
  WCHAR tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  std::u16string file = std::u16string(tmp) + u"profile-test.ini";
  // CREATE_NEW fails if the file exists, so a leftover from an aborted run has to go first.
  DeleteFileW(file.c_str());
  // Hand-written content: case, spaces, quotes, a comment.
  HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  const char text[] = "; comment\r\n[Personal]\r\n  Name = \"Ann Lee\" \r\nDept=Sales\r\n\r\n[Other]\r\nX=1\r\n";
  // The - 1 keeps the literal's terminating null out of the file.
  WriteFile(h, text, sizeof text - 1, nullptr, nullptr);
  CloseHandle(h);
  const WCHAR* f = file.c_str();
  WCHAR buf[64];
  // Section and key are found in another case than the file uses, and the 7 characters are the
  // value without its quotes and outer spaces.
  EXPECT_EQ(GetPrivateProfileStringW(u"PERSONAL", u"name", u"", buf, 64, f), 7u);
  EXPECT_EQ(std::u16string(buf), u"Ann Lee");
  // The default loses its trailing blanks as well: 5 characters go in, 3 come back.
  EXPECT_EQ(GetPrivateProfileStringW(u"Personal", u"Missing", u"def  ", buf, 64, f), 3u);
  EXPECT_EQ(std::u16string(buf), u"def");
  // A buffer of 4 holds three characters and the null, so a cut single value returns size - 1.
  EXPECT_EQ(GetPrivateProfileStringW(u"Personal", u"Name", u"", buf, 4, f), 3u);
  EXPECT_EQ(std::u16string(buf), u"Ann");
  // Key enumeration with a null key, and the buffer-growth protocol.
  DWORD n = GetPrivateProfileStringW(u"Personal", nullptr, u"", buf, 64, f);
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"Name", u"Dept"}));
  WCHAR small[6];
  // The full list needs 11 characters. A cut list must still end in two nulls, which the next two
  // checks look for.
  EXPECT_EQ(GetPrivateProfileStringW(u"Personal", nullptr, u"", small, 6, f), 4u);  // size - 2: grow
  EXPECT_EQ(small[4], 0);
  EXPECT_EQ(small[5], 0);
  n = GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 64, f);
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"Personal", u"Other"}));
  // Writes: replace, add, delete a key, delete a section.
  EXPECT_TRUE(WritePrivateProfileStringW(u"personal", u"DEPT", u"R&D \u00E9", f));
  EXPECT_TRUE(WritePrivateProfileStringW(u"Personal", u"Phone", u"123", f));
  EXPECT_TRUE(WritePrivateProfileStringW(u"New", u"K", u"-5", f));
  GetPrivateProfileStringW(u"Personal", u"Dept", u"", buf, 64, f);
  EXPECT_EQ(std::u16string(buf), u"R&D \u00E9");
  EXPECT_EQ(GetPrivateProfileIntW(u"Personal", u"Phone", 0, f), 123u);
  // The function returns an unsigned value, so the stored -5 is compared after a cast back to int.
  EXPECT_EQ(static_cast<int>(GetPrivateProfileIntW(u"New", u"K", 0, f)), -5);
  EXPECT_EQ(GetPrivateProfileIntW(u"New", u"None", 77, f), 77u);
  // A null value deletes the key. The list that follows also shows that Phone was added after
  // Dept.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Personal", u"Name", nullptr, f));
  n = GetPrivateProfileStringW(u"Personal", nullptr, u"", buf, 64, f);
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"Dept", u"Phone"}));
  // A null key deletes the whole section, entries included.
  EXPECT_TRUE(WritePrivateProfileStringW(u"Other", nullptr, nullptr, f));
  n = GetPrivateProfileStringW(nullptr, nullptr, u"", buf, 64, f);
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"Personal", u"New"}));
  char a[16];
  // The 8-bit call takes the path as UTF-8; the converted temporary lives until the end of the
  // full expression, long enough for the call.
  EXPECT_EQ(GetPrivateProfileStringA("Personal", "Phone", "", a, 16, plat::Utf16ToUtf8(f).c_str()), 3u);
  EXPECT_STREQ(a, "123");
  // A missing file gives the default.
  std::u16string none = std::u16string(tmp) + u"no-such.ini";
  EXPECT_EQ(GetPrivateProfileStringW(u"S", u"K", u"d", buf, 64, none.c_str()), 1u);
  EXPECT_TRUE(DeleteFileW(f));
}

// Replacing the value of a key that is not the last of its section keeps
// that key's name (as the file spells it) and every other entry.
TEST(Profile, ReplacingAKeyKeepsItsNameAndItsNeighbours) {
  WCHAR tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  const std::u16string file = std::u16string(tmp) + u"profile-replace-test.ini";
  DeleteFileW(file.c_str());
  const WCHAR* f = file.c_str();
  // The first write also has to create the file. Everything below builds on these three keys,
  // hence ASSERT.
  for (const char16_t* key : {u"First", u"Second", u"Third"}) ASSERT_TRUE(WritePrivateProfileStringW(u"S", key, u"0", f));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"FIRST", u"1", f));
  ASSERT_TRUE(WritePrivateProfileStringW(u"S", u"Second", u"2", f));
  WCHAR buf[64];
  const DWORD n = GetPrivateProfileStringW(u"S", nullptr, u"", buf, 64, f);
  EXPECT_EQ(Split(buf, n), (std::vector<std::u16string>{u"First", u"Second", u"Third"}));
  // The default 9 differs from every stored value, so a lost key cannot pass for Third's 0.
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"First", 9, f), 1u);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Second", 9, f), 2u);
  EXPECT_EQ(GetPrivateProfileIntW(u"S", u"Third", 9, f), 0u);
  EXPECT_TRUE(DeleteFileW(f));
}

// A rewrite keeps the file's encoding: a UTF-8 file that began with the
// byte-order mark still begins with it, one without does not gain it.
TEST(Profile, RewriteKeepsTheUtf8ByteOrderMark) {
  WCHAR tmp[MAX_PATH];
  GetTempPathW(MAX_PATH, tmp);
  for (bool mark : {true, false}) {
    SCOPED_TRACE(mark ? "with the mark" : "without");
    const std::u16string file = std::u16string(tmp) + u"profile-mark-test.ini";
    DeleteFileW(file.c_str());
    const std::string text = std::string(mark ? "\xEF\xBB\xBF" : "") + "[A]\r\nName=\xC3\xA9t\xC3\xA9\r\n";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    WriteFile(h, text.data(), DWORD(text.size()), nullptr, nullptr);
    CloseHandle(h);
    // Writing to another section forces a rewrite in which section A must be carried over
    // untouched.
    ASSERT_TRUE(WritePrivateProfileStringW(u"B", u"K", u"1", file.c_str()));
    h = CreateFileW(file.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char back[256] = {};
    DWORD got = 0;
    ReadFile(h, back, sizeof back, &got, nullptr);
    CloseHandle(h);
    // The comparison is byte for byte: the new section follows directly, with CRLF line ends and
    // no blank line.
    const std::string expected = text + "[B]\r\nK=1\r\n";
    EXPECT_EQ(std::string(back, got), expected);
    WCHAR buf[16];
    // Finding section A shows that the mark is not read as part of the first header line.
    GetPrivateProfileStringW(u"A", u"Name", u"", buf, 16, file.c_str());
    EXPECT_EQ(std::u16string(buf), u"\u00E9t\u00E9");
    EXPECT_TRUE(DeleteFileW(file.c_str()));
  }
}

}  // namespace
