// Jobs: each printer has a folder in the spool folder (beside the store
// database) holding, per job, the spooled bytes "<id>.spl" and a small text
// file "<id>.shd" with the job's description ("key=value" lines). Changes to
// a printer's jobs are made under a lock file of that folder, so several
// processes can print to and manage the same printer.
//
// The process writing a job holds a lock on its spool file until it ends or
// aborts the document; the kernel drops the lock when that process dies. A
// job still spooling whose spool file nobody holds lost its writer: it is
// removed with its files whenever the printer's jobs are listed, a new job
// starts or the job itself is asked for, as the print spooler does with the
// jobs of a crashed application.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "plat/kernel.h"
#include "plat/settings.h"
#include "spooler/internal.h"
#include "store/store.h"

namespace fs = std::filesystem;

namespace plat::spooler {

struct Job {
  DWORD id = 0;
  std::u16string printer;
  int fd = -1;
  bool pageOpen = false;
  DWORD pages = 0;
  uint64_t size = 0;
  uint64_t handedToDisk = 0;  // the bytes whose writing to the disk was started
};

namespace {

constexpr size_t kMaxShdSize = 64 * 1024;
// The spooled bytes go to the disk while the job is still being written, a
// run at a time, so that the end of the job waits only for its last run
// rather than for all of it at once (several large jobs ending together
// would otherwise queue at the disk).
constexpr uint64_t kWriteBehind = 1 << 20;
constexpr size_t kMaxJobs = 100000;

// A printer's folder name: its name without regard to case, with every
// character outside [A-Za-z0-9 _.-] written as %XX of its UTF-8 bytes, so no
// name can leave the spool folder or collide with another.
std::string FolderName(std::u16string_view printer) {
  std::u16string folded(printer);
  for (auto& c : folded) c = plat::WFoldCase(c);
  std::string utf8 = plat::Utf16ToUtf8(folded), out;
  for (unsigned char c : utf8) {
    if (std::isalnum(c) || c == ' ' || c == '_' || c == '-' || (c == '.' && !out.empty())) {
      out.push_back(char(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

fs::path PrinterFolder(std::u16string_view printer) { return fs::path(SpoolFolder()) / FolderName(printer); }
fs::path ShdPath(std::u16string_view printer, DWORD id) {
  return PrinterFolder(printer) / (std::to_string(id) + ".shd");
}

// An exclusive lock on a printer's folder for the life of the object.
class FolderLock {
 public:
  explicit FolderLock(std::u16string_view printer) {
    std::error_code ec;
    fs::create_directories(PrinterFolder(printer), ec);
    fd_ = ::open((PrinterFolder(printer) / ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
  }
  ~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A job's description as kept in its .shd file.
struct JobRecord {
  DWORD id = 0;
  std::u16string document, user, machine, datatype;
  DWORD status = 0, priority = DEF_PRIORITY, pages = 0;
  uint64_t size = 0;
  SYSTEMTIME submitted{};
};

// Keeps a text on one line of the .shd file.
std::string OneLine(std::u16string_view s) {
  std::string u = plat::Utf16ToUtf8(s);
  u.erase(std::remove_if(u.begin(), u.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }), u.end());
  return u;
}

std::string FormatTime(const SYSTEMTIME& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02uT%02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond, t.wMilliseconds);
  return buf;
}

SYSTEMTIME ParseTime(const std::string& s) {
  SYSTEMTIME t{};
  unsigned y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, ms = 0;
  if (std::sscanf(s.c_str(), "%4u-%2u-%2uT%2u:%2u:%2u.%3u", &y, &mo, &d, &h, &mi, &se, &ms) >= 6 && mo >= 1 &&
      mo <= 12 && d >= 1 && d <= 31 && h < 24 && mi < 60 && se < 61 && ms < 1000) {
    t.wYear = WORD(y), t.wMonth = WORD(mo), t.wDay = WORD(d), t.wHour = WORD(h), t.wMinute = WORD(mi);
    t.wSecond = WORD(se), t.wMilliseconds = WORD(ms);
  }
  return t;
}

SYSTEMTIME NowUtc() {
  if (auto fixed = plat::settings::FixedUtcTime()) return *fixed;
  auto now = std::chrono::system_clock::now();
  std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  SYSTEMTIME t{};
  t.wYear = WORD(tm.tm_year + 1900), t.wMonth = WORD(tm.tm_mon + 1), t.wDayOfWeek = WORD(tm.tm_wday);
  t.wDay = WORD(tm.tm_mday), t.wHour = WORD(tm.tm_hour), t.wMinute = WORD(tm.tm_min), t.wSecond = WORD(tm.tm_sec);
  t.wMilliseconds =
      WORD(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return t;
}

// The error for a write that failed with errno ERR: a full disk is told
// apart from other faults.
DWORD WriteError(int err, const fs::path& path) {
  if (err != ENOSPC && err != EDQUOT) return ERROR_WRITE_FAULT;
  plat::NoteFullDisk(path.string());
  return ERROR_DISK_FULL;
}

// Writes DATA to PATH whole, or returns the error (the file may then be
// partly written).
DWORD WriteWholeFile(const fs::path& path, const void* data, size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return WriteError(errno, path);
  const char* p = static_cast<const char*>(data);
  int err = 0;
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    size -= size_t(n);
  }
  if (::close(fd) != 0 && !err) err = errno;
  return err ? WriteError(err, path) : ERROR_SUCCESS;
}

// Writes the record through a temporary file and a rename, so a reader sees
// the old or the new description, never half of one. Needs the folder lock.
// ERROR_SUCCESS or the error.
DWORD WriteRecord(const std::u16string& printer, const JobRecord& r) {
  std::ostringstream o;
  o << "Document=" << OneLine(r.document) << "\nUserName=" << OneLine(r.user) << "\nMachineName="
    << OneLine(r.machine) << "\nDatatype=" << OneLine(r.datatype) << "\nStatus=" << r.status
    << "\nPriority=" << r.priority << "\nTotalPages=" << r.pages << "\nSize=" << r.size
    << "\nSubmitted=" << FormatTime(r.submitted) << "\n";
  std::string text = o.str();
  fs::path final = ShdPath(printer, r.id), tmp = final;
  tmp += ".tmp";
  DWORD err = WriteWholeFile(tmp, text.data(), text.size());
  if (!err && ::rename(tmp.c_str(), final.c_str()) != 0) err = WriteError(errno, final);
  if (err) ::unlink(tmp.c_str());
  return err;
}

// Reads a job's description; a damaged file gives defaults for what is
// unreadable, a missing one nullopt.
std::optional<JobRecord> ReadRecord(const std::u16string& printer, DWORD id) {
  // Read as large as the file is (a few hundred bytes), never past the
  // largest description: the printer's jobs are read at every job start.
  const int fd = ::open(ShdPath(printer, id).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::string text(::fstat(fd, &st) == 0 && st.st_size > 0 ? std::min<size_t>(size_t(st.st_size), kMaxShdSize) : 0,
                   '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  ::close(fd);
  text.resize(got);
  JobRecord r;
  r.id = id;
  std::istringstream lines(text);
  std::string line;
  auto number = [](const std::string& v, uint64_t max) -> uint64_t {
    char* end = nullptr;
    errno = 0;
    unsigned long long n = std::strtoull(v.c_str(), &end, 10);
    return (errno || end == v.c_str() || *end || n > max) ? 0 : n;
  };
  while (std::getline(lines, line)) {
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string k = line.substr(0, eq), v = line.substr(eq + 1);
    if (k == "Document") r.document = plat::Utf8ToUtf16(v);
    else if (k == "UserName") r.user = plat::Utf8ToUtf16(v);
    else if (k == "MachineName") r.machine = plat::Utf8ToUtf16(v);
    else if (k == "Datatype") r.datatype = plat::Utf8ToUtf16(v);
    else if (k == "Status") r.status = DWORD(number(v, 0xFFFFFFFFu));
    else if (k == "Priority") r.priority = DWORD(number(v, MAX_PRIORITY));
    else if (k == "TotalPages") r.pages = DWORD(number(v, 0xFFFFFFFFu));
    else if (k == "Size") r.size = number(v, UINT64_MAX);
    else if (k == "Submitted") r.submitted = ParseTime(v);
  }
  return r;
}

// The ids of a printer's jobs, in order: the names "<id>.shd" of its folder.
// Read with the plain directory calls, a name at a time without making paths
// of them: the folder is listed many times a job (every count of the
// printer's jobs), and a print server's queue holds many.
std::vector<DWORD> JobIds(const std::u16string& printer) {
  std::vector<DWORD> ids;
  DIR* dir = ::opendir(PrinterFolder(printer).c_str());
  if (!dir) return ids;
  while (const dirent* e = ::readdir(dir)) {
    const size_t n = std::strlen(e->d_name);
    constexpr size_t kExt = 4;  // ".shd"
    if (n <= kExt || n > 10 + kExt || std::memcmp(e->d_name + n - kExt, ".shd", kExt) != 0) continue;
    uint64_t id = 0;
    size_t i = 0;
    for (; i < n - kExt && e->d_name[i] >= '0' && e->d_name[i] <= '9'; ++i) id = id * 10 + uint64_t(e->d_name[i] - '0');
    if (i != n - kExt || id == 0 || id > 0xFFFFFFFFull) continue;
    ids.push_back(DWORD(id));
    if (ids.size() >= kMaxJobs) break;
  }
  ::closedir(dir);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// The next job id, from a counter shared by every printer and process; 0
// with the error set when it cannot be taken.
DWORD NextJobId() {
  std::error_code ec;
  fs::create_directories(SpoolFolder(), ec);
  int fd = ::open((fs::path(SpoolFolder()) / ".nextjob").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int err = errno;
    SetLastError(WriteError(err, SpoolFolder()));
    return 0;
  }
  while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
  }
  char buf[16] = {};
  ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  unsigned long next = n > 0 ? std::strtoul(buf, nullptr, 10) : 0;
  if (next == 0 || next > 0x7FFFFFFFul) next = 1;
  std::string text = std::to_string(next + 1);
  ssize_t put = -1;
  if (::ftruncate(fd, 0) == 0) put = ::pwrite(fd, text.data(), text.size(), 0);
  int err = put == ssize_t(text.size()) ? 0 : put < 0 ? errno : ENOSPC;
  ::close(fd);
  if (err) SetLastError(WriteError(err, SpoolFolder()));
  return err ? 0 : DWORD(next);
}

std::u16string MachineName() {
  char host[256] = {};
  if (gethostname(host, sizeof host - 1) != 0) return u"\\\\localhost";
  return u"\\\\" + plat::Utf8ToUtf16(host);
}

fs::path JobFile(const std::u16string& printer, DWORD id, const char* extension) {
  fs::path p = ShdPath(printer, id);
  p.replace_extension(extension);
  return p;
}

// The DEVMODE the job was printed with (".dm" beside its description), else
// the printer's default for the user. ERROR_SUCCESS or the store's error.
LONG JobDevMode(const std::u16string& printer, DWORD id, std::vector<BYTE>* out) {
  constexpr size_t kMax = sizeof(DEVMODEW) + 0xFFFF;
  std::ifstream in(JobFile(printer, id, ".dm"), std::ios::binary);
  if (in) {
    std::vector<BYTE> dm(kMax);
    in.read(reinterpret_cast<char*>(dm.data()), std::streamsize(dm.size()));
    dm.resize(size_t(in.gcount()));
    if (IsSoundDevMode(dm.data(), dm.size())) {
      *out = std::move(dm);
      return ERROR_SUCCESS;
    }
  }
  return DevModeFor(printer, out);
}

// ERROR_SUCCESS or the store's error.
LONG PackJob(Packer& p, size_t off, DWORD level, const std::u16string& printer, const JobRecord& r, DWORD position) {
  if (level == 1) {
    JOB_INFO_1W ji{};
    ji.JobId = r.id;
    ji.pPrinterName = p.Str(printer);
    ji.pMachineName = p.Str(r.machine);
    ji.pUserName = p.Str(r.user);
    ji.pDocument = p.Str(r.document);
    ji.pDatatype = p.Str(r.datatype);
    ji.pStatus = nullptr;
    ji.Status = r.status;
    ji.Priority = r.priority;
    ji.Position = position;
    ji.TotalPages = r.pages;
    ji.PagesPrinted = (r.status & JOB_STATUS_PRINTED) ? r.pages : 0;
    ji.Submitted = r.submitted;
    if (p.fits()) std::memcpy(p.at(off), &ji, sizeof ji);
    return ERROR_SUCCESS;
  }
  JOB_INFO_2W ji{};
  ji.JobId = r.id;
  ji.pPrinterName = p.Str(printer);
  ji.pMachineName = p.Str(r.machine);
  ji.pUserName = p.Str(r.user);
  ji.pDocument = p.Str(r.document);
  ji.pNotifyName = p.Str(r.user);
  ji.pDatatype = p.Str(r.datatype);
  ji.pPrintProcessor = p.Str(u"winprint");
  ji.pParameters = p.Str(u"");
  Key k;
  std::u16string driver;
  LONG rc = Key::Open(HKEY_LOCAL_MACHINE, PrinterPath(printer), KEY_READ, &k);
  if (rc == ERROR_SUCCESS) {
    driver = k.Text(kValDriver).value_or(u"");
    rc = k.error();
  }
  if (rc != ERROR_SUCCESS && !IsMissing(rc)) return rc;
  ji.pDriverName = p.Str(driver);
  std::vector<BYTE> dm;
  if ((rc = JobDevMode(printer, r.id, &dm))) return rc;
  ji.pDevMode = reinterpret_cast<LPDEVMODEW>(p.Bytes(dm.data(), dm.size()));
  ji.pStatus = nullptr;
  ji.Status = r.status;
  ji.Priority = r.priority;
  ji.Position = position;
  ji.TotalPages = r.pages;
  ji.Size = DWORD(std::min<uint64_t>(r.size, 0xFFFFFFFFu));
  ji.Submitted = r.submitted;
  ji.PagesPrinted = (r.status & JOB_STATUS_PRINTED) ? r.pages : 0;
  if (p.fits()) std::memcpy(p.at(off), &ji, sizeof ji);
  return ERROR_SUCCESS;
}

// The job open on a handle, or null with ERROR_SPL_NO_STARTDOC.
std::shared_ptr<Job> OpenJob(PrinterHandle& ph) {
  if (!ph.job) SetLastError(ERROR_SPL_NO_STARTDOC);
  return ph.job;
}

bool Cancelled(const Job& j) {
  struct stat st;
  return ::stat(ShdPath(j.printer, j.id).c_str(), &st) != 0;
}

void RemoveJobFiles(const std::u16string& printer, DWORD id) {
  ::unlink(JobFile(printer, id, ".spl").c_str());
  ::unlink(JobFile(printer, id, ".dm").c_str());
  ::unlink(ShdPath(printer, id).c_str());
}

// True when the process that wrote spool file PATH is gone: the file exists
// and nobody holds its writer's lock.
bool WriterGone(const fs::path& spl) {
  int fd = ::open(spl.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno == ENOENT;
  bool gone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);  // drops the probe's lock too
  return gone;
}

// Looks through PRINTER for what its dead writers left: jobs whose writer
// died while spooling, spool files of jobs cancelled while they were written
// whose writer then died, and descriptions left half-written. With REMOVE
// (which needs the folder lock) removes them all; without, takes no lock and
// only says whether there is any, so that jobs starting at once do not queue
// behind a scan that usually finds nothing.
bool DeadJobs(const std::u16string& printer, bool remove) {
  std::error_code ec;
  std::vector<fs::path> orphans, partial;
  for (fs::directory_iterator it(PrinterFolder(printer), ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".tmp") partial.push_back(p);
    if (p.extension() != ".spl") continue;
    fs::path shd = p;
    shd.replace_extension(".shd");
    if (!fs::exists(shd, ec)) orphans.push_back(p);
  }
  if (!partial.empty() && !remove) return true;
  bool found = !partial.empty();
  for (const fs::path& p : partial) ::unlink(p.c_str());
  for (const fs::path& spl : orphans) {
    if (!WriterGone(spl)) continue;
    if (!remove) return true;
    found = true;
    fs::path dm = spl;
    dm.replace_extension(".dm");
    ::unlink(spl.c_str());
    ::unlink(dm.c_str());
  }
  for (DWORD id : JobIds(printer)) {
    auto rec = ReadRecord(printer, id);
    if (!rec || !(rec->status & JOB_STATUS_SPOOLING) || !WriterGone(JobFile(printer, id, ".spl"))) continue;
    if (!remove) return true;
    found = true;
    RemoveJobFiles(printer, id);
  }
  return found;
}

bool AnyDeadJobs(const std::u16string& printer) { return DeadJobs(printer, false); }
void ReapDeadJobs(const std::u16string& printer) { DeadJobs(printer, true); }

// Removes job ID of PRINTER when its writer died while spooling; the other
// jobs are left to the next listing. A job that is not spooling, or whose
// writer lives, costs no lock.
void ReapIfDead(const std::u16string& printer, DWORD id) {
  auto rec = ReadRecord(printer, id);
  if (!rec || !(rec->status & JOB_STATUS_SPOOLING) || !WriterGone(JobFile(printer, id, ".spl"))) return;
  FolderLock lock(printer);
  rec = ReadRecord(printer, id);
  if (lock.ok() && rec && (rec->status & JOB_STATUS_SPOOLING) && WriterGone(JobFile(printer, id, ".spl")))
    RemoveJobFiles(printer, id);
}

// Reaps the printer's dead jobs when it has a folder of jobs at all.
void ReapDeadJobsOf(const std::u16string& printer) {
  std::error_code ec;
  if (!fs::is_directory(PrinterFolder(printer), ec) || !AnyDeadJobs(printer)) return;
  FolderLock lock(printer);
  if (lock.ok()) ReapDeadJobs(printer);
}

// Ends the document on PH: closes the spool file and records the job as
// printed. False (with the error set) when the spooled bytes did not all
// reach the disk.
bool FinishJob(PrinterHandle& ph) {
  auto job = OpenJob(ph);
  if (!job) return false;
  ph.job.reset();
  int err = ::fsync(job->fd) == 0 ? 0 : errno;
  // The writer's mark on the spool file is held until the job is recorded as
  // printed: a job still spooling whose file nobody holds is taken for a
  // dead writer's by another process, which would remove it.
  FolderLock lock(job->printer);
  auto rec = ReadRecord(job->printer, job->id);
  if (::close(job->fd) != 0 && !err) err = errno;
  if (!rec) {
    // Cancelled while it was written: nothing is left of it.
    RemoveJobFiles(job->printer, job->id);
    return true;
  }
  if (err) {
    RemoveJobFiles(job->printer, job->id);
    SetLastError(WriteError(err, JobFile(job->printer, job->id, ".spl")));
    return false;
  }
  rec->status = (rec->status & JOB_STATUS_PAUSED) | JOB_STATUS_PRINTED;
  rec->pages = job->pages + (job->pageOpen ? 1 : 0);
  rec->size = job->size;
  if (DWORD e = WriteRecord(job->printer, *rec)) {
    SetLastError(e);
    return false;
  }
  return true;
}

}  // namespace

std::string SpoolFolder() {
  std::string store = plat::settings::StorePath();
  fs::path dir = fs::path(store).parent_path();
  return (dir / "spool").string();
}

std::string SpoolFilePath(LPCWSTR printerName, DWORD jobId) {
  // Folder names fold case, so the name as given finds the printer's folder.
  std::u16string name(plat::WView(printerName));
  return (PrinterFolder(name) / (std::to_string(jobId) + ".spl")).string();
}

DWORD CountJobs(const std::u16string& printer) {
  return DWORD(JobIds(printer).size());
}

void DeleteAllJobs(const std::u16string& printer) {
  std::error_code ec;
  fs::remove_all(PrinterFolder(printer), ec);
}

void EndOpenJob(PrinterHandle& ph) {
  std::lock_guard<std::mutex> lock(ph.mu);
  if (ph.job) FinishJob(ph);
}

}  // namespace plat::spooler

using namespace plat::spooler;
using plat::WEqualNoCase;

extern "C" {

DWORD WINAPI StartDocPrinterW(HANDLE hPrinter, DWORD Level, LPBYTE pDocInfo) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return 0;
  if (Level != 1) {
    SetLastError(ERROR_INVALID_LEVEL);
    return 0;
  }
  const auto* di = reinterpret_cast<const DOC_INFO_1W*>(pDocInfo);
  if (!di) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::mutex> hl(ph->mu);
  if (ph->job) {
    SetLastError(ERROR_INVALID_PRINTER_STATE);
    return 0;
  }
  std::u16string datatype(plat::WView(di->pDatatype));
  if (datatype.empty()) datatype = ph->datatype.empty() ? u"RAW" : ph->datatype;
  if (WEqualNoCase(datatype, u"RAW")) datatype = u"RAW";
  else if (WEqualNoCase(datatype, u"XPS_PASS")) datatype = u"XPS_PASS";
  else {
    SetLastError(ERROR_INVALID_DATATYPE);
    return 0;
  }
  std::u16string stored;
  if (LONG rc = FindPrinter(ph->name, &stored)) {
    SetLastError(DWORD(rc));
    return 0;
  }
  DWORD id = NextJobId();
  if (!id) return 0;
  // Looked for before the folder lock: a job that dies meanwhile is reaped
  // by the next listing or start.
  const bool dead = AnyDeadJobs(ph->name);
  FolderLock lock(ph->name);
  if (!lock.ok()) {
    const int err = errno;
    SetLastError(WriteError(err, PrinterFolder(ph->name)));
    return 0;
  }
  if (dead) ReapDeadJobs(ph->name);
  fs::path spl = ShdPath(ph->name, id);
  spl.replace_extension(".spl");
  int fd = ::open(spl.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    SetLastError(WriteError(errno, spl));
    return 0;
  }
  // The writer's mark, held until the document ends (see the top of this file).
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    ::unlink(spl.c_str());
    SetLastError(ERROR_WRITE_FAULT);
    return 0;
  }
  if (!ph->devmode.empty()) {
    if (DWORD e = WriteWholeFile(JobFile(ph->name, id, ".dm"), ph->devmode.data(), ph->devmode.size())) {
      ::close(fd);
      RemoveJobFiles(ph->name, id);
      SetLastError(e);
      return 0;
    }
  }
  JobRecord r;
  r.id = id;
  r.document = plat::WView(di->pDocName);
  r.user = plat::settings::UserName();
  r.machine = MachineName();
  r.datatype = datatype;
  r.status = JOB_STATUS_SPOOLING;
  r.submitted = NowUtc();
  if (DWORD e = WriteRecord(ph->name, r)) {
    ::close(fd);
    RemoveJobFiles(ph->name, id);
    SetLastError(e);
    return 0;
  }
  auto job = std::make_shared<Job>();
  job->id = id;
  job->printer = ph->name;
  job->fd = fd;
  ph->job = job;
  return id;
}

BOOL WINAPI StartPagePrinter(HANDLE hPrinter) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  std::lock_guard<std::mutex> hl(ph->mu);
  auto job = OpenJob(*ph);
  if (!job) return FALSE;
  job->pageOpen = true;
  return TRUE;
}

BOOL WINAPI EndPagePrinter(HANDLE hPrinter) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  std::lock_guard<std::mutex> hl(ph->mu);
  auto job = OpenJob(*ph);
  if (!job) return FALSE;
  if (job->pageOpen) ++job->pages;
  job->pageOpen = false;
  return TRUE;
}

BOOL WINAPI WritePrinter(HANDLE hPrinter, LPVOID pBuf, DWORD cbBuf, LPDWORD pcWritten) {
  if (pcWritten) *pcWritten = 0;
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (!pcWritten || (cbBuf && !pBuf)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> hl(ph->mu);
  auto job = OpenJob(*ph);
  if (!job) return FALSE;
  if (Cancelled(*job)) {
    SetLastError(ERROR_PRINT_CANCELLED);
    return FALSE;
  }
  const BYTE* p = static_cast<const BYTE*>(pBuf);
  DWORD done = 0;
  while (done < cbBuf) {
    ssize_t n = ::write(job->fd, p + done, cbBuf - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Reported, never taken for success: the caller learns how much went out.
      *pcWritten = done;
      job->size += done;
      const int err = n < 0 ? errno : ENOSPC;
      SetLastError(WriteError(err, JobFile(job->printer, job->id, ".spl")));
      return FALSE;
    }
    done += DWORD(n);
  }
  job->size += done;
  *pcWritten = done;
  if (job->size - job->handedToDisk >= kWriteBehind) {
    // Only starts the writing; the end of the job still waits for every byte.
    ::sync_file_range(job->fd, off64_t(job->handedToDisk), off64_t(job->size - job->handedToDisk),
                      SYNC_FILE_RANGE_WRITE);
    job->handedToDisk = job->size;
  }
  return TRUE;
}

BOOL WINAPI EndDocPrinter(HANDLE hPrinter) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  std::lock_guard<std::mutex> hl(ph->mu);
  return FinishJob(*ph) ? TRUE : FALSE;
}

BOOL WINAPI AbortPrinter(HANDLE hPrinter) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  std::lock_guard<std::mutex> hl(ph->mu);
  auto job = OpenJob(*ph);
  if (!job) return FALSE;
  ph->job.reset();
  ::close(job->fd);
  FolderLock lock(job->printer);
  RemoveJobFiles(job->printer, job->id);
  return TRUE;
}

BOOL WINAPI EnumJobsW(HANDLE hPrinter, DWORD FirstJob, DWORD NoJobs, DWORD Level, LPBYTE pJob, DWORD cbBuf,
                      LPDWORD pcbNeeded, LPDWORD pcReturned) {
  plat::store::CallScope call;  // one check of the store's change counter file
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (!pcbNeeded || !pcReturned) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *pcReturned = 0;
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  ReapDeadJobsOf(ph->name);
  std::vector<JobRecord> recs;
  auto ids = JobIds(ph->name);
  for (size_t i = FirstJob; i < ids.size() && recs.size() < NoJobs; ++i)
    if (auto r = ReadRecord(ph->name, ids[i])) recs.push_back(std::move(*r));
  size_t each = Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W);
  Packer p(pJob, cbBuf, each * recs.size());
  for (size_t i = 0; i < recs.size(); ++i)
    if (LONG rc = PackJob(p, i * each, Level, ph->name, recs[i], DWORD(FirstJob + i + 1))) {
      SetLastError(DWORD(rc));
      return FALSE;
    }
  if (!FinishPack(p, pcbNeeded)) return FALSE;
  *pcReturned = DWORD(recs.size());
  return TRUE;
}

BOOL WINAPI GetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD cbBuf, LPDWORD pcbNeeded) {
  plat::store::CallScope call;  // one check of the store's change counter file
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (!pcbNeeded) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (Level != 1 && Level != 2) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  // Only the job asked for: a job's writer asks for its own job many times
  // while it prints, and the whole folder is reaped when jobs are listed.
  ReapIfDead(ph->name, JobId);
  auto rec = ReadRecord(ph->name, JobId);
  if (!rec) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto ids = JobIds(ph->name);
  DWORD position = DWORD(std::find(ids.begin(), ids.end(), JobId) - ids.begin()) + 1;
  Packer p(pJob, cbBuf, Level == 1 ? sizeof(JOB_INFO_1W) : sizeof(JOB_INFO_2W));
  if (LONG rc = PackJob(p, 0, Level, ph->name, *rec, position)) {
    SetLastError(DWORD(rc));
    return FALSE;
  }
  return FinishPack(p, pcbNeeded);
}

BOOL WINAPI SetJobW(HANDLE hPrinter, DWORD JobId, DWORD Level, LPBYTE pJob, DWORD Command) {
  auto ph = PrinterOf(hPrinter);
  if (!ph) return FALSE;
  if (Level != 0) {
    SetLastError(ERROR_INVALID_LEVEL);
    return FALSE;
  }
  FolderLock lock(ph->name);
  auto rec = ReadRecord(ph->name, JobId);
  if (!rec) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The job's owner or the printer's administrator may control it.
  if (!(ph->access & PRINTER_ACCESS_ADMINISTER) && !WEqualNoCase(rec->user, plat::settings::UserName())) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  switch (Command) {
    case JOB_CONTROL_CANCEL:
    case JOB_CONTROL_DELETE: {
      // The description goes first: a writer still spooling sees the job
      // cancelled and stops; its spool file goes when it ends the document.
      ::unlink(ShdPath(ph->name, JobId).c_str());
      ::unlink(JobFile(ph->name, JobId, ".dm").c_str());
      if (!(rec->status & JOB_STATUS_SPOOLING)) ::unlink(JobFile(ph->name, JobId, ".spl").c_str());
      return TRUE;
    }
    case JOB_CONTROL_PAUSE:
      rec->status |= JOB_STATUS_PAUSED;
      break;
    case JOB_CONTROL_RESUME:
      rec->status &= ~DWORD(JOB_STATUS_PAUSED);
      break;
    case JOB_CONTROL_RESTART:
      rec->status &= ~DWORD(JOB_STATUS_PRINTED);
      break;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
  if (DWORD e = WriteRecord(ph->name, *rec)) {
    SetLastError(e);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
