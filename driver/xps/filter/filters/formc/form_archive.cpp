#include "form_archive.h"

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "com_object.h"
#include "framework_strings.h"
#include "plat/kernel.h"
#include "plat/security.h"

namespace xpsforms {

namespace {

constexpr size_t kChunk = 65536;

std::string ToUtf8(const std::u16string& s) {
  if (s.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::u16string FromUtf8(const std::string& s) {
  if (s.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string out(n > 0 ? n : 0, u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string RealFolder(const std::string& path) {
  char* r = realpath(path.c_str(), nullptr);
  std::string out = r ? r : "";
  free(r);
  return out;
}

}  // namespace

HRESULT ResolveFormArchivePath(const std::u16string& ticketPath, std::string* linuxPath) {
  if (!linuxPath) return E_POINTER;
  linuxPath->clear();
  if (ticketPath.empty()) return E_INVALIDARG;
  std::string folder;
  if (const char* env = std::getenv("ZEMRA_FORMS_DIR"); env && *env) {
    folder = env;
  } else {
    WCHAR windows[MAX_PATH];
    UINT n = GetWindowsDirectoryW(windows, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return E_FAIL;
    folder = plat::ToLinuxPath(std::u16string(windows, n)) + "/Forms";
    mkdir(folder.c_str(), 0700);
  }
  std::string root = RealFolder(folder);
  if (root.empty()) return E_ACCESSDENIED;
  std::string p = plat::ToLinuxPath(ticketPath);
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? root : RealFolder(slash == 0 ? "/" : p.substr(0, slash));
  std::string file = slash == std::string::npos ? p : p.substr(slash + 1);
  if (dir.empty() || file.empty() || file == "." || file == "..") return E_ACCESSDENIED;
  for (unsigned char c : file)
    if (c < 0x20) return E_ACCESSDENIED;
  if (dir != root && dir.compare(0, root.size() + 1, root + "/") != 0) return E_ACCESSDENIED;
  *linuxPath = dir + "/" + file;
  return S_OK;
}

// ---------------------------------------------------------------------------
// Writer.

FormArchiveWriter::FormArchiveWriter(std::string linuxPath) : path_(std::move(linuxPath)) {
  if (path_.empty()) throw zemra::CXDException(E_INVALIDARG);
}

FormArchiveWriter::~FormArchiveWriter() { Close(); }

HRESULT FormArchiveWriter::Open(int mode) {
  if (open_) return S_OK;
  if (!zip_) zip_ = zipOpen64(path_.c_str(), mode == 1 ? APPEND_STATUS_CREATE : APPEND_STATUS_ADDINZIP);
  if (!zip_) return E_FAIL;
  open_ = true;
  return S_OK;
}

HRESULT FormArchiveWriter::Close() {
  HRESULT hr = S_OK;
  if (entryOpen_) hr = CloseEntry();
  if (open_ && zip_ && zipClose(zip_, nullptr) != ZIP_OK) hr = E_FAIL;
  zip_ = nullptr;
  open_ = false;
  return hr;
}

HRESULT FormArchiveWriter::OpenEntry(const std::u16string& name) {
  if (name.empty()) return E_INVALIDARG;
  if (entryOpen_) CloseEntry();
  if (!zip_) return E_FAIL;
  zip_fileinfo info{};
  info.dosDate = 0x00200000;  // date 0x0020, time 0
  std::string n = ToUtf8(name);
  int r = zipOpenNewFileInZip4_64(zip_, n.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                  Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                  0, 0, 0, 0);
  if (r != ZIP_OK) return E_FAIL;
  entryOpen_ = true;
  return S_OK;
}

HRESULT FormArchiveWriter::WriteBytes(const void* bytes, size_t count) {
  if (!bytes) return E_POINTER;
  if (!entryOpen_ || count == 0) return S_OK;
  const char* p = static_cast<const char*>(bytes);
  while (count) {
    unsigned n = static_cast<unsigned>(std::min<size_t>(count, kChunk));
    if (zipWriteInFileInZip(zip_, p, n) != ZIP_OK) return E_FAIL;
    p += n;
    count -= n;
  }
  return S_OK;
}

HRESULT FormArchiveWriter::WriteText(const std::string& text) { return WriteBytes(text.data(), text.size()); }

HRESULT FormArchiveWriter::CloseEntry() {
  if (!entryOpen_) return S_OK;
  entryOpen_ = false;
  return zipCloseFileInZip(zip_) == ZIP_OK ? S_OK : E_FAIL;
}

HRESULT FormArchiveWriter::AddEntryFromStream(IPrintReadStream* stream, const std::u16string& name) {
  if (!stream) return E_POINTER;
  if (name.empty()) return E_INVALIDARG;
  HRESULT hr = OpenEntry(name);
  if (FAILED(hr)) return hr;
  std::vector<char> buf(kChunk);
  for (;;) {
    ULONG got = 0;
    BOOL end = FALSE;
    if (FAILED(hr = stream->ReadBytes(buf.data(), static_cast<ULONG>(buf.size()), &got, &end))) {
      CloseEntry();
      return hr;
    }
    // A short read is not the end: only the stream's end report is.
    if (got && FAILED(hr = WriteBytes(buf.data(), got))) {
      CloseEntry();
      return hr;
    }
    if (end || got == 0) break;
  }
  return CloseEntry();
}

namespace {

class EntryWriteStream final : public xpsfw::ComObjectBase<IPrintWriteStream> {
 public:
  explicit EntryWriteStream(FormArchiveWriter* writer)
      : xpsfw::ComObjectBase<IPrintWriteStream>(IID_IPrintWriteStream), writer_(writer) {}
  HRESULT STDMETHODCALLTYPE WriteBytes(const void* buffer, ULONG cb, ULONG* written) override {
    HRESULT hr = writer_->WriteBytes(buffer, cb);
    if (written) *written = SUCCEEDED(hr) ? cb : 0;
    return hr;
  }
  void STDMETHODCALLTYPE Close() override {}

 private:
  FormArchiveWriter* writer_;
};

}  // namespace

IPrintWriteStream* NewEntryWriteStream(FormArchiveWriter* writer) { return new (std::nothrow) EntryWriteStream(writer); }

UserImpersonation::UserImpersonation(HANDLE token) {
  if (!token || token == INVALID_HANDLE_VALUE) return;
  impersonating_ = ImpersonateLoggedOnUser(token) != FALSE;
  failed_ = !impersonating_;
}

UserImpersonation::~UserImpersonation() {
  if (impersonating_) RevertToSelf();
}

// ---------------------------------------------------------------------------
// The file.

FormFile::FormFile(std::string linuxPath, HANDLE userToken) : path_(std::move(linuxPath)), token_(userToken) {
  if (path_.empty()) throw zemra::CXDException(E_INVALIDARG);
}

HRESULT FormFile::Create(const FormArchiveHeader& header, const FormArchiveWriter& writer) {
  if (writer.IsOpen()) return E_PENDING;
  UserImpersonation user(token_);
  if (user.Failed()) return E_FAIL;
  FILE* out = std::fopen(path_.c_str(), "wb");
  if (!out) return E_FAIL;
  HRESULT hr = std::fwrite(&header, sizeof header, 1, out) == 1 ? S_OK : E_FAIL;
  FILE* in = SUCCEEDED(hr) ? std::fopen(writer.FileName().c_str(), "rb") : nullptr;
  if (SUCCEEDED(hr) && !in) hr = E_FAIL;
  std::vector<char> buf(kChunk);
  while (SUCCEEDED(hr)) {
    size_t n = std::fread(buf.data(), 1, buf.size(), in);
    if (n && std::fwrite(buf.data(), 1, n, out) != n) hr = E_FAIL;
    if (n < buf.size()) {
      if (std::ferror(in)) hr = E_FAIL;
      break;
    }
  }
  if (in) std::fclose(in);
  if (std::fclose(out) != 0) hr = E_FAIL;
  return hr;
}

HRESULT FormFile::Exists(bool* exists) const {
  if (!exists) return E_POINTER;
  *exists = false;
  UserImpersonation user(token_);
  if (user.Failed()) return S_OK;
  FILE* f = std::fopen(path_.c_str(), "rb");
  *exists = f != nullptr;
  if (f) std::fclose(f);
  return S_OK;
}

HRESULT FormFile::ReadHeader(FormArchiveHeader* header) const {
  if (!header) return E_POINTER;
  std::memset(header, 0, sizeof *header);
  UserImpersonation user(token_);
  if (user.Failed()) return E_FAIL;
  FILE* f = std::fopen(path_.c_str(), "rb");
  if (!f) return E_FAIL;
  size_t n = std::fread(header, 1, sizeof *header, f);
  std::fclose(f);
  return n == sizeof *header ? S_OK : E_FAIL;
}

bool FormFile::CheckHeader(const FormArchiveHeader& header) {
  return std::memcmp(header.magic, "LVR3", 4) == 0 && header.version == 2;
}

HRESULT FormFile::ExtractArchive(const std::string& target) const {
  if (target.empty()) return E_INVALIDARG;
  FILE* in = nullptr;
  {
    UserImpersonation user(token_);
    if (user.Failed()) return E_FAIL;
    in = std::fopen(path_.c_str(), "rb");
  }
  if (!in) return E_FAIL;
  HRESULT hr = std::fseek(in, sizeof(FormArchiveHeader), SEEK_SET) == 0 ? S_OK : E_FAIL;
  FILE* out = SUCCEEDED(hr) ? std::fopen(target.c_str(), "wb") : nullptr;
  if (SUCCEEDED(hr) && !out) hr = E_FAIL;
  std::vector<char> buf(kChunk);
  while (SUCCEEDED(hr)) {
    size_t n = 0;
    bool readError = false;
    {
      UserImpersonation user(token_);
      if (user.Failed()) {
        hr = E_FAIL;
        break;
      }
      n = std::fread(buf.data(), 1, buf.size(), in);
      readError = n < buf.size() && std::ferror(in);
    }
    if (n && std::fwrite(buf.data(), 1, n, out) != n) hr = E_FAIL;
    if (n < buf.size()) {
      if (readError) hr = E_FAIL;
      break;
    }
  }
  std::fclose(in);
  if (out && std::fclose(out) != 0) hr = E_FAIL;
  return hr;
}

// ---------------------------------------------------------------------------
// Reader.

FormArchiveReader::FormArchiveReader(std::string linuxPath) : path_(std::move(linuxPath)) {
  if (path_.empty()) throw zemra::CXDException(E_INVALIDARG);
}

FormArchiveReader::~FormArchiveReader() { Close(); }

HRESULT FormArchiveReader::Open() {
  if (open_) return S_OK;
  unz_ = unzOpen64(path_.c_str());
  if (!unz_) return E_FAIL;
  open_ = true;
  return S_OK;
}

void FormArchiveReader::Close() {
  if (entryOpen_) CloseEntry();
  if (unz_) unzClose(unz_);
  unz_ = nullptr;
  open_ = false;
}

HRESULT FormArchiveReader::Locate(const std::u16string& name, bool* found) {
  if (!found) return E_POINTER;
  *found = false;
  if (name.empty()) return E_INVALIDARG;
  if (!open_) return E_FAIL;
  std::string n = ToUtf8(name);
  if (n.size() > 255) return S_OK;
  *found = unzLocateFile(unz_, n.c_str(), 2) == UNZ_OK;  // letters compared without case
  return S_OK;
}

HRESULT FormArchiveReader::OpenEntry() {
  if (!open_ || !unz_) return E_PENDING;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(unz_, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return E_FAIL;
  // An entry that says it inflates past the bound is not opened at all.
  if (info.uncompressed_size > kMaxEntryBytes) return E_FAIL;
  if (unzOpenCurrentFile(unz_) != UNZ_OK) return E_FAIL;
  entryOpen_ = true;
  entryRead_ = 0;
  return S_OK;
}

HRESULT FormArchiveReader::CloseEntry() {
  if (!entryOpen_) return S_OK;
  entryOpen_ = false;
  return unzCloseCurrentFile(unz_) == UNZ_OK ? S_OK : E_FAIL;
}

HRESULT FormArchiveReader::Read(void* buffer, size_t size, size_t* count) {
  if (!buffer || !count || !open_ || !entryOpen_) return E_FAIL;
  *count = 0;
  int n = unzReadCurrentFile(unz_, buffer, static_cast<unsigned>(std::min<size_t>(size, kChunk)));
  if (n < 0) return E_FAIL;
  entryRead_ += static_cast<uint64_t>(n);
  // The declared size can lie: what inflates is counted as well.
  if (entryRead_ > kMaxEntryBytes) return E_FAIL;
  *count = static_cast<size_t>(n);
  return S_OK;
}

HRESULT FormArchiveReader::ExtractEntry(const std::u16string& name, IPrintWriteStream* stream) {
  if (!stream) return E_POINTER;
  if (name.empty()) return E_INVALIDARG;
  if (entryOpen_) CloseEntry();
  bool found = false;
  HRESULT hr = Locate(name, &found);
  if (FAILED(hr)) return hr;
  if (!found) return E_INVALIDARG;
  if (FAILED(hr = OpenEntry())) return hr;
  std::vector<char> buf(kChunk);
  for (;;) {
    size_t n = 0;
    if (FAILED(hr = Read(buf.data(), buf.size(), &n))) break;
    if (n == 0) break;
    ULONG written = 0;
    if (FAILED(hr = stream->WriteBytes(buf.data(), static_cast<ULONG>(n), &written))) break;
    if (written != n) {
      hr = E_FAIL;
      break;
    }
  }
  HRESULT closed = CloseEntry();
  return FAILED(hr) ? hr : closed;
}

HRESULT FormArchiveReader::ReadEntryText(const std::u16string& name, std::u16string* text) {
  if (!text) return E_POINTER;
  if (name.empty()) return E_INVALIDARG;
  if (entryOpen_) CloseEntry();
  bool found = false;
  HRESULT hr = Locate(name, &found);
  if (FAILED(hr)) return hr;
  if (!found) return E_INVALIDARG;
  if (FAILED(hr = OpenEntry())) return hr;
  // The entry is decoded whole, so a character whose bytes cross a chunk
  // border comes out right.
  std::string bytes;
  std::vector<char> buf(kChunk);
  for (;;) {
    size_t n = 0;
    if (FAILED(hr = Read(buf.data(), buf.size(), &n)) || n == 0) break;
    bytes.append(buf.data(), n);
  }
  HRESULT closed = CloseEntry();
  if (FAILED(hr)) return hr;
  if (FAILED(closed)) return closed;
  *text = FromUtf8(bytes);
  return S_OK;
}

// ---------------------------------------------------------------------------
// The index.

bool IsSafeEntryName(const std::u16string& name) {
  if (name.empty() || name.size() > 255 || name[0] == u'/') return false;
  std::u16string segment;
  int segments = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    char16_t c = i < name.size() ? name[i] : u'/';
    if (c == u'/') {
      if (segment.empty() || segment == u"." || segment == u".." || segment.back() == u'.') return false;
      segment.clear();
      if (++segments > 2) return false;  // an entry name or stem/file
      continue;
    }
    if (c < 0x20 || c == u'\\' || c == u':' || c == u'%' || c == u'?' || c == u'#' || c == u'"' || c == u'<' ||
        c == u'>' || c == u'*' || c == u'|')
      return false;
    segment += c;
  }
  return true;
}

HRESULT ParsePartIndex(const std::string& text, std::vector<FormPartEntry>* parts, bool* formPageListed) {
  if (!parts || !formPageListed) return E_POINTER;
  *formPageListed = false;
  size_t at = 0;
  // A line runs to the next line feed and loses the character before it.
  auto nextLine = [&](std::string* line) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos || lf - at > 65535) return false;
    *line = text.substr(at, lf - at);
    if (!line->empty()) line->pop_back();
    at = lf + 1;
    return true;
  };
  bool failed = false;
  if (!text.empty()) {
    std::string first;
    if (!nextLine(&first)) {
      failed = true;
    } else {
      long count = 0;
      if (first.size() >= 6 && strncasecmp(first.c_str(), "count=", 6) == 0) {
        errno = 0;
        count = std::strtol(first.c_str() + 6, nullptr, 10);
        if (count < 0) count = 0;
      }
      // A count past what an index can hold reads as the most it can.
      if (count > kMaxIndexLines) count = kMaxIndexLines;
      for (long i = 0; i < count; ++i) {
        std::string line;
        if (!nextLine(&line)) {
          failed = true;
          break;
        }
        if (!line.empty() && line[0] == '0') *formPageListed = true;
        size_t eq = line.find('='), c1 = eq == std::string::npos ? eq : line.find(',', eq + 1),
               c2 = c1 == std::string::npos ? c1 : line.find(',', c1 + 1);
        bool skip = c2 == std::string::npos;
        FormPartEntry e;
        if (!skip) {
          e.entryName = FromUtf8(line.substr(eq + 1, c1 - eq - 1));
          e.kind = static_cast<int>(std::strtol(line.substr(c1 + 1, c2 - c1 - 1).c_str(), nullptr, 10));
          e.contentType = FromUtf8(line.substr(c2 + 1));
          // An entry name that could not be a part name under the form's
          // folder (a climb out of it, a root path) is not taken.
          skip = e.entryName.empty() || e.contentType.empty() || !IsSafeEntryName(e.entryName);
        }
        if (skip) {
          if (i == count - 1) failed = true;
          continue;
        }
        e.outputName = e.entryName;
        parts->push_back(std::move(e));
      }
    }
  }
  if (failed) return E_FAIL;
  if (!*formPageListed) {
    FormPartEntry form;
    form.entryName = u"form.xml";
    form.kind = DictionaryPart;
    form.contentType = FromUtf8(kDictionaryContentType);
    parts->insert(parts->begin(), std::move(form));
  }
  return S_OK;
}

HRESULT ReadPartIndex(FormArchiveReader* reader, std::vector<FormPartEntry>* parts, bool* formPageListed) {
  if (!reader) return E_POINTER;
  bool found = false;
  HRESULT hr = reader->Locate(u"parts.txt", &found);
  if (FAILED(hr)) return hr;
  std::string text;
  if (found) {
    if (FAILED(hr = reader->OpenEntry())) return hr;
    std::vector<char> buf(kChunk);
    for (;;) {
      size_t n = 0;
      if (FAILED(hr = reader->Read(buf.data(), buf.size(), &n))) break;
      if (n == 0) break;
      text.append(buf.data(), n);
    }
    HRESULT closed = reader->CloseEntry();
    if (FAILED(hr)) return hr;
    if (FAILED(closed)) return closed;
  }
  return ParsePartIndex(text, parts, formPageListed);
}

// ---------------------------------------------------------------------------
// Shared tests.

bool IsPresentationVersion12(const std::u16string& version) {
  std::vector<std::u16string> tokens;
  std::u16string cur;
  for (char16_t c : version + u" ") {
    if (c == u' ' || c == u'.') {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  for (const std::u16string& t : tokens) {
    std::string n;
    for (char16_t c : t) n.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
    errno = 0;
    std::strtol(n.c_str(), nullptr, 10);
    if (errno == ERANGE) return false;
  }
  return tokens.size() == 4 && tokens[0].size() == 2 && tokens[0] == u"12";
}

HRESULT IsWhiteFillText(const std::u16string& text, bool* white) {
  if (!white) return E_POINTER;
  if (text.empty()) return E_INVALIDARG;
  std::u16string u = text;
  for (char16_t& c : u)
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  *white = u == u"#FFFFFFFF" || u == u"#FFFFFF";
  return S_OK;
}

bool GetRectangleBounds(const double (&p)[4][2], Rectangle* rect) {
  for (int i = 0; i < 4; ++i) {
    const double* c = p[i];
    const double* n = p[(i + 1) % 4];
    const double* v = p[(i + 3) % 4];
    if (c[0] == n[0]) {
      if (c[1] != v[1]) return false;
    } else if (c[1] != n[1] || c[0] != v[0]) {
      return false;
    }
  }
  const double *low = p[0], *high = p[0];
  for (int i = 1; i < 4; ++i) {
    if (p[i][0] < low[0] || p[i][1] < low[1]) low = p[i];
    if (p[i][0] > high[0] || p[i][1] > high[1]) high = p[i];
  }
  rect->x = low[0];
  rect->y = low[1];
  rect->width = std::fabs(high[0] - low[0]);
  rect->height = std::fabs(high[1] - low[1]);
  return true;
}

HRESULT ParsePathCorners(WhiteTileTracker* tracker, const std::u16string& data, bool* accepted, Rectangle* rect) {
  if (!accepted || !rect) return E_POINTER;
  if (!tracker) return E_INVALIDARG;
  *accepted = false;
  double corners[4][2] = {};
  if (data.empty()) return E_INVALIDARG;
  std::vector<std::string> tokens;
  std::string cur;
  for (char16_t c : data + u" ") {
    if (std::u16string_view(u" ,MLmlZz").find(c) != std::u16string_view::npos) {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
    }
  }
  size_t t = 0;
  if (t < tokens.size() && tokens[t][0] == 'F') ++t;
  int numbers = 0;
  while (t < tokens.size() && numbers < 8) {
    errno = 0;
    double v = std::strtod(tokens[t].c_str(), nullptr);
    if (errno == ERANGE) break;
    corners[numbers / 2][numbers % 2] = v;
    ++numbers;
    ++t;
  }
  if (t != tokens.size()) return S_OK;  // more than four points, another command, or a number out of range
  Rectangle r;
  if (!GetRectangleBounds(corners, &r)) return S_OK;
  bool ok = false;
  HRESULT hr = tracker->AcceptTile(r, &ok);
  if (FAILED(hr)) return hr;
  *accepted = ok;
  *rect = r;
  return S_OK;
}

HRESULT WhiteTileTracker::TakeWhiteRectangle(const std::u16string& fill, const std::u16string& data, int* removed) {
  if (!removed) return E_POINTER;
  if (fill.empty() || data.empty()) return E_INVALIDARG;
  *removed = 0;
  bool white = false;
  HRESULT hr = IsWhiteFillText(fill, &white);
  if (FAILED(hr)) return hr;
  // Only a white fill is offered as a tile: a refused or foreign path leaves
  // the column state as it is.
  if (!white) return S_OK;
  bool accepted = false;
  Rectangle r;
  hr = ParsePathCorners(this, data, &accepted, &r);
  if (SUCCEEDED(hr) && accepted) {
    removed_.insert(removed_.begin(), r);
    *removed = 1;
  }
  return hr;
}

bool WhiteTileTracker::FitsPreviousColumn(const Rectangle& c, bool newColumn) const {
  bool top = newColumn;
  for (double b : previousBottoms_) top = top || c.y == b;
  double next = 0;
  for (double b : previousBottoms_)
    if (b > c.y) {
      next = b;
      break;
    }
  bool bottom = false;
  for (double b : previousBottoms_) bottom = bottom || c.y + c.height == b;
  if (top) return next > c.y + c.height || bottom;
  return c.y + c.height == next;
}

HRESULT WhiteTileTracker::AcceptTile(const Rectangle& c, bool* accepted) {
  if (!accepted) return E_INVALIDARG;
  *accepted = false;
  if (removed_.empty()) {
    columnRight_ = c.x + c.width;
    currentBottoms_.push_back(c.y + c.height);
    *accepted = true;
    return S_OK;
  }
  const Rectangle& n = removed_.front();
  if (c.y == n.y + n.height && c.x == n.x && c.x + c.width == n.x + n.width) {
    if (!previousBottoms_.empty() && !FitsPreviousColumn(c, false)) return S_OK;
    currentBottoms_.push_back(c.y + c.height);
    *accepted = true;
    return S_OK;
  }
  const Rectangle& o = removed_.back();
  if (c.y != o.y || c.x != columnRight_) return S_OK;
  // The column switch stays also when the new column is then refused.
  previousBottoms_ = currentBottoms_;
  currentBottoms_.clear();
  if (!FitsPreviousColumn(c, true)) return S_OK;
  columnRight_ = c.x + c.width;
  currentBottoms_.push_back(c.y + c.height);
  *accepted = true;
  return S_OK;
}

HRESULT GetContextColorProfileUri(const std::u16string& value, bool* isContextColor, std::u16string* uri) {
  if (!isContextColor || !uri) return E_POINTER;
  *isContextColor = false;
  uri->clear();
  if (value.size() < 4) return E_INVALIDARG;
  size_t b = value.find_first_not_of(u" \t\r\n");
  std::u16string trimmed = b == std::u16string::npos ? u"" : value.substr(b);
  std::u16string lower = trimmed;
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  if ((!lower.empty() && lower[0] == u'#') || lower.compare(0, 3, u"sc#") == 0) return S_OK;
  if (lower.find(u"contextcolor ") == std::u16string::npos) return S_OK;
  std::vector<std::u16string> tokens;
  std::u16string cur;
  for (char16_t c : value + u" ") {
    if (c == u' ' || c == u',') {
      if (!cur.empty()) tokens.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (tokens.size() < 2) return E_FAIL;
  *uri = tokens[1];
  *isContextColor = true;
  return S_OK;
}

}  // namespace xpsforms
