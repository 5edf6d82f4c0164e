// Files on Windows path text: CreateFileW and the handle functions, the
// folder and attribute functions, FindFirstFileW, the temporary folder and
// file names, the environment.
#include "kernel/files.h"

#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/handles.h"
#include "core/text.h"
#include "kernel/codepage.h"
#include "plat/kernel.h"

extern char** environ;

namespace plat::files {

void SetErrorFromErrno(int err, const std::string& path) {
  DWORD code;
  switch (err) {
    case ENOENT: {
      std::string dir = path;
      size_t slash = dir.find_last_of('/');
      bool parentMissing = false;
      if (slash != std::string::npos && slash > 0) {
        struct stat st;
        dir.resize(slash);
        parentMissing = stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
      }
      code = parentMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
      break;
    }
    case ENOTDIR:
      code = ERROR_PATH_NOT_FOUND;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      code = ERROR_ACCESS_DENIED;
      break;
    case EEXIST:
      code = ERROR_FILE_EXISTS;
      break;
    case ENOSPC:
    case EDQUOT:
      code = ERROR_DISK_FULL;
      plat::NoteFullDisk(path);
      break;
    case ENAMETOOLONG:
      code = ERROR_FILENAME_EXCED_RANGE;
      break;
    case EMFILE:
    case ENFILE:
      code = ERROR_TOO_MANY_OPEN_FILES;
      break;
    case ENOTEMPTY:
      code = ERROR_DIR_NOT_EMPTY;
      break;
    case EINVAL:
      code = ERROR_INVALID_PARAMETER;
      break;
    case ENOMEM:
      code = ERROR_NOT_ENOUGH_MEMORY;
      break;
    case ELOOP:
      code = ERROR_CANTOPEN;
      break;
    default:
      code = ERROR_GEN_FAILURE;
      break;
  }
  SetLastError(code);
}

bool ReadWholeFile(const std::string& path, std::string* data) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetErrorFromErrno(errno, path);
    return false;
  }
  data->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetErrorFromErrno(errno, path);
      close(fd);
      return false;
    }
    if (n == 0) break;
    data->append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}

void RandomBytes(void* buf, size_t n) {
  unsigned char* p = static_cast<unsigned char*>(buf);
  while (n) {
    ssize_t r = getrandom(p, n, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      abort();  // no entropy source: nothing safe can be made
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
}

bool WriteWholeFile(const std::string& path, const std::string& data, unsigned mode) {
  struct stat st;
  if (stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
  unsigned char rnd[6];
  RandomBytes(rnd, sizeof rnd);
  char suffix[32];
  snprintf(suffix, sizeof suffix, ".%02x%02x%02x%02x%02x%02x.new", rnd[0], rnd[1], rnd[2], rnd[3], rnd[4], rnd[5]);
  std::string tmp = path + suffix;
  int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
  if (fd < 0) {
    SetErrorFromErrno(errno, path);
    return false;
  }
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = write(fd, data.data() + off, data.size() - off);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetErrorFromErrno(n < 0 ? errno : ENOSPC, path);
      close(fd);
      unlink(tmp.c_str());
      return false;
    }
    off += static_cast<size_t>(n);
  }
  if (fsync(fd) != 0 || close(fd) != 0) {
    SetErrorFromErrno(errno, path);
    unlink(tmp.c_str());
    return false;
  }
  if (rename(tmp.c_str(), path.c_str()) != 0) {
    SetErrorFromErrno(errno, path);
    unlink(tmp.c_str());
    return false;
  }
  return true;
}

FILETIME UnixToFileTime(long long sec, long nsec) {
  unsigned long long t = static_cast<unsigned long long>(sec + 11644473600LL) * 10000000ULL + nsec / 100;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(t);
  ft.dwHighDateTime = static_cast<DWORD>(t >> 32);
  return ft;
}

}  // namespace plat::files

