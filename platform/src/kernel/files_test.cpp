#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"

extern char** environ;

namespace {

std::u16string TempPath() {
  WCHAR buf[MAX_PATH];
  DWORD n = GetTempPathW(MAX_PATH, buf);
  EXPECT_GT(n, 0u);
  return buf;
}

// A fresh folder (Windows path text, trailing backslash) for one test.
std::u16string FreshDir(const char16_t* name) {
  std::u16string d = TempPath() + name;
  CreateDirectoryW(d.c_str(), nullptr);
  return d + u"\\";
}

TEST(Files, CreateReadWriteSeek) {
  std::u16string dir = FreshDir(u"rw");
  std::u16string f = dir + u"data.bin";
  HANDLE h = CreateFileW(f.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, 4, nullptr, FILE_BEGIN), 4u);
  char buf[16] = {};
  EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));
  EXPECT_EQ(n, 6u);
  EXPECT_STREQ(buf, "456789");
  EXPECT_TRUE(ReadFile(h, buf, 16, &n, nullptr));  // at the end: success, nothing read
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, -3, nullptr, FILE_END), 7u);
  EXPECT_EQ(SetFilePointer(h, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_TRUE(SetEndOfFile(h));
  LARGE_INTEGER size;
  EXPECT_TRUE(GetFileSizeEx(h, &size));
  EXPECT_EQ(size.QuadPart, 7);
  EXPECT_TRUE(CloseHandle(h));
  // Dispositions and their errors.
  EXPECT_EQ(CreateFileW(f.c_str(), GENERIC_READ, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  h = CreateFileW(f.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(h, nullptr), 0u);
  // No read access on this handle.
  EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(h);
  std::u16string missing = dir + u"none.bin";
  EXPECT_EQ(CreateFileW(missing.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  std::u16string noDir = dir + u"nodir\\x.bin";
  EXPECT_EQ(CreateFileW(noDir.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // Names are matched ignoring case when the exact spelling is missing.
  std::u16string upper = dir + u"DATA.BIN";
  EXPECT_NE(GetFileAttributesW(upper.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(DeleteFileW(upper.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(dir.c_str()));
}

TEST(Files, ShareModesBetweenHandles) {
  std::u16string dir = FreshDir(u"share");
  std::u16string f = dir + u"s.txt";
  HANDLE w = CreateFileW(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  WriteFile(w, "keep", 4, nullptr, nullptr);
  // Readers that share writing may open; a second writer may not, and a
  // refused CREATE_ALWAYS truncates nothing.
  HANDLE r = CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  EXPECT_NE(r, INVALID_HANDLE_VALUE);
  HANDLE r2 = CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(r2, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  // So is a reader that comes through a link to the file.
  const std::string link = plat::ToLinuxPath(dir) + "/s.lnk";
  std::filesystem::create_symlink(plat::ToLinuxPath(f), link);
  EXPECT_EQ(CreateFileW((dir + u"s.lnk").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  std::filesystem::remove(link);
  EXPECT_EQ(CreateFileW(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(r, nullptr), 4u);
  EXPECT_FALSE(DeleteFileW(f.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(w);
  CloseHandle(r);
  EXPECT_TRUE(DeleteFileW(f.c_str()));
  RemoveDirectoryW(dir.c_str());
}

// The size of an open file: a handle that shares writing sees what another
// handle writes; a handle that neither writes nor shares writing keeps the
// size it opened with, since no handle may write the file while it is open.
TEST(Files, SizeWhileAnotherHandleWrites) {
  std::u16string dir = FreshDir(u"size");
  std::u16string f = dir + u"grow.bin";
  HANDLE w = CreateFileW(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0,
                         nullptr);
  ASSERT_NE(w, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WriteFile(w, "0123456789", 10, nullptr, nullptr));
  HANDLE shared = CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(shared, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(shared, nullptr), 10u);
  ASSERT_TRUE(WriteFile(w, "abcde", 5, nullptr, nullptr));
  LARGE_INTEGER size;
  EXPECT_EQ(GetFileSize(shared, nullptr), 15u);
  EXPECT_TRUE(GetFileSizeEx(shared, &size));
  EXPECT_EQ(size.QuadPart, 15);
  // A reader that does not share writing cannot open while a writer is open.
  EXPECT_EQ(CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(w);
  CloseHandle(shared);
  // Once it is open, no writer can.
  HANDLE alone = CreateFileW(f.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(alone, INVALID_HANDLE_VALUE);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(alone, &high), 15u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(CreateFileW(f.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                        nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_FALSE(CopyFileW(f.c_str(), f.c_str(), FALSE));
  EXPECT_TRUE(GetFileSizeEx(alone, &size));
  EXPECT_EQ(size.QuadPart, 15);
  CloseHandle(alone);
  EXPECT_TRUE(DeleteFileW(f.c_str()));
  EXPECT_TRUE(RemoveDirectoryW(dir.c_str()));
}

// A name is opened as written when it exists so (through a link, what the
// link names), else by the case-insensitive match of each missing part; the
// share rules and the refusal of folders hold on every road.
TEST(Files, OpenByCaseAndThroughLinks) {
  std::u16string dir = FreshDir(u"openroads");
  const std::string linuxDir = plat::ToLinuxPath(dir);
  {
    std::ofstream(linuxDir + "/Data.bin") << "abc";
  }
  std::filesystem::create_directory(linuxDir + "/Sub");
  std::filesystem::create_symlink(linuxDir + "/Data.bin", linuxDir + "/link.bin");
  std::filesystem::create_directory_symlink(linuxDir + "/Sub", linuxDir + "/sublink");

  // The first handle shares reading only: every other road to the same file
  // that asks to write is refused, and reading is allowed.
  HANDLE first = CreateFileW((dir + u"Data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                             nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  struct Case {
    const char16_t* name;
    DWORD access, disposition, flags;
    DWORD error;  // NO_ERROR: opened
  };
  const Case cases[] = {
      {u"Data.bin", GENERIC_READ, OPEN_EXISTING, 0, NO_ERROR},
      {u"DATA.BIN", GENERIC_READ, OPEN_EXISTING, 0, NO_ERROR},
      {u"data.bin", GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_SHARING_VIOLATION},
      {u"link.bin", GENERIC_READ, OPEN_EXISTING, 0, NO_ERROR},
      {u"LINK.BIN", GENERIC_WRITE, OPEN_EXISTING, 0, ERROR_SHARING_VIOLATION},
      {u"link.bin", GENERIC_READ, CREATE_NEW, 0, ERROR_FILE_EXISTS},
      {u"sub", GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {u"sublink", GENERIC_READ, OPEN_EXISTING, 0, ERROR_ACCESS_DENIED},
      {u"sublink", GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NO_ERROR},
      {u"SUB\\new.bin", GENERIC_WRITE, CREATE_NEW, 0, NO_ERROR},
      {u"sublink\\NEW.BIN", GENERIC_READ, OPEN_EXISTING, 0, NO_ERROR},
      {u"none.bin", GENERIC_READ, OPEN_EXISTING, 0, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SetLastError(12345);
    HANDLE h = CreateFileW((dir + c.name).c_str(), c.access, FILE_SHARE_READ, nullptr, c.disposition, c.flags, nullptr);
    if (c.error == NO_ERROR) {
      EXPECT_NE(h, INVALID_HANDLE_VALUE) << plat::Utf16ToUtf8(c.name) << " error " << GetLastError();
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << plat::Utf16ToUtf8(c.name);
      EXPECT_EQ(GetLastError(), c.error) << plat::Utf16ToUtf8(c.name);
    }
  }
  // What the roads opened is the one file, read whole through any of them.
  char buf[8] = {};
  DWORD n = 0;
  EXPECT_TRUE(ReadFile(first, buf, sizeof buf, &n, nullptr));
  EXPECT_EQ(std::string(buf, n), "abc");
  CloseHandle(first);
  // The file made through the folder's other spelling is in that folder.
  EXPECT_TRUE(std::filesystem::exists(linuxDir + "/Sub/new.bin"));
  std::filesystem::remove_all(linuxDir);
}

TEST(Files, MoveCopyFind) {
  std::u16string dir = FreshDir(u"mv");
  std::u16string a = dir + u"a.dat", b = dir + u"b.dat", c = dir + u"c.txt";
  for (auto* p : {&a, &c}) {
    HANDLE h = CreateFileW(p->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    WriteFile(h, "x", 1, nullptr, nullptr);
    CloseHandle(h);
  }
  EXPECT_TRUE(CopyFileW(a.c_str(), b.c_str(), TRUE));
  EXPECT_FALSE(CopyFileW(a.c_str(), b.c_str(), TRUE));
  EXPECT_FALSE(MoveFileExW(a.c_str(), b.c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_TRUE(MoveFileExW(a.c_str(), b.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(GetFileAttributesW(a.c_str()), INVALID_FILE_ATTRIBUTES);
  std::u16string pattern = dir + u"*.DAT";
  WIN32_FIND_DATAW fd;
  HANDLE f = FindFirstFileW(pattern.c_str(), &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(fd.cFileName), u"b.dat");
  EXPECT_EQ(fd.nFileSizeLow, 1u);
  EXPECT_FALSE(FindNextFileW(f, &fd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(f));
  std::set<std::u16string> all;
  pattern = dir + u"?.*";
  f = FindFirstFileW(pattern.c_str(), &fd);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  do
    if (fd.cFileName[0] != u'.') all.insert(fd.cFileName);  // "." and ".." are listed as on Windows
  while (FindNextFileW(f, &fd));
  FindClose(f);
  EXPECT_EQ(all, (std::set<std::u16string>{u"b.dat", u"c.txt"}));
  pattern = dir + u"*.none";
  EXPECT_EQ(FindFirstFileW(pattern.c_str(), &fd), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(RemoveDirectoryW(dir.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  DeleteFileW(b.c_str());
  DeleteFileW(c.c_str());
  EXPECT_TRUE(RemoveDirectoryW(dir.c_str()));
}

TEST(Files, TempFilesArePrivateAndUnique) {
  std::u16string tmp = TempPath();
  ASSERT_EQ(tmp.back(), u'\\');
  struct stat st;
  std::string dir = plat::ToLinuxPath(tmp);
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
  WCHAR a[MAX_PATH], b[MAX_PATH];
  UINT ua = GetTempFileNameW(tmp.c_str(), u"zx", 0, a);
  UINT ub = GetTempFileNameW(tmp.c_str(), u"zx", 0, b);
  ASSERT_NE(ua, 0u);
  ASSERT_NE(ub, 0u);
  EXPECT_NE(std::u16string(a), std::u16string(b));
  EXPECT_EQ(std::u16string(a).substr(tmp.size(), 2), u"zx");
  ASSERT_EQ(stat(plat::ToLinuxPath(a).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(DeleteFileW(a));
  EXPECT_TRUE(DeleteFileW(b));
  // A 246-character buffer is enough; a short one gets the size needed.
  WCHAR small[4];
  EXPECT_EQ(GetTempPathW(4, small), tmp.size() + 1);
  WCHAR expanded[MAX_PATH];
  DWORD need = ExpandEnvironmentStringsW(u"%TMP%\\x%NOPE_NOT_SET%", expanded, MAX_PATH);
  EXPECT_EQ(std::u16string(expanded), tmp + u"x%NOPE_NOT_SET%");
  EXPECT_EQ(need, tmp.size() + 16);
}

// Child half of the temporary folder test: takes its temporary folder, tells
// the parent its path on descriptor 3 and then, as ZEMRA_TEMP_CHILD says,
// dies with a file in it ("killed"), waits to be killed ("live") or ends
// ("ends").
TEST(TempChild, UsesItsFolder) {
  const char* how = std::getenv("ZEMRA_TEMP_CHILD");
  if (!how) GTEST_SKIP() << "runs only as the child of DeadProcessesFoldersAreRemoved";
  std::string dir = plat::ToLinuxPath(TempPath());
  std::ofstream(dir + "zq000001.tmp") << "half a job";
  if (std::strcmp(how, "ends") == 0) std::remove((dir + "zq000001.tmp").c_str());
  dir += "\n";
  ASSERT_EQ(write(3, dir.data(), dir.size()), ssize_t(dir.size()));
  close(3);
  if (std::strcmp(how, "killed") == 0) raise(SIGKILL);
  if (std::strcmp(how, "live") == 0) {
    char c;
    while (read(0, &c, 1) > 0) {
    }
  }
}

// A process's temporary folder outlives it only while its files are still
// wanted: the next process of the user removes the folders of processes
// that were killed, never one of a process that lives, nor one it cannot
// tell the owner of.
TEST(Files, DeadProcessesFoldersAreRemoved) {
  char tmpl[] = "/tmp/zemra-tempbase-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string base = tmpl;
  const std::string unknown = base + "/zemra-0123abcd";  // no owner mark
  ASSERT_EQ(mkdir(unknown.c_str(), 0700), 0);
  struct Child {
    pid_t pid = 0;
    int stdinFd = -1;
    std::string dir;
  };
  auto start = [&](const char* how) {
    Child c;
    int in[2], out[2];
    EXPECT_EQ(pipe(in), 0);
    EXPECT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 3);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::vector<std::string> envs;
    for (char** e = environ; *e; ++e)
      if (std::strncmp(*e, "TMPDIR=", 7) != 0) envs.emplace_back(*e);
    envs.push_back("TMPDIR=" + base);
    envs.push_back(std::string("ZEMRA_TEMP_CHILD=") + how);
    std::vector<char*> envp;
    for (auto& e : envs) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=TempChild.UsesItsFolder";
    char* argv[] = {self.data(), filter.data(), nullptr};
    EXPECT_EQ(posix_spawn(&c.pid, self.c_str(), &fa, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    c.stdinFd = in[1];
    char buf[256];
    for (ssize_t n; c.dir.find('\n') == std::string::npos && (n = read(out[0], buf, sizeof buf)) > 0;)
      c.dir.append(buf, size_t(n));
    close(out[0]);
    if (!c.dir.empty()) c.dir.pop_back();
    return c;
  };
  auto wait = [](Child& c) {
    close(c.stdinFd);
    int status = 0;
    EXPECT_EQ(waitpid(c.pid, &status, 0), c.pid);
    return status;
  };

  Child killed = start("killed");
  EXPECT_TRUE(WIFSIGNALED(wait(killed)));
  ASSERT_TRUE(std::filesystem::exists(killed.dir + "zq000001.tmp")) << killed.dir;
  Child live = start("live");
  ASSERT_FALSE(live.dir.empty());
  Child ends = start("ends");
  EXPECT_EQ(wait(ends), 0);
  EXPECT_FALSE(std::filesystem::exists(ends.dir)) << "an ended process's empty folder goes with it";
  EXPECT_FALSE(std::filesystem::exists(killed.dir)) << "left behind by a killed process";
  EXPECT_TRUE(std::filesystem::exists(live.dir + "zq000001.tmp")) << "a living process's folder";
  EXPECT_TRUE(std::filesystem::exists(unknown));
  kill(live.pid, SIGKILL);
  wait(live);
  std::error_code ec;
  std::filesystem::remove_all(base, ec);
}

TEST(Files, PathRule) {
  EXPECT_EQ(plat::ToWindowsPath("/opt/pkg/ZEMRAA_U.DLL"), u"\\opt\\pkg\\ZEMRAA_U.DLL");
  EXPECT_EQ(plat::ToLinuxPath(u"\\no\\such\\Dir\\f.txt"), "/no/such/Dir/f.txt");
  WCHAR sys[MAX_PATH];
  EXPECT_GT(GetSystemDirectoryW(sys, MAX_PATH), 0u);
  EXPECT_EQ(GetFileAttributesW(sys) & FILE_ATTRIBUTE_DIRECTORY, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
}

}  // namespace