namespace {

using plat::files::SetErrorFromErrno;

bool ICaseEqual(std::string_view a, std::string_view b) {
  return plat::WEqualNoCase(plat::Utf8ToUtf16(a), plat::Utf8ToUtf16(b));
}

// A Windows path as written, with Linux separators.
std::string WithSlashes(std::u16string_view windowsPath) {
  std::string p = plat::Utf16ToUtf8(windowsPath);
  std::replace(p.begin(), p.end(), '\\', '/');
  return p;
}

// Resolves each missing component of PATH, which does not exist as given,
// by a unique case-insensitive match in its folder.
std::string ResolveMissingCase(const std::string& path) {
  struct stat st;
  std::string out = path[0] == '/' ? "/" : "";
  size_t pos = path[0] == '/' ? 1 : 0;
  bool resolving = true;
  while (pos <= path.size()) {
    size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    std::string comp = path.substr(pos, next - pos);
    pos = next + 1;
    if (comp.empty()) continue;
    std::string candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + comp;
    if (resolving && comp != "." && comp != ".." && lstat(candidate.c_str(), &st) != 0) {
      std::string dir = out.empty() ? "." : out;
      DIR* d = opendir(dir.c_str());
      std::string match;
      int count = 0;
      if (d) {
        while (struct dirent* e = readdir(d)) {
          if (ICaseEqual(e->d_name, comp)) {
            match = e->d_name;
            ++count;
          }
        }
        closedir(d);
      }
      if (count == 1) candidate = out + (out.empty() || out.back() == '/' ? "" : "/") + match;
      else resolving = false;
    }
    out = candidate;
  }
  return out;
}

// ---- open files and share modes -----------------------------------------

struct FileObject;

struct OpenEntry {
  dev_t dev;
  ino_t ino;
  DWORD access;  // 1 read, 2 write, 4 delete
  DWORD share;
  FileObject* file;
};

std::mutex& shareMu() {
  static std::mutex m;
  return m;
}
std::vector<OpenEntry>& openFiles() {
  static auto* v = new std::vector<OpenEntry>;
  return *v;
}

struct FileObject : plat::KernelObject {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  bool deleteOnClose = false;
  // The size at open of a file that no handle may write while this one is
  // open (this handle neither writes nor shares writing), which therefore
  // keeps it; -1 for other handles, whose size is asked of the file.
  long long fixedSize = -1;
  std::string path;
  ~FileObject() override {
    {
      std::lock_guard<std::mutex> lock(shareMu());
      auto& v = openFiles();
      v.erase(std::remove_if(v.begin(), v.end(), [&](const OpenEntry& e) { return e.file == this; }), v.end());
    }
    if (fd >= 0) close(fd);
    if (deleteOnClose) unlink(path.c_str());
  }
};

// The handle of a file CreateFileW opened (fd, with fst its stat), entered
// in the open files for the share rules. Caller holds shareMu.
HANDLE NewFileHandle(int fd, const struct stat& fst, DWORD bits, DWORD share, DWORD flags, std::string path,
                     DWORD lastError) {
  auto obj = std::make_shared<FileObject>();
  obj->fd = fd;
  obj->canRead = bits & 1;
  obj->canWrite = bits & 2;
  obj->deleteOnClose = flags & FILE_FLAG_DELETE_ON_CLOSE;
  if (!(bits & 2) && !(share & FILE_SHARE_WRITE) && S_ISREG(fst.st_mode)) obj->fixedSize = fst.st_size;
  obj->path = std::move(path);
  openFiles().push_back(OpenEntry{fst.st_dev, fst.st_ino, bits, share, obj.get()});
  SetLastError(lastError);
  return plat::RegisterHandle(obj);
}

DWORD AccessBits(DWORD access) {
  DWORD bits = 0;
  if (access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA)) bits |= 1;
  if (access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA)) bits |= 2;
  if (access & (DELETE | GENERIC_ALL)) bits |= 4;
  return bits;
}

// True when an open with ACCESS/SHARE is compatible with every open handle
// of the same file. Caller holds shareMu.
bool ShareAllows(dev_t dev, ino_t ino, DWORD access, DWORD share) {
  for (const OpenEntry& e : openFiles()) {
    if (e.dev != dev || e.ino != ino) continue;
    if ((access & 1) && !(e.share & FILE_SHARE_READ)) return false;
    if ((access & 2) && !(e.share & FILE_SHARE_WRITE)) return false;
    if ((access & 4) && !(e.share & FILE_SHARE_DELETE)) return false;
    if ((e.access & 1) && !(share & FILE_SHARE_READ)) return false;
    if ((e.access & 2) && !(share & FILE_SHARE_WRITE)) return false;
    if ((e.access & 4) && !(share & FILE_SHARE_DELETE)) return false;
  }
  return true;
}

// False (ERROR_SHARING_VIOLATION) when PATH is open without delete sharing.
bool DeleteAllowed(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return true;
  std::lock_guard<std::mutex> lock(shareMu());
  if (!ShareAllows(st.st_dev, st.st_ino, 4, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)) {
    SetLastError(ERROR_SHARING_VIOLATION);
    return false;
  }
  return true;
}

std::shared_ptr<FileObject> FileOf(HANDLE h) {
  auto f = plat::LookupHandleAs<FileObject>(h);
  if (!f) SetLastError(ERROR_INVALID_HANDLE);
  return f;
}

std::string PathArg(LPCWSTR name) { return plat::ToLinuxPath(plat::WView(name)); }

// ---- the private temporary folder ---------------------------------------
//
// The folder "$TMPDIR/zemra-XXXXXXXX" of a process holds its owner's mark,
// ".owner": a file locked for as long as the process (or a child forked from
// it) lives. The name appears only once the lock is held. A process that
// makes its folder removes, with everything in them, the folders of its
// user whose mark nobody holds any more: those of processes that were
// killed, or that left files behind.

constexpr char kTempPrefix[] = "zemra-";
constexpr char kOwnerMark[] = ".owner";

std::string g_tempDir;
std::once_flag g_tempOnce;
int g_ownerFd = -1;
pid_t g_tempPid = 0;

// Marks DIR as this process's: ".owner" appears already locked.
void MarkOwner(const std::string& dir) {
  const std::string fresh = dir + "/" + kOwnerMark + ".new", mark = dir + "/" + kOwnerMark;
  int fd = open(fresh.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(fresh.c_str(), mark.c_str()) != 0) {
    unlink(fresh.c_str());
    close(fd);
    return;
  }
  g_ownerFd = fd;
}

// Removes the temporary folders in BASE of this user's dead processes.
void RemoveDeadTempDirs(const std::string& base, const std::string& own) {
  std::vector<std::string> dead;
  if (DIR* d = opendir(base.c_str())) {
    while (struct dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() != sizeof kTempPrefix - 1 + 8 || name.compare(0, sizeof kTempPrefix - 1, kTempPrefix) != 0)
        continue;
      const std::string dir = base + "/" + name;
      struct stat st;
      if (dir == own || lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) continue;
      int fd = open((dir + "/" + kOwnerMark).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0) continue;  // not marked (yet): nothing is known of its owner
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) dead.push_back(dir);
      close(fd);
    }
    closedir(d);
  }
  for (const std::string& dir : dead) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

void RemoveTempDirIfEmpty() {
  if (g_tempDir.empty() || getpid() != g_tempPid) return;  // a forked child leaves its parent's folder alone
  // Other users' folders (UserTempDir) go first when they are empty.
  bool othersLeft = false;
  if (DIR* d = opendir(g_tempDir.c_str())) {
    std::vector<std::string> users;
    while (struct dirent* e = readdir(d)) {
      if (strncmp(e->d_name, "S-1-", 4) == 0) users.push_back(g_tempDir + "/" + e->d_name);
      else if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0 && strcmp(e->d_name, kOwnerMark) != 0)
        othersLeft = true;
    }
    closedir(d);
    for (const std::string& u : users) othersLeft = rmdir(u.c_str()) != 0 || othersLeft;
  }
  // With files left behind the mark stays: the next process of the user
  // removes the folder once this one has ended.
  if (othersLeft) return;
  unlink((g_tempDir + "/" + kOwnerMark).c_str());
  rmdir(g_tempDir.c_str());
}

// Copies TEXT (and a terminator) into BUF when it fits; returns the length, or
// the size needed with the terminator when it does not.
DWORD ReturnText(const std::u16string& text, LPWSTR buf, DWORD cch) {
  if (buf && cch > text.size()) {
    memcpy(buf, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(text.size());
  }
  return static_cast<DWORD>(text.size() + 1);
}

std::string PlatformLibraryDir() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&GetSystemDirectoryW), &info) && info.dli_fname) {
    std::string p = info.dli_fname;
    size_t slash = p.find_last_of('/');
    if (slash != std::string::npos) return slash == 0 ? "/" : p.substr(0, slash);
  }
  return "/";
}

std::string WindowsDir() {
  std::string dir;
  if (const char* v = getenv("ZEMRA_WINDOWS_DIR"); v && *v) {
    dir = v;
  } else {
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (xdg && *xdg) dir = std::string(xdg) + "/zemra/windows";
    else dir = std::string(home && *home ? home : "/tmp") + "/.local/share/zemra/windows";
  }
  // Create the folder and its parents (owner-only for the ones we make).
  for (size_t pos = 1; pos <= dir.size(); ++pos) {
    if (pos == dir.size() || dir[pos] == '/') mkdir(dir.substr(0, pos).c_str(), 0700);
  }
  return dir;
}

bool MaskMatch(const char16_t* m, const char16_t* s) {
  // Windows: "*.*" matches every name; '*' any run, '?' one character.
  for (;;) {
    if (*m == u'*') {
      while (*m == u'*') ++m;
      if (m[0] == u'.' && m[1] == u'*' && m[2] == 0) return true;
      if (!*m) return true;
      for (const char16_t* t = s; *t; ++t)
        if (MaskMatch(m, t)) return true;
      // A trailing ".*" or "." may match an empty extension.
      return MaskMatch(m, s + plat::WLen(s));
    }
    if (!*s) {
      while (*m == u'.' || *m == u'*') ++m;
      return !*m;
    }
    if (*m != u'?' && plat::ToUpperW(*m) != plat::ToUpperW(*s)) return false;
    ++m;
    ++s;
  }
}

struct FindObject : plat::KernelObject {
  std::string dir;
  std::vector<std::string> names;
  size_t next = 0;
};

bool FillFindData(const std::string& dir, const std::string& name, LPWIN32_FIND_DATAW data) {
  memset(data, 0, sizeof(*data));
  struct stat st;
  std::string full = dir + "/" + name;
  if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) return false;
  DWORD attr = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) attr |= FILE_ATTRIBUTE_READONLY;
  data->dwFileAttributes = attr;
  data->ftLastWriteTime = plat::files::UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  data->ftLastAccessTime = plat::files::UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  data->ftCreationTime = data->ftLastWriteTime;
  if (!S_ISDIR(st.st_mode)) {
    data->nFileSizeHigh = static_cast<DWORD>(static_cast<unsigned long long>(st.st_size) >> 32);
    data->nFileSizeLow = static_cast<DWORD>(st.st_size);
  }
  std::u16string w = plat::Utf8ToUtf16(name);
  size_t n = std::min<size_t>(w.size(), MAX_PATH - 1);
  memcpy(data->cFileName, w.data(), n * sizeof(WCHAR));
  data->cFileName[n] = 0;
  return true;
}

}  // namespace

namespace plat::files {

std::u16string EnvValue(std::u16string_view name, bool* found) {
  *found = true;
  if (plat::WEqualNoCase(name, u"TMP") || plat::WEqualNoCase(name, u"TEMP")) {
    std::string t = plat::PrivateTempDir();
    if (!t.empty()) return plat::ToWindowsPath(t);
  }
  std::string n = plat::Utf16ToUtf8(name);
  if (const char* v = getenv(n.c_str())) return plat::Utf8ToUtf16(v);
  // Windows names are case-insensitive.
  for (char** e = environ; e && *e; ++e) {
    const char* eq = strchr(*e, '=');
    if (eq && ICaseEqual(std::string_view(*e, eq - *e), n)) return plat::Utf8ToUtf16(eq + 1);
  }
  if (plat::WEqualNoCase(name, u"USERPROFILE") || plat::WEqualNoCase(name, u"HOMEPATH")) {
    if (const char* h = getenv("HOME")) return plat::ToWindowsPath(h);
  }
  if (plat::WEqualNoCase(name, u"windir") || plat::WEqualNoCase(name, u"SystemRoot"))
    return plat::ToWindowsPath(WindowsDir());
  *found = false;
  return {};
}

std::u16string ExpandEnvironment(std::u16string_view in, const EnvLookup& lookup) {
  std::u16string out;
  size_t i = 0;
  while (i < in.size() && out.size() < 32768) {
    if (in[i] == u'%') {
      size_t end = in.find(u'%', i + 1);
      if (end != std::u16string_view::npos && end > i + 1) {
        bool found = false;
        std::u16string v = lookup(in.substr(i + 1, end - i - 1), &found);
        if (found) {
          out += v;
          i = end + 1;
          continue;
        }
        // An unknown variable stays as written; its closing '%' may open the next.
        out += in.substr(i, end - i);
        i = end;
        continue;
      }
    }
    out += in[i++];
  }
  return out;
}

std::string UserTempDir(const std::u16string& sidText) {
  if (sidText.size() < 5 || sidText.compare(0, 4, u"S-1-") != 0) return {};
  for (char16_t c : sidText)
    if (!(c == u'-' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'))) return {};
  std::string base = plat::PrivateTempDir();
  if (base.empty()) return {};
  std::string dir = base + "/" + plat::Utf16ToUtf8(sidText);
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
  struct stat st;
  // Only a real folder of ours (never a link planted in its place).
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return {};
  return dir;
}

}  // namespace plat::files

namespace plat {

std::string ToLinuxPath(std::u16string_view windowsPath) {
  std::string p = WithSlashes(windowsPath);
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) == 0) return p;
  return ResolveMissingCase(p);
}

bool ReadFileStamp(std::u16string_view windowsPath, FileStamp* out) {
  if (!out) return false;
  *out = FileStamp{};
  // The tick of the clock file times are taken from, before the file is
  // looked at: a change after this gets a time of this tick or later.
  struct timespec now;
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  const std::string path = ToLinuxPath(windowsPath);
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  auto ns = [](const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
  out->device = uint64_t(st.st_dev);
  out->inode = uint64_t(st.st_ino);
  out->size = uint64_t(st.st_size);
  out->written = ns(st.st_mtim);
  out->changed = ns(st.st_ctim);
  out->settled = out->changed < ns(now) && out->written < ns(now);
  return true;
}

std::u16string ToWindowsPath(std::string_view linuxPath) {
  std::u16string w = Utf8ToUtf16(linuxPath);
  std::replace(w.begin(), w.end(), u'/', u'\\');
  return w;
}

namespace {
std::mutex g_fullDiskMu;
std::string g_fullDisk;  // the folder of the last write that found its disk full
}  // namespace

void NoteFullDisk(const std::string& path) {
  struct stat st;
  std::string folder = path;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    const size_t slash = path.find_last_of('/');
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  }
  std::lock_guard<std::mutex> lock(g_fullDiskMu);
  g_fullDisk = folder;
}

std::string FullDiskText() {
  std::lock_guard<std::mutex> lock(g_fullDiskMu);
  return g_fullDisk.empty() ? "the disk is full" : "the disk holding " + g_fullDisk + " is full";
}

std::string PrivateTempDir() {
  std::call_once(g_tempOnce, [] {
    const char* env = getenv("TMPDIR");
    const std::string base = env && *env ? env : "/tmp";
    std::string tmpl = base + "/" + kTempPrefix + "XXXXXXXX";
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back(0);
    if (mkdtemp(buf.data())) {  // mode 0700, unguessable name
      g_tempDir = buf.data();
      g_tempPid = getpid();
      MarkOwner(g_tempDir);
      atexit(RemoveTempDirIfEmpty);
      RemoveDeadTempDirs(base, g_tempDir);
    }
  });
  return g_tempDir;
}

}  // namespace plat

extern "C" {

HANDLE WINAPI CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD disposition,
                          DWORD flags, HANDLE) {
  if (!name || !*name) {
    SetLastError(name ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  DWORD bits = AccessBits(access);
  if (flags & FILE_FLAG_DELETE_ON_CLOSE) bits |= 4;
  bool truncate = disposition == CREATE_ALWAYS || disposition == TRUNCATE_EXISTING;
  if (disposition < CREATE_NEW || disposition > TRUNCATE_EXISTING ||
      (disposition == TRUNCATE_EXISTING && !(bits & 2))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> lock(shareMu());
  std::string path = WithSlashes(plat::WView(name));
  // Opening an existing file to read changes nothing on the disk: the path
  // as given is opened first and what it opened is checked (one lookup of
  // the path instead of two). A folder, or a path that does not open so,
  // takes the road below.
  if (disposition == OPEN_EXISTING && (bits & ~DWORD{1}) == 0) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | ((flags & FILE_FLAG_WRITE_THROUGH) ? O_DSYNC : 0));
    struct stat fst;
    if (fd >= 0 && fstat(fd, &fst) == 0 && !S_ISDIR(fst.st_mode)) {
      if (!ShareAllows(fst.st_dev, fst.st_ino, bits, share)) {
        close(fd);
        SetLastError(ERROR_SHARING_VIOLATION);
        return INVALID_HANDLE_VALUE;
      }
      return NewFileHandle(fd, fst, bits, share, flags, std::move(path), NO_ERROR);
    }
    if (fd >= 0) close(fd);
  }
  // A path that names a file as given (not a link) needs no case resolution,
  // and its lstat is the stat of what it names.
  struct stat st;
  const bool asGiven = lstat(path.c_str(), &st) == 0;
  bool existed = asGiven && !S_ISLNK(st.st_mode);
  if (!existed) {
    if (!asGiven) path = ResolveMissingCase(path);
    existed = stat(path.c_str(), &st) == 0;
  }
  if (existed) {
    if (S_ISDIR(st.st_mode) && !(flags & FILE_FLAG_BACKUP_SEMANTICS)) {
      SetLastError(ERROR_ACCESS_DENIED);
      return INVALID_HANDLE_VALUE;
    }
    if (disposition == CREATE_NEW) {
      SetLastError(ERROR_FILE_EXISTS);
      return INVALID_HANDLE_VALUE;
    }
    // Checked before opening, so that a refused CREATE_ALWAYS truncates nothing.
    if (!ShareAllows(st.st_dev, st.st_ino, bits | (truncate ? 2 : 0), share)) {
      SetLastError(ERROR_SHARING_VIOLATION);
      return INVALID_HANDLE_VALUE;
    }
  }
  int oflags = O_CLOEXEC;
  bool needWrite = (bits & 2) || truncate;
  oflags |= ((bits & 1) || !needWrite) ? (needWrite ? O_RDWR : O_RDONLY) : O_WRONLY;
  if (existed && S_ISDIR(st.st_mode)) oflags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
  switch (disposition) {
    case CREATE_NEW:
      oflags |= O_CREAT | O_EXCL;
      break;
    case CREATE_ALWAYS:
      oflags |= O_CREAT | O_TRUNC;
      break;
    case OPEN_ALWAYS:
      oflags |= O_CREAT;
      break;
    case TRUNCATE_EXISTING:
      oflags |= O_TRUNC;
      break;
    default:
      break;
  }
  if (flags & FILE_FLAG_WRITE_THROUGH) oflags |= O_DSYNC;
  mode_t mode = (flags & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
  int fd = open(path.c_str(), oflags, mode);
  if (fd < 0) {
    SetErrorFromErrno(errno, path);
    if (errno == EEXIST) SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
  }
  struct stat fst = {};
  fstat(fd, &fst);
  return NewFileHandle(fd, fst, bits, share, flags, std::move(path),
                       existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS) ? ERROR_ALREADY_EXISTS
                                                                                               : NO_ERROR);
}

HANDLE WINAPI CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE tmpl) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string w = plat::AnsiToWide(name);
  return CreateFileW(w.c_str(), access, share, sa, disposition, flags, tmpl);
}

BOOL WINAPI ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ovl) {
  if (read) *read = 0;
  auto f = FileOf(h);
  if (!f) return FALSE;
  if (!f->canRead) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && toRead) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  off_t at = ovl ? static_cast<off_t>((static_cast<unsigned long long>(ovl->OffsetHigh) << 32) | ovl->Offset) : -1;
  DWORD done = 0;
  while (done < toRead) {
    ssize_t n = at >= 0 ? pread(f->fd, static_cast<char*>(buffer) + done, toRead - done, at + done)
                        : ::read(f->fd, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      SetErrorFromErrno(errno, f->path);
      if (read) *read = done;
      return FALSE;
    }
    if (n == 0) break;
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  if (at >= 0) lseek(f->fd, at + done, SEEK_SET);
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ovl) {
  if (written) *written = 0;
  auto f = FileOf(h);
  if (!f) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!buffer && toWrite) {
    SetLastError(ERROR_INVALID_USER_BUFFER);
    return FALSE;
  }
  off_t at = ovl ? static_cast<off_t>((static_cast<unsigned long long>(ovl->OffsetHigh) << 32) | ovl->Offset) : -1;
  DWORD done = 0;
  while (done < toWrite) {
    ssize_t n = at >= 0 ? pwrite(f->fd, static_cast<const char*>(buffer) + done, toWrite - done, at + done)
                        : ::write(f->fd, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      SetErrorFromErrno(n < 0 ? errno : ENOSPC, f->path);
      if (written) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  if (at >= 0) lseek(f->fd, at + done, SEEK_SET);
  return TRUE;
}

BOOL WINAPI SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, PLARGE_INTEGER newPos, DWORD method) {
  auto f = FileOf(h);
  if (!f) return FALSE;
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
  if (whence < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  off_t base = 0;
  if (whence == SEEK_CUR) base = lseek(f->fd, 0, SEEK_CUR);
  if (whence == SEEK_END) {
    struct stat st;
    fstat(f->fd, &st);
    base = st.st_size;
  }
  long long target = static_cast<long long>(base) + distance.QuadPart;
  if (target < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return FALSE;
  }
  if (lseek(f->fd, static_cast<off_t>(target), SEEK_SET) < 0) {
    SetErrorFromErrno(errno, f->path);
    return FALSE;
  }
  if (newPos) newPos->QuadPart = target;
  return TRUE;
}

DWORD WINAPI SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  LARGE_INTEGER d;
  if (distanceHigh) d.QuadPart = static_cast<long long>((static_cast<unsigned long long>(static_cast<uint32_t>(*distanceHigh)) << 32) | static_cast<uint32_t>(distance));
  else d.QuadPart = distance;
  LARGE_INTEGER pos;
  if (!SetFilePointerEx(h, d, &pos, method)) return INVALID_SET_FILE_POINTER;
  if (distanceHigh) *distanceHigh = static_cast<LONG>(pos.QuadPart >> 32);
  else if (pos.QuadPart > 0xFFFFFFFELL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(pos.QuadPart);
}

BOOL WINAPI GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  auto f = FileOf(h);
  if (!f) return FALSE;
  if (f->fixedSize >= 0) {
    if (size) size->QuadPart = f->fixedSize;
    return TRUE;
  }
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    SetErrorFromErrno(errno, f->path);
    return FALSE;
  }
  if (size) size->QuadPart = st.st_size;
  return TRUE;
}

DWORD WINAPI GetFileSize(HANDLE h, LPDWORD high) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(h, &s)) return INVALID_FILE_SIZE;
  if (high) *high = static_cast<DWORD>(static_cast<unsigned long long>(s.QuadPart) >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(s.QuadPart);
}

BOOL WINAPI GetFileTime(HANDLE h, LPFILETIME creation, LPFILETIME access, LPFILETIME write) {
  auto f = FileOf(h);
  if (!f) return FALSE;
  struct stat st;
  if (fstat(f->fd, &st) != 0) {
    SetErrorFromErrno(errno, f->path);
    return FALSE;
  }
  FILETIME w = plat::files::UnixToFileTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  if (creation) *creation = w;
  if (access) *access = plat::files::UnixToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
  if (write) *write = w;
  return TRUE;
}

BOOL WINAPI SetEndOfFile(HANDLE h) {
  auto f = FileOf(h);
  if (!f) return FALSE;
  if (!f->canWrite) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  off_t pos = lseek(f->fd, 0, SEEK_CUR);
  if (pos < 0 || ftruncate(f->fd, pos) != 0) {
    SetErrorFromErrno(errno, f->path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI FlushFileBuffers(HANDLE h) {
  auto f = FileOf(h);
  if (!f) return FALSE;
  if (fsync(f->fd) != 0 && errno != EINVAL) {
    SetErrorFromErrno(errno, f->path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = PathArg(name);
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (!DeleteAllowed(path)) return FALSE;
  if (unlink(path.c_str()) != 0) {
    SetErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI DeleteFileA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return DeleteFileW(plat::AnsiToWide(name).c_str());
}

BOOL WINAPI CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string src = PathArg(from);
  std::string dst = PathArg(to);
  std::string data;
  if (!plat::files::ReadWholeFile(src, &data)) return FALSE;
  struct stat st;
  if (stat(dst.c_str(), &st) == 0) {
    if (failIfExists) {
      SetLastError(ERROR_FILE_EXISTS);
      return FALSE;
    }
    if (!DeleteAllowed(dst)) return FALSE;
  }
  unsigned mode = 0666 & ~0;
  if (stat(src.c_str(), &st) == 0) mode = st.st_mode & 0777;
  if (failIfExists) {
    int fd = open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      SetErrorFromErrno(errno, dst);
      return FALSE;
    }
    close(fd);
  }
  return plat::files::WriteWholeFile(dst, data, mode) ? TRUE : FALSE;
}

BOOL WINAPI MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!from || !to) {
    // Deleting at the next reboot does not exist here.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string src = PathArg(from);
  std::string dst = PathArg(to);
  struct stat st;
  if (lstat(src.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, src);
    return FALSE;
  }
  if (!DeleteAllowed(src)) return FALSE;
  bool replace = flags & MOVEFILE_REPLACE_EXISTING;
  struct stat dt;
  if (lstat(dst.c_str(), &dt) == 0) {
    if (!replace || S_ISDIR(dt.st_mode)) {
      SetLastError(replace ? ERROR_ACCESS_DENIED : ERROR_ALREADY_EXISTS);
      return FALSE;
    }
    if (!DeleteAllowed(dst)) return FALSE;
  }
  int r = replace ? rename(src.c_str(), dst.c_str()) : renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE);
  if (r != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
    // File systems without no-replace renames: link then unlink keeps it safe.
    if (link(src.c_str(), dst.c_str()) == 0) r = unlink(src.c_str());
  }
  if (r != 0 && errno == EXDEV && (flags & MOVEFILE_COPY_ALLOWED) && S_ISREG(st.st_mode)) {
    std::string data;
    if (!plat::files::ReadWholeFile(src, &data)) return FALSE;
    if (!plat::files::WriteWholeFile(dst, data, st.st_mode & 0777)) return FALSE;
    r = unlink(src.c_str());
  }
  if (r != 0) {
    SetErrorFromErrno(errno, errno == EEXIST ? dst : src);
    if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
    return FALSE;
  }
  if (flags & MOVEFILE_WRITE_THROUGH) {
    std::string dir = dst.substr(0, dst.find_last_of('/') == std::string::npos ? 0 : dst.find_last_of('/'));
    int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      fsync(fd);
      close(fd);
    }
  }
  return TRUE;
}

BOOL WINAPI MoveFileW(LPCWSTR from, LPCWSTR to) { return MoveFileExW(from, to, MOVEFILE_COPY_ALLOWED); }

BOOL WINAPI CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = PathArg(name);
  if (mkdir(path.c_str(), 0777) != 0) {
    if (errno == EEXIST) SetLastError(ERROR_ALREADY_EXISTS);
    else if (errno == ENOENT) SetLastError(ERROR_PATH_NOT_FOUND);
    else SetErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

BOOL WINAPI RemoveDirectoryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = PathArg(name);
  if (rmdir(path.c_str()) != 0) {
    if (errno == ENOTDIR) SetLastError(ERROR_DIRECTORY);
    else SetErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetFileAttributesW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path = PathArg(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, path);
    return INVALID_FILE_ATTRIBUTES;
  }
  DWORD attr = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (!(st.st_mode & S_IWUSR)) attr |= FILE_ATTRIBUTE_READONLY;
  return attr;
}

DWORD WINAPI GetFileAttributesA(LPCSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  return GetFileAttributesW(plat::AnsiToWide(name).c_str());
}

BOOL WINAPI SetFileAttributesW(LPCWSTR name, DWORD attributes) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = PathArg(name);
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    SetErrorFromErrno(errno, path);
    return FALSE;
  }
  mode_t mode = st.st_mode & 07777;
  mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~0222) : (mode | S_IWUSR);
  if (chmod(path.c_str(), mode) != 0) {
    SetErrorFromErrno(errno, path);
    return FALSE;
  }
  return TRUE;
}

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data || !*pattern) {
    SetLastError(pattern && !*pattern ? ERROR_FILE_NOT_FOUND : ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string p(plat::WView(pattern));
  size_t sep = p.find_last_of(u"\\/");
  std::u16string dirText = sep == std::u16string::npos ? u"." : (sep == 0 ? u"\\" : p.substr(0, sep));
  std::u16string mask = sep == std::u16string::npos ? p : p.substr(sep + 1);
  std::string dir = plat::ToLinuxPath(dirText);
  DIR* d = opendir(dir.c_str());
  if (!d) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    return INVALID_HANDLE_VALUE;
  }
  auto obj = std::make_shared<FindObject>();
  obj->dir = dir;
  size_t bound = 0;
  while (struct dirent* e = readdir(d)) {
    if (++bound > 1000000) break;
    std::u16string wn = plat::Utf8ToUtf16(e->d_name);
    if (MaskMatch(mask.c_str(), wn.c_str())) obj->names.push_back(e->d_name);
  }
  closedir(d);
  // A stable order: ordinal, ignoring case (as NTFS lists a folder).
  std::sort(obj->names.begin(), obj->names.end(), [](const std::string& a, const std::string& b) {
    std::u16string x = plat::Utf8ToUtf16(a), y = plat::Utf8ToUtf16(b);
    return CompareStringOrdinal(x.c_str(), -1, y.c_str(), -1, TRUE) == CSTR_LESS_THAN;
  });
  while (obj->next < obj->names.size()) {
    if (FillFindData(dir, obj->names[obj->next++], data)) return plat::RegisterHandle(obj);
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  return INVALID_HANDLE_VALUE;
}

BOOL WINAPI FindNextFileW(HANDLE h, LPWIN32_FIND_DATAW data) {
  auto f = plat::LookupHandleAs<FindObject>(h);
  if (!f || !data) {
    SetLastError(f ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
    return FALSE;
  }
  while (f->next < f->names.size()) {
    if (FillFindData(f->dir, f->names[f->next++], data)) return TRUE;
  }
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL WINAPI FindClose(HANDLE h) {
  if (!plat::LookupHandleAs<FindObject>(h) || !plat::UnregisterHandle(h)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetTempPathW(DWORD cch, LPWSTR buffer) {
  std::string dir = plat::PrivateTempDir();
  if (dir.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return ReturnText(plat::ToWindowsPath(dir) + u"\\", buffer, cch);
}

UINT WINAPI GetTempFileNameW(LPCWSTR path, LPCWSTR prefix, UINT unique, LPWSTR name) {
  if (!path || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string dirText(plat::WView(path));
  std::string dir = plat::ToLinuxPath(dirText);
  struct stat st;
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    SetLastError(ERROR_DIRECTORY);
    return 0;
  }
  if (!dirText.empty() && dirText.back() != u'\\' && dirText.back() != u'/') dirText += u'\\';
  std::u16string pre = prefix ? std::u16string(plat::WView(prefix)).substr(0, 3) : u"";
  for (int attempt = 0; attempt < 100; ++attempt) {
    UINT number = unique;
    char hex[16];
    if (unique == 0) {
      plat::files::RandomBytes(&number, sizeof number);
      if (number == 0) continue;
      snprintf(hex, sizeof hex, "%08X", number);
    } else {
      snprintf(hex, sizeof hex, "%X", unique & 0xFFFF);
    }
    std::u16string full = dirText + pre + plat::Utf8ToUtf16(hex) + u".TMP";
    if (full.size() >= MAX_PATH) {
      SetLastError(ERROR_BUFFER_OVERFLOW);
      return 0;
    }
    if (unique == 0) {
      std::string lp = plat::ToLinuxPath(full);
      int fd = open(lp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        SetErrorFromErrno(errno, lp);
        return 0;
      }
      close(fd);
    }
    memcpy(name, full.c_str(), (full.size() + 1) * sizeof(WCHAR));
    return number;
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

UINT WINAPI GetSystemDirectoryW(LPWSTR buffer, UINT cch) {
  return ReturnText(plat::ToWindowsPath(PlatformLibraryDir()), buffer, cch);
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT cch) {
  return ReturnText(plat::ToWindowsPath(WindowsDir()), buffer, cch);
}

DWORD WINAPI GetCurrentDirectoryW(DWORD cch, LPWSTR buffer) {
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) {
    SetErrorFromErrno(errno, ".");
    return 0;
  }
  return ReturnText(plat::ToWindowsPath(buf.data()), buffer, cch);
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD cch) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  bool found = false;
  std::u16string v = plat::files::EnvValue(plat::WView(name), &found);
  if (!found) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return ReturnText(v, buffer, cch);
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD cch) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string out = plat::files::ExpandEnvironment(plat::WView(src), plat::files::EnvValue);
  DWORD need = static_cast<DWORD>(out.size() + 1);
  if (dst && cch >= need) memcpy(dst, out.c_str(), need * sizeof(WCHAR));
  return need;
}

}  // extern "C"
