// XPS package reading and writing on minizip and libxml2.
#include "plat/xpspkg.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/kernel.h"

namespace plat::xps {
namespace {


// Reading opens the zip once, lists its entries in a map keyed by lower-case part name, and
// follows relationships from the package root to the sequence, its documents and their pages;
// later part reads need a map lookup and a zip handle borrowed from a shared pool. Writing goes
// the other way: parts are streamed into a locked temporary file between begin and end calls,
// while relationships and content types are collected in memory and written at close, just before
// the file is renamed to its target. A streaming XML check, which also supplies missing page
// sizes, bounds markup length and nesting while it passes the bytes on.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The rule for one segment of a part name, shared by the reader and the writer. The emptiness test
// has to come first because back() needs a character. The bytes are read as unsigned, so UTF-8
// bytes from 0x80 up pass instead of looking like negative values below 0x20. "a.b" passes, "a."
// does not.
bool CleanSegment(const std::string& seg) {
  if (seg.empty() || seg == "." || seg == ".." || seg.back() == '.') return false;
  for (unsigned char c : seg)
    if (c < 0x20 || c == 0x7F || c == '\\' || c == ':') return false;
  return true;
}

// Parses a package XML part; DTDs are refused and nothing is fetched.
xmlDocPtr ParseXml(const std::string& bytes) {
  xmlDocPtr d = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                              XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  // A DOCTYPE leaves a subset on the document, which is how it is recognised here. The root test
  // lets callers use xmlDocGetRootElement(d)->children without a null check of their own.
  if (d && (d->intSubset || d->extSubset || !xmlDocGetRootElement(d))) {
    xmlFreeDoc(d);
    return nullptr;
  }
  return d;
}

// Copies the attribute into a string and frees libxml2's allocation. A missing attribute and an
// empty one both come back as "", so callers cannot tell them apart.
std::string Prop(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// Compares the local name and ignores the namespace. The node type is tested first because the
// child lists walked here also hold text and comment nodes.
bool Named(xmlNodePtr n, const char* local) {
  return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST local);
}

// Makes a string fit for a double-quoted attribute value, which is how Close uses it; the
// apostrophe can therefore stay as it is. "a&b" becomes "a&amp;b".
std::string XmlEscape(const std::string& s) {
  std::string o;
  for (char c : s) {
    switch (c) {
      case '&': o += "&amp;"; break;
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '"': o += "&quot;"; break;
      default: o += c;
    }
  }
  return o;
}

}  // namespace

// Splits the source's folder and the target into one segment list, applies "." and "..", then
// joins the result with a leading slash. From "/Documents/1/F.fdoc", the target "../2/a.fpage"
// starts with [Documents, 1], drops "1", and gives "/Documents/2/a.fpage". *out is written only on
// success, so a failed call leaves the caller's value alone.
bool ResolvePartName(const std::string& source, const std::string& target, std::string* out) {
  if (target.empty()) return false;
  std::string t = target;
  // Fragments are not part of the name ("page.fpage#anchor").
  size_t hash = t.find('#');
  if (hash != std::string::npos) t.resize(hash);
  if (t.find("://") != std::string::npos) return false;  // outside the package
  std::vector<std::string> segs;
  auto push = [&](const std::string& path) -> bool {
    size_t i = 0;
    // The bound is "<=" so that the piece after the last slash is looked at even when it is empty;
    // i then becomes size + 1 and ends the loop.
    while (i <= path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      std::string seg = path.substr(i, j - i);
      if (seg == "..") {
        if (segs.empty()) return false;  // above the root
        segs.pop_back();
      } else if (seg == ".") {
      } else if (seg.empty()) {
        // An empty segment is accepted at the start, where it is the leading slash, and at the
        // very end. "/a/" thus gives "/a", while "a//b" is refused.
        if (j != path.size() && i != 0) return false;  // "//"
      } else {
        segs.push_back(seg);
      }
      i = j + 1;
    }
    return true;
  };
  // A relative target starts in the folder of the source, so the source's last segment is cut off.
  // For the source "/" the folder is empty and the target counts from the root. An absolute target
  // ignores the source.
  if (t[0] != '/') {
    size_t slash = source.rfind('/');
    std::string dir = slash == std::string::npos ? "" : source.substr(0, slash);
    if (!push(dir)) return false;
  }
  if (!push(t)) return false;
  // A target such as "/" or "a/.." leaves no segment and names no part.
  if (segs.empty()) return false;
  std::string name;
  for (const std::string& s : segs) {
    if (!CleanSegment(s)) return false;
    name += '/';
    name += s;
  }
  *out = name;
  return true;
}

// Puts "_rels/" between folder and file name and adds ".rels": "/Documents/1/F.fdoc" gives
// "/Documents/1/_rels/F.fdoc.rels". The package root has no file name and gets its own fixed
// result.
std::string RelationshipsPartName(const std::string& part) {
  if (part == "/" || part.empty()) return "/_rels/.rels";
  size_t slash = part.rfind('/');
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// A zip entry name must be a clean part name as it stands (no resolution).
static bool CleanEntryName(const std::string& entry) {
  // A trailing slash marks a folder entry. It is refused like a bad name, and PackageReader::Open
  // then refuses the whole package.
  if (entry.empty() || entry[0] == '/' || entry.back() == '/') return false;
  size_t i = 0;
  while (i <= entry.size()) {
    size_t j = entry.find('/', i);
    if (j == std::string::npos) j = entry.size();
    std::string seg = entry.substr(i, j - i);
    if (seg != "[Content_Types].xml" && !CleanSegment(seg)) return false;
    i = j + 1;
  }
  return true;
}

namespace {

// ---------------------------------------------------------------------------
// The package file, opened once and read with pread, so that several zip
// handles (one for each stream in flight) read it at once, each at its own
// position; a file put in its place under the same name is not read.

struct PackageFile {
  int fd = -1;
  ~PackageFile() {
    if (fd >= 0) close(fd);
  }
};

// One zip handle's view of the shared file. The position is kept here and not in the descriptor,
// so handles do not move each other. Once set, failed stays set for the life of the cursor.
struct FileCursor {
  const PackageFile* file;
  uint64_t pos = 0;
  bool failed = false;
};

// Called by minizip through the table filled in Archive::Open; opaque is the PackageFile, and the
// file name is ignored. The nothrow form keeps an exception from travelling through C code: a null
// result makes the open fail instead.
voidpf ZCALLBACK CursorOpen(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new (std::nothrow) FileCursor{static_cast<const PackageFile*>(opaque)};
}

uLong ZCALLBACK CursorRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* c = static_cast<FileCursor*>(stream);
  uLong done = 0;
  // pread may return fewer bytes than asked, so the loop goes on until the request is met, the
  // file ends or an error comes. An interrupted call is simply repeated.
  while (done < size) {
    ssize_t n = pread(c->file->fd, static_cast<char*>(buf) + done, size - done, static_cast<off_t>(c->pos));
    if (n < 0 && errno == EINTR) continue;
    // The returned count alone looks the same at the end of the file and after an error;
    // CursorError reports this flag so that minizip can tell the two apart.
    if (n < 0) c->failed = true;
    if (n <= 0) break;
    done += static_cast<uLong>(n);
    c->pos += static_cast<uint64_t>(n);
  }
  return done;
}

uLong ZCALLBACK CursorWrite(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK CursorTell(voidpf, voidpf stream) { return static_cast<FileCursor*>(stream)->pos; }

// Moves the cursor without touching the descriptor. The size is asked for only when seeking from
// the end, which minizip does to find the central directory. Returning non-zero tells minizip that
// the seek failed.
long ZCALLBACK CursorSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* c = static_cast<FileCursor*>(stream);
  uint64_t base = 0;
  if (origin == ZLIB_FILEFUNC_SEEK_CUR) {
    base = c->pos;
  } else if (origin == ZLIB_FILEFUNC_SEEK_END) {
    struct stat st;
    if (fstat(c->file->fd, &st) != 0) return -1;
    base = static_cast<uint64_t>(st.st_size);
  } else if (origin != ZLIB_FILEFUNC_SEEK_SET) {
    return -1;
  }
  c->pos = base + offset;
  return 0;
}

int ZCALLBACK CursorClose(voidpf, voidpf stream) {
  delete static_cast<FileCursor*>(stream);
  return 0;
}

int ZCALLBACK CursorError(voidpf, voidpf stream) { return static_cast<FileCursor*>(stream)->failed ? 1 : 0; }

}  // namespace

// The zip handles of an open package: one for each stream in flight, kept
// for the next one when a stream ends.
class Archive {
 public:
  // Closing a handle deletes its cursor, which points at file_. This body runs before the members
  // are destroyed, so the descriptor is still open while the handles go.
  ~Archive() {
    for (unzFile z : idle_) unzClose(z);
  }
  // Opens the descriptor and fills the callback table; whether the file is a zip shows at the
  // first Acquire. The table points at file_, so this object has to stay where it is for as long
  // as handles exist.
  HRESULT Open(const std::string& path) {
    file_.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (file_.fd < 0)
      return errno == EACCES || errno == EPERM ? HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED) : XPS_E_MISSING_PART;
    funcs_.zopen64_file = CursorOpen;
    funcs_.zread_file = CursorRead;
    funcs_.zwrite_file = CursorWrite;
    funcs_.ztell64_file = CursorTell;
    funcs_.zseek64_file = CursorSeek;
    funcs_.zclose_file = CursorClose;
    funcs_.zerror_file = CursorError;
    funcs_.opaque = &file_;
    return S_OK;
  }
  // A handle of its own for the caller; null when the file is no zip.
  unzFile Acquire() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (!idle_.empty()) {
        unzFile z = idle_.back();
        idle_.pop_back();
        return z;
      }
    }
    // Opening a handle reads the central directory, so it happens outside the lock and does not
    // hold up other streams. CursorOpen takes the file from funcs_.opaque, not from the name.
    return unzOpen2_64("", &funcs_);
  }
  // Takes back a handle whose entry is already closed. Its position in the directory does not
  // matter, because the next user jumps to an entry first. With 16 handles idle, a seventeenth is
  // closed instead of kept.
  void Release(unzFile z) {
    std::lock_guard<std::mutex> lock(mu_);
    if (idle_.size() < kIdleHandles) idle_.push_back(z);
    else unzClose(z);
  }

 private:
  static constexpr size_t kIdleHandles = 16;
  PackageFile file_;
  zlib_filefunc64_def funcs_{};
  std::mutex mu_;
  std::vector<unzFile> idle_;
};

// The state of one part being read. The shared_ptr keeps the archive, and with it the descriptor
// and callbacks, alive even when the reader goes away first. There is no lock here, so one stream
// must not be read from two threads at once.
struct PartStream::Impl {
  std::shared_ptr<Archive> archive;
  unz64_file_pos pos{};
  uint64_t size = 0;
  unzFile zip = nullptr;  // while the entry is open
  uint64_t done = 0;
  bool ended = false;
  HRESULT failure = S_OK;

  ~Impl() { Let(); }
  void Let() {
    // Does nothing without a handle, so the destructor can call it after a normal end or a
    // failure. The entry is closed before the handle returns to the pool, where another stream may
    // take it at once.
    if (!zip) return;
    unzCloseCurrentFile(zip);
    archive->Release(zip);
    zip = nullptr;
  }
  // Gives the handle back and records the error, which later reads then return without touching
  // the zip.
  HRESULT Fail() {
    Let();
    return failure = XPS_E_DAMAGED_PACKAGE;
  }
};

PartStream::PartStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PartStream::~PartStream() = default;

uint64_t PartStream::Size() const { return impl_->size; }

// Reads the next bytes of the part. The end is S_OK with *got == 0, and that answer is given only
// after size and checksum have been tested; a caller that stops earlier has unchecked data. A
// request for 0 bytes also gives 0, so it must not be taken for the end.
HRESULT PartStream::Read(void* buffer, size_t size, size_t* got) {
  if (!got || (!buffer && size)) return E_POINTER;
  *got = 0;
  Impl& s = *impl_;
  if (FAILED(s.failure)) return s.failure;
  if (s.ended || size == 0) return S_OK;
  // The handle is taken at the first real read, so a stream that is opened but not read costs
  // none. The stored position works on any handle of this archive because they all read the same
  // open file.
  if (!s.zip) {
    s.zip = s.archive->Acquire();
    if (!s.zip) return s.failure = XPS_E_DAMAGED_PACKAGE;
    if (unzGoToFilePos64(s.zip, &s.pos) != UNZ_OK || unzOpenCurrentFile(s.zip) != UNZ_OK) {
      s.archive->Release(s.zip);
      s.zip = nullptr;
      return s.failure = XPS_E_DAMAGED_PACKAGE;
    }
  }
  // minizip takes an unsigned count but returns an int, so one call is capped at 1 GiB, which fits
  // both. Larger requests come back short and the caller asks again.
  int n = unzReadCurrentFile(s.zip, buffer, static_cast<unsigned>(std::min<size_t>(size, 1u << 30)));
  if (n < 0) return s.Fail();
  if (n == 0) {
    // The end: the bytes must be as many as the directory says, and closing
    // checks their checksum.
    int rc = unzCloseCurrentFile(s.zip);
    s.archive->Release(s.zip);
    s.zip = nullptr;
    if (rc != UNZ_OK || s.done != s.size) return s.failure = XPS_E_DAMAGED_PACKAGE;
    s.ended = true;
    return S_OK;
  }
  s.done += static_cast<uint64_t>(n);
  // Stops as soon as the data outgrows the size in the directory, without unpacking the rest of an
  // entry that claims to be small.
  if (s.done > s.size) return s.Fail();
  *got = static_cast<size_t>(n);
  return S_OK;
}

// Everything known about an open package. The maps are filled during PackageReader::Open, and the
// lookups after that are const.
struct PackageReader::Impl {
  // A zip entry as the central directory gives it, found once at open so
  // that reading a part goes straight to it.
  struct Entry {
    std::string name;  // the entry name as stored (no leading "/")
    unz64_file_pos pos;
    uint64_t size;
  };
  std::shared_ptr<Archive> archive;
  std::map<std::string, Entry> entries;  // lower-case part name -> entry
  uint64_t totalSize = 0;
  std::map<std::string, std::string> defaults;  // extension -> type
  std::map<std::string, std::string> overrides;  // lower-case part name -> type
  PackageInfo info;

  HRESULT Open(const std::string& part, std::unique_ptr<PartStream>* out) const;
  HRESULT Read(const std::string& part, std::string* data, uint64_t limit) const;
  HRESULT Rels(const std::string& source, std::vector<Relationship>* rels) const;
  HRESULT LoadContentTypes();
  HRESULT LoadStructure();
  HRESULT PageSize(PageInfo* page) const;
  // The target of the first internal print ticket relationship of a part. A ticket is optional, so
  // relationships that are absent or cannot be read give "" and do not fail the package.
  std::string TicketOf(const std::string& part) const {
    std::vector<Relationship> rels;
    if (FAILED(Rels(part, &rels))) return "";
    for (const Relationship& r : rels)
      if (r.type == kRelPrintTicket && !r.external) return r.target;
    return "";
  }
};

// Looks the part up without regard to case and prepares a stream for it. No zip access happens
// yet, so damage to the entry shows at the first read.
HRESULT PackageReader::Impl::Open(const std::string& part, std::unique_ptr<PartStream>* out) const {
  auto it = entries.find(Lower(part));
  if (it == entries.end()) return XPS_E_MISSING_PART;
  auto s = std::make_unique<PartStream::Impl>();
  s->archive = archive;
  s->pos = it->second.pos;
  s->size = it->second.size;
  *out = std::make_unique<PartStream>(std::move(s));
  return S_OK;
}

HRESULT PackageReader::Impl::Read(const std::string& part, std::string* data, uint64_t limit) const {
  data->clear();
  std::unique_ptr<PartStream> stream;
  HRESULT hr = Open(part, &stream);
  if (FAILED(hr)) return hr;
  // The declared size is tested before memory is reserved for it, so a huge claim in the directory
  // costs nothing. PartStream::Read then holds the entry to that size.
  if (stream->Size() > limit) return XPS_E_PART_TOO_LARGE;
  data->resize(static_cast<size_t>(stream->Size()));
  size_t at = 0;
  for (;;) {
    size_t got = 0;
    // One byte of room past the declared size shows a part that is longer.
    char extra;
    char* to = at < data->size() ? &(*data)[at] : &extra;
    // The loop must run until a read gives 0, even when the buffer is full, because that last read
    // is the one that checks length and checksum. For a 10 byte part, the read at offset 10 asks
    // for 1 byte into extra and expects none.
    hr = stream->Read(to, at < data->size() ? data->size() - at : 1, &got);
    if (FAILED(hr) || got == 0) break;
    at += got;
  }
  // Bytes read before a failure have not passed the checksum, so they are not handed out.
  if (FAILED(hr)) data->clear();
  return hr;
}

// Reads the relationships part of a source and resolves internal targets to absolute part names.
// When a target is bad, the list keeps the relationships read before it, so callers must look at
// the result first.
HRESULT PackageReader::Impl::Rels(const std::string& source, std::vector<Relationship>* rels) const {
  rels->clear();
  std::string relPart = RelationshipsPartName(source);
  // S_FALSE is a success code: the source has no relationships part and the list is empty. Callers
  // testing with FAILED treat it as no relationships.
  if (!entries.count(Lower(relPart))) return S_FALSE;
  std::string bytes;
  HRESULT hr = Read(relPart, &bytes, kMaxStructurePart);
  if (FAILED(hr)) return hr;
  xmlDocPtr d = ParseXml(bytes);
  if (!d) return XPS_E_DAMAGED_PACKAGE;
  hr = S_OK;
  std::string base = source == "/" ? "/" : source;
  for (xmlNodePtr n = xmlDocGetRootElement(d)->children; n; n = n->next) {
    if (!Named(n, "Relationship")) continue;
    Relationship r;
    r.id = Prop(n, "Id");
    r.type = Prop(n, "Type");
    // An external target is kept exactly as written, since it does not name a part and would fail
    // the part name rules.
    if (Prop(n, "TargetMode") == "External") {
      r.external = true;
      r.target = Prop(n, "Target");
    } else if (!ResolvePartName(base, Prop(n, "Target"), &r.target)) {
      hr = XPS_E_BAD_PART_NAME;
      break;
    }
    rels->push_back(std::move(r));
  }
  xmlFreeDoc(d);
  return hr;
}

HRESULT PackageReader::Impl::LoadContentTypes() {
  auto it = entries.find(Lower("/[Content_Types].xml"));
  if (it == entries.end()) return XPS_E_MISSING_PART;
  std::string bytes;
  HRESULT hr = Read("/[Content_Types].xml", &bytes, kMaxStructurePart);
  if (FAILED(hr)) return hr;
  xmlDocPtr d = ParseXml(bytes);
  if (!d) return XPS_E_DAMAGED_PACKAGE;
  for (xmlNodePtr n = xmlDocGetRootElement(d)->children; n; n = n->next) {
    // Keys are lower-cased here because ContentType looks them up in lower case. When an extension
    // or part name is listed twice, the later one replaces the earlier.
    if (Named(n, "Default")) defaults[Lower(Prop(n, "Extension"))] = Prop(n, "ContentType");
    else if (Named(n, "Override")) overrides[Lower(Prop(n, "PartName"))] = Prop(n, "ContentType");
  }
  xmlFreeDoc(d);
  return S_OK;
}

// The size of a page whose reference leaves it out, from the page itself:
// only its start is read.
HRESULT PackageReader::Impl::PageSize(PageInfo* page) const {
  std::unique_ptr<PartStream> stream;
  HRESULT hr = Open(page->part, &stream);
  if (FAILED(hr)) return hr;
  XmlRoot root;
  // The last argument ends the parse at the root's start tag, and the null third-party sink means
  // the bytes are not passed on. The stream is then dropped early, so this reading does not check
  // the page's length or checksum.
  hr = CheckXml([&](void* b, size_t n, size_t* got) { return stream->Read(b, n, got); }, nullptr, &root, true);
  if (FAILED(hr)) return hr;
  // atof gives 0 for a missing or unreadable value, so a page without a size stays at 0 and is
  // still accepted.
  page->width = std::atof(root.Attribute("Width").c_str());
  page->height = std::atof(root.Attribute("Height").c_str());
  return S_OK;
}

// Fills info from the top down: the root relationships name the sequence, the sequence names the
// documents, and these name the pages. References are resolved against the part that holds them.
// The first failure ends the walk and leaves info partly filled.
HRESULT PackageReader::Impl::LoadStructure() {
  std::vector<Relationship> rels;
  HRESULT hr = Rels("/", &rels);
  if (FAILED(hr)) return hr;
  // The loop does not stop at a match, so the last fitting relationship wins. If none fits,
  // sequence stays empty and the package is refused.
  for (const Relationship& r : rels)
    if (r.type == kRelFixedRepresentation && !r.external) info.sequence = r.target;
  if (info.sequence.empty()) return XPS_E_MISSING_PART;
  info.sequenceTicket = TicketOf(info.sequence);
  std::string bytes;
  if (FAILED(hr = Read(info.sequence, &bytes, kMaxStructurePart))) return hr;
  xmlDocPtr fds = ParseXml(bytes);
  if (!fds) return XPS_E_DAMAGED_PACKAGE;
  // The names are gathered first so that the sequence's tree can be freed before the documents are
  // read; bytes is used again for them.
  std::vector<std::string> docs;
  hr = S_OK;
  for (xmlNodePtr n = xmlDocGetRootElement(fds)->children; n; n = n->next) {
    if (!Named(n, "DocumentReference")) continue;
    std::string name;
    if (!ResolvePartName(info.sequence, Prop(n, "Source"), &name)) {
      hr = XPS_E_BAD_PART_NAME;
      break;
    }
    docs.push_back(name);
  }
  xmlFreeDoc(fds);
  if (FAILED(hr)) return hr;
  for (const std::string& docName : docs) {
    DocumentInfo doc;
    doc.part = docName;
    doc.ticket = TicketOf(docName);
    if (FAILED(hr = Read(docName, &bytes, kMaxStructurePart))) return hr;
    xmlDocPtr fd = ParseXml(bytes);
    if (!fd) return XPS_E_DAMAGED_PACKAGE;
    // Failures inside this loop break instead of returning, so that xmlFreeDoc below still runs;
    // hr carries the error past it.
    for (xmlNodePtr n = xmlDocGetRootElement(fd)->children; n; n = n->next) {
      if (!Named(n, "PageContent")) continue;
      PageInfo page;
      if (!ResolvePartName(docName, Prop(n, "Source"), &page.part)) {
        hr = XPS_E_BAD_PART_NAME;
        break;
      }
      // Link targets sit two levels down: PageContent, then PageContent.LinkTargets, then
      // LinkTarget. Their names are kept in document order.
      for (xmlNodePtr c = n->children; c; c = c->next) {
        if (!Named(c, "PageContent.LinkTargets")) continue;
        for (xmlNodePtr t = c->children; t; t = t->next)
          if (Named(t, "LinkTarget")) page.linkTargets.push_back(Prop(t, "Name"));
      }
      page.width = std::atof(Prop(n, "Width").c_str());
      page.height = std::atof(Prop(n, "Height").c_str());
      // The reference may leave the size out: the page itself has it.
      if ((page.width <= 0 || page.height <= 0) && FAILED(hr = PageSize(&page))) break;
      std::vector<Relationship> pageRels;
      // A page without relationships gives S_FALSE, which passes this test and leaves ticket and
      // resources empty.
      if (FAILED(hr = Rels(page.part, &pageRels))) break;
      for (const Relationship& r : pageRels) {
        if (r.external) continue;
        if (r.type == kRelPrintTicket) page.ticket = r.target;
        else if (r.type == kRelRequiredResource) page.resources.push_back(r.target);
      }
      doc.pages.push_back(std::move(page));
    }
    xmlFreeDoc(fd);
    if (FAILED(hr)) return hr;
    info.documents.push_back(std::move(doc));
  }
  return S_OK;
}

PackageReader::PackageReader() : impl_(std::make_unique<Impl>()) {}
PackageReader::~PackageReader() = default;

// Starts from a fresh Impl, so nothing of an earlier package remains, even if this open fails.
// Streams already handed out keep their own archive and go on working. The content types and the
// structure are loaded last because both look parts up in entries.
HRESULT PackageReader::Open(const std::string& path) {
  impl_ = std::make_unique<Impl>();
  auto archive = std::make_shared<Archive>();
  HRESULT hr = archive->Open(path);
  if (FAILED(hr)) return hr;
  impl_->archive = archive;
  unzFile z = archive->Acquire();
  if (!z) return XPS_E_DAMAGED_PACKAGE;
  int rc = unzGoToFirstFile(z);
  hr = S_OK;
  while (rc == UNZ_OK && SUCCEEDED(hr)) {
    char name[1024];
    unz_file_info64 fi;
    Impl::Entry entry{};
    // A name must leave room for its terminator, so 1023 bytes is the longest accepted; a longer
    // one would be cut short and could match another part.
    if (unzGetCurrentFileInfo64(z, &fi, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        fi.size_filename >= sizeof name || unzGetFilePos64(z, &entry.pos) != UNZ_OK) {
      hr = XPS_E_DAMAGED_PACKAGE;
      break;
    }
    entry.name = name;
    entry.size = fi.uncompressed_size;
    impl_->totalSize += entry.size;
    if (!CleanEntryName(entry.name)) hr = XPS_E_BAD_PART_NAME;
    // Two entries whose names differ only in case are one part twice.
    else if (!impl_->entries.emplace(Lower("/" + entry.name), std::move(entry)).second) hr = XPS_E_BAD_PART_NAME;
    else rc = unzGoToNextFile(z);
  }
  // The walk leaves the loop by break or by its condition, not by return, so the handle always
  // gets back here and LoadContentTypes can use it again.
  archive->Release(z);
  if (FAILED(hr)) return hr;
  // Leaving the loop with any other code means the directory broke off, so the list of parts
  // cannot be relied on.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return XPS_E_DAMAGED_PACKAGE;
  hr = impl_->LoadContentTypes();
  if (SUCCEEDED(hr)) hr = impl_->LoadStructure();
  return FAILED(hr) ? hr : S_OK;
}

const PackageInfo& PackageReader::Info() const { return impl_->info; }

// Gives the names with their stored case, but in the order of their lower-case keys, not in the
// order of the zip.
std::vector<std::string> PackageReader::PartNames() const {
  std::vector<std::string> v;
  for (auto& e : impl_->entries) v.push_back("/" + e.second.name);
  return v;
}

bool PackageReader::HasPart(const std::string& part) const { return impl_->entries.count(Lower(part)) != 0; }

// An override for the exact part goes before the default for its extension; "" means that neither
// is listed. "/Pages/1.FPAGE" without an override looks up "fpage".
std::string PackageReader::ContentType(const std::string& part) const {
  auto o = impl_->overrides.find(Lower(part));
  if (o != impl_->overrides.end()) return o->second;
  size_t dot = part.rfind('.');
  size_t slash = part.rfind('/');
  // A dot before the last slash belongs to a folder: "/v1.0/page" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  auto d = impl_->defaults.find(Lower(part.substr(dot + 1)));
  return d != impl_->defaults.end() ? d->second : "";
}

// Loads the part into memory and refuses one above kMaxWholePart. OpenPart has no such limit and
// suits large parts.
HRESULT PackageReader::ReadPart(const std::string& part, std::string* data) const {
  if (!data) return E_POINTER;
  return impl_->Read(part, data, kMaxWholePart);
}

HRESULT PackageReader::OpenPart(const std::string& part, std::unique_ptr<PartStream>* stream) const {
  if (!stream) return E_POINTER;
  stream->reset();
  return impl_->Open(part, stream);
}

// Gives the unpacked size from the directory. 0 stands for an empty part as well as a missing one;
// HasPart tells them apart.
uint64_t PackageReader::PartSize(const std::string& part) const {
  auto it = impl_->entries.find(Lower(part));
  return it == impl_->entries.end() ? 0 : it->second.size;
}

uint64_t PackageReader::TotalSize() const { return impl_->totalSize; }

HRESULT PackageReader::Relationships(const std::string& source, std::vector<Relationship>* rels) const {
  if (!rels) return E_POINTER;
  return impl_->Rels(source, rels);
}

// ---------------------------------------------------------------------------
// The XML check.

namespace {

// Follows the markup of an XML text as it streams by, to bound the length of
// one markup item (a tag with its attributes, a comment, a CDATA section, a
// processing instruction or declaration); text between tags is not counted.
// It reads UTF-8 and the other byte-wide encodings, and UTF-16 of either
// order (known by its byte order mark or its first characters). It only needs
// to be right for well-formed text: the parser refuses anything else.
class MarkupScanner {
 public:
  // False once a markup item is longer than kMaxMarkupItem.
  bool Feed(const unsigned char* p, size_t n) {
    // The first four bytes are held back, across calls if need be, because the encoding must be
    // known before anything is scanned. They are then scanned themselves, and the loop continues
    // with what is left of p.
    while (n > 0) {
      if (unit_ == kUnknown) {
        while (n > 0 && headLen_ < sizeof head_) {
          head_[headLen_++] = *p++;
          --n;
        }
        if (headLen_ < sizeof head_) return true;
        unit_ = Detect();
        if (!Scan(head_, sizeof head_)) return false;
        continue;
      }
      return Scan(p, n);
    }
    return true;
  }

 private:
  enum Unit { kUnknown, kByte, kLittle, kBig };
  enum State { kText, kOpen, kBang, kComment, kCData, kPi, kTag, kQuoted };

  // Without a byte order mark, UTF-16 is recognised by "<?": 3C 00 3F 00 is little-endian, 00 3C
  // 00 3F big-endian. Everything else is scanned byte by byte.
  Unit Detect() const {
    const unsigned char* h = head_;
    if ((h[0] == 0xFF && h[1] == 0xFE) || (h[0] == '<' && h[1] == 0 && h[2] == '?' && h[3] == 0)) return kLittle;
    if ((h[0] == 0xFE && h[1] == 0xFF) || (h[0] == 0 && h[1] == '<' && h[2] == 0 && h[3] == '?')) return kBig;
    return kByte;
  }

  bool Scan(const unsigned char* p, size_t n) {
    if (unit_ == kByte) {
      const unsigned char* end = p + n;
      while (p < end) {
        // Runs of text, and of a quoted value, are skipped at once.
        if (state_ == kText) {
          // Searching for a plain '<' byte works in UTF-8 because the bytes of longer characters
          // are all 0x80 or above.
          const void* lt = std::memchr(p, '<', static_cast<size_t>(end - p));
          if (!lt) return true;
          p = static_cast<const unsigned char*>(lt);
        } else if (state_ == kQuoted || state_ == kComment || state_ == kCData || state_ == kPi) {
          // Only the quote ends a value, only '>' the others.
          const unsigned char stop = state_ == kQuoted ? quote_ : '>';
          const void* q = std::memchr(p, stop, static_cast<size_t>(end - p));
          const unsigned char* to = q ? static_cast<const unsigned char*>(q) : end;
          size_t skip = static_cast<size_t>(to - p);
          // The skipped bytes do not pass through Step, so its memory of the last two characters
          // is set here. Without this, the "--" of a closing "-->" would be missed and the comment
          // would seem to go on.
          if (skip >= 2) {
            prev2_ = p[skip - 2];
            prev1_ = p[skip - 1];
          } else if (skip == 1) {
            prev2_ = prev1_;
            prev1_ = p[0];
          }
          // Skipped bytes count like stepped ones, so a long comment or value meets the limit even
          // when it arrives in many chunks.
          length_ += skip;
          if (length_ > kMaxMarkupItem) return false;
          p += skip;
          if (p == end) return true;
        }
        if (!Step(*p++)) return false;
      }
      return true;
    }
    for (size_t i = 0; i < n; ++i) {
      if (!hasOdd_) {
        odd_ = p[i];
        hasOdd_ = true;
        continue;
      }
      hasOdd_ = false;
      // Both bytes are joined before comparing, so a character that merely contains the byte 3C is
      // not taken for '<'. Little-endian 3C 00 gives 0x3C, while 00 3C gives 0x3C00. Lengths are
      // therefore counted in 16-bit units here, not in bytes.
      uint32_t c = unit_ == kLittle ? (odd_ | p[i] << 8) : (odd_ << 8 | p[i]);
      if (!Step(c)) return false;
    }
    return true;
  }

  // Moves the state on by one character and counts it. The count restarts at '<' and includes it:
  // after "<!--" length_ is 4.
  bool Step(uint32_t c) {
    switch (state_) {
      case kText:
        if (c == '<') {
          state_ = kOpen;
          length_ = 0;
        }
        break;
      case kOpen:
        state_ = c == '!' ? kBang : c == '?' ? kPi : kTag;
        break;
      case kBang:  // "<!--", "<![CDATA[" or a declaration
        state_ = c == '-' ? kComment : c == '[' ? kCData : kTag;
        break;
      case kComment:
        // At least six characters must come before the '>', so that the opening dashes do not
        // serve as the closing ones. "<!-->" has four there and stays open; "<!---->" has six and
        // ends.
        if (c == '>' && prev1_ == '-' && prev2_ == '-' && length_ >= 6) state_ = kText;
        break;
      case kCData:
        if (c == '>' && prev1_ == ']' && prev2_ == ']') state_ = kText;
        break;
      case kPi:
        // The same care for the question mark: in "<?>" only two characters come before '>', so
        // its single '?' cannot both open and close.
        if (c == '>' && prev1_ == '?' && length_ >= 3) state_ = kText;
        break;
      case kTag:
        // Quoted values get a state of their own because a '>' inside one does not end the tag.
        if (c == '"' || c == '\'') {
          quote_ = static_cast<unsigned char>(c);
          state_ = kQuoted;
        } else if (c == '>') {
          state_ = kText;
        }
        break;
      case kQuoted:
        if (c == quote_) state_ = kTag;
        break;
    }
    prev2_ = prev1_;
    prev1_ = c;
    return state_ == kText || ++length_ <= kMaxMarkupItem;
  }

  Unit unit_ = kUnknown;
  unsigned char head_[4] = {};
  size_t headLen_ = 0;
  unsigned char odd_ = 0;  // UTF-16: the first byte of a character cut by a chunk
  bool hasOdd_ = false;
  State state_ = kText;
  unsigned char quote_ = 0;
  uint32_t prev1_ = 0, prev2_ = 0;
  uint64_t length_ = 0;  // of the markup item being read
};

// What the parser callbacks share during one CheckXml call. The pointers refer to the caller's
// arguments, so the object must not outlive that call.
struct XmlCheck {
  const ReadBytesFn* read = nullptr;
  const TakeBytesFn* take = nullptr;
  XmlRoot* root = nullptr;
  bool rootOnly = false;
  xmlParserCtxtPtr ctxt = nullptr;
  MarkupScanner scanner;
  HRESULT failure = S_OK;
  bool rootSeen = false;
  int depth = 0;

  void Stop(HRESULT hr) {
    // The first failure is kept, because stopping the parser can lead to others that say less
    // about the cause.
    if (SUCCEEDED(failure)) failure = hr;
    xmlStopParser(ctxt);
  }
};

// The parser takes a short read for the end of what is there, so a read
// fills what it asks for unless the part ends.
int CheckRead(void* context, char* buffer, int len) {
  auto* c = static_cast<XmlCheck*>(context);
  if (FAILED(c->failure)) return -1;
  size_t filled = 0, want = len > 0 ? static_cast<size_t>(len) : 0;
  HRESULT hr = S_OK;
  while (filled < want) {
    size_t got = 0;
    hr = (*c->read)(buffer + filled, want - filled, &got);
    // A source that claims more than was asked would push filled past the buffer, so it is refused
    // before it is added.
    if (SUCCEEDED(hr) && got > want - filled) hr = E_UNEXPECTED;
    if (FAILED(hr) || got == 0) break;
    filled += got;
  }
  // The scanner sees a chunk before take and before the parser, so an overlong item is refused
  // without being buffered whole. The chunk goes to take before the parser has judged it; a caller
  // must drop what it took when CheckXml fails.
  if (SUCCEEDED(hr) && !c->scanner.Feed(reinterpret_cast<const unsigned char*>(buffer), filled))
    hr = XPS_E_MARKUP_TOO_LARGE;
  if (SUCCEEDED(hr) && filled && *c->take) hr = (*c->take)(buffer, filled);
  if (FAILED(hr)) {
    c->failure = hr;
    return -1;
  }
  return static_cast<int>(filled);
}

int CheckClose(void*) { return 0; }

void CheckStart(void* context, const xmlChar* localname, const xmlChar*, const xmlChar* uri, int, const xmlChar**,
                int attributeCount, int, const xmlChar** attributes) {
  auto* c = static_cast<XmlCheck*>(context);
  // Depth goes up here and down in CheckEnd, so it counts the elements now open. The limit is our
  // own because XML_PARSE_HUGE lifts that of the parser.
  if (++c->depth > kMaxNesting) return c->Stop(XPS_E_MARKUP_TOO_LARGE);
  if (c->depth > 1 || c->rootSeen) return;
  c->rootSeen = true;
  if (c->root) {
    c->root->name = reinterpret_cast<const char*>(localname);
    c->root->ns = uri ? reinterpret_cast<const char*>(uri) : "";
    for (int i = 0; i < attributeCount; ++i) {
      // The value is not null-terminated; it is a range within the parser's buffer, so its length
      // is the distance of the two pointers. Width="816" gives 3. It must be copied here, as the
      // buffer does not last.
      const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, end of value
      c->root->attributes.emplace_back(reinterpret_cast<const char*>(a[0]),
                                       std::string(reinterpret_cast<const char*>(a[3]),
                                                   static_cast<size_t>(a[4] - a[3])));
    }
  }
  if (c->rootOnly) xmlStopParser(c->ctxt);
}

void CheckEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  --static_cast<XmlCheck*>(context)->depth;
}

// A document type declaration is refused.
void CheckDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  static_cast<XmlCheck*>(context)->Stop(XPS_E_DAMAGED_PACKAGE);
}

void CheckQuiet(void*, xmlErrorPtr) {}

}  // namespace

// Finds the first attribute of that local name, whatever its prefix. A missing one gives "", the
// same as an empty one.
std::string XmlRoot::Attribute(const std::string& local) const {
  for (const auto& [name, value] : attributes)
    if (name == local) return value;
  return "";
}

// Runs the whole text through the parser without building a tree. read is required, take and root
// may be empty. With rootOnly it stops after the root's start tag, and S_OK then says nothing
// about what follows.
HRESULT CheckXml(const ReadBytesFn& read, const TakeBytesFn& take, XmlRoot* root, bool rootOnly) {
  if (!read) return E_POINTER;
  if (root) *root = XmlRoot{};
  XmlCheck check;
  check.read = &read;
  check.take = &take;
  check.root = root;
  check.rootOnly = rootOnly;
  xmlSAXHandler sax;
  // Handlers left null make the parser drop text, comments and the like, so memory use does not
  // grow with the part.
  std::memset(&sax, 0, sizeof sax);
  sax.initialized = XML_SAX2_MAGIC;
  sax.startElementNs = CheckStart;
  sax.endElementNs = CheckEnd;
  sax.internalSubset = CheckDoctype;
  sax.externalSubset = CheckDoctype;
  sax.serror = CheckQuiet;
  xmlParserCtxtPtr ctxt = xmlCreateIOParserCtxt(&sax, &check, CheckRead, CheckClose, &check, XML_CHAR_ENCODING_NONE);
  if (!ctxt) return E_OUTOFMEMORY;
  check.ctxt = ctxt;
  // Long attribute values and deep nesting are what pages hold; the limits
  // above are ours. Nothing is fetched and no entity is expanded.
  xmlCtxtUseOptions(ctxt, XML_PARSE_HUGE | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseDocument(ctxt);
  // The flag lives in the parser context and has to be copied before the context is freed.
  bool wellFormed = ctxt->wellFormed != 0;
  xmlFreeParserCtxt(ctxt);
  // Our own reason goes first: a stopped parse may also count as not well-formed, which would hide
  // an error from read or take.
  if (FAILED(check.failure)) return check.failure;
  // This comes before the test for well-formed text, which a parse halted on purpose at the root
  // cannot be expected to meet.
  if (rootOnly && check.rootSeen) return S_OK;
  if (!wellFormed || !check.rootSeen) return XPS_E_DAMAGED_PACKAGE;
  // The parser reads to the end of the part; what might follow is only white
  // space, and goes along.
  char tail[4096];
  for (;;) {
    size_t got = 0;
    HRESULT hr = read(tail, sizeof tail, &got);
    if (FAILED(hr)) return hr;
    if (got == 0) break;
    // Zero bytes are let through because white space in UTF-16 has one in each character: a line
    // feed is 0A 00.
    for (size_t i = 0; i < got; ++i)
      if (tail[i] != ' ' && tail[i] != '\t' && tail[i] != '\r' && tail[i] != '\n' && tail[i] != 0)
        return XPS_E_DAMAGED_PACKAGE;
    if (take && FAILED(hr = take(tail, got))) return hr;
  }
  return S_OK;
}

// ---------------------------------------------------------------------------

struct PackageWriter::Impl {
  zipFile zip = nullptr;
  std::string path, temp;
  int tempLock = -1;  // holds a lock on the temporary file while we write it
  tm_zip date{};  // every entry carries the time the package was created
  std::vector<std::pair<std::string, std::string>> types;  // part, content type
  std::set<std::string> names;                               // lower-case
  struct Rel {
    std::string target, type;
    bool external;
  };
  std::map<std::string, std::vector<Rel>> rels;  // by source
  // The map sorts its keys, so the order in which sources were first named is kept here and
  // decides the order of the relationship parts.
  std::vector<std::string> relOrder;
  bool inPart = false;  // an entry is open (BeginPart without EndPart)
  uint64_t limit = UINT64_MAX, written = 0;  // bytes before compression
  HRESULT failure = S_OK;                    // a write refused: the package is not whole

  // The error of a write the zip writer refused: a full disk is told apart.
  HRESULT WriteFailure() const {
    // errno still has to be the one left by the failed call, so this must run right after it. A
    // used-up quota counts as a full disk.
    if (errno != ENOSPC && errno != EDQUOT) return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    plat::NoteFullDisk(path);
    return HRESULT_FROM_WIN32(ERROR_DISK_FULL);
  }
  // Starts a zip entry; the name loses its leading slash, so part must be absolute. Whether the
  // entry uses zip64 fields is fixed here, from the expected size, because the header goes out
  // before the data. inPart is set only when minizip has accepted the entry.
  HRESULT OpenEntry(const std::string& part, uint64_t expectedSize) {
    zip_fileinfo zi;
    std::memset(&zi, 0, sizeof zi);
    zi.tmz_date = date;
    std::string entry = part.substr(1);
    if (zipOpenNewFileInZip64(zip, entry.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, expectedSize >= 0xFFFFFFFFull ? 1 : 0) != ZIP_OK)
      return WriteFailure();
    inPart = true;
    return S_OK;
  }
  HRESULT WriteEntry(const void* data, size_t size) {
    // A failed write is kept in failure. Later writes return it at once, and Close then gives the
    // package up instead of finishing one with a gap.
    if (FAILED(failure)) return failure;
    // Subtracting avoids the overflow that written + size could have. With a limit of 100 and 90
    // written, 11 more is refused and 10 more is accepted. This relies on written not being above
    // the limit.
    if (size > limit - written) return failure = XPS_E_OUTPUT_TOO_LARGE;
    written += size;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
      // minizip takes an unsigned count, which a size_t may exceed, so the data goes in pieces of
      // at most 1 MiB.
      unsigned chunk = static_cast<unsigned>(std::min<size_t>(size, 1u << 20));
      if (zipWriteInFileInZip(zip, p, chunk) != ZIP_OK) return failure = WriteFailure();
      p += chunk;
      size -= chunk;
    }
    return S_OK;
  }
  HRESULT CloseEntry() {
    inPart = false;
    return zipCloseFileInZip(zip) == ZIP_OK ? S_OK : WriteFailure();
  }
  // Writes a whole entry for Close, bypassing the name checks of BeginPart, which refuses these
  // names. Its bytes count towards the size limit too. An entry that was opened is closed even
  // after a failed write, and the write's error is the one returned.
  HRESULT Put(const std::string& part, const std::string& data) {
    HRESULT hr = OpenEntry(part, data.size());
    if (SUCCEEDED(hr)) hr = WriteEntry(data.data(), data.size());
    HRESULT closed = inPart ? CloseEntry() : S_OK;
    return FAILED(hr) ? hr : closed;
  }
  // Discards whatever is unfinished; calling it again does nothing. The zip is closed before its
  // file is removed, and the lock goes last, so the file stays marked as in use until its name is
  // gone.
  void Drop() {
    if (zip) {
      zipClose(zip, nullptr);
      zip = nullptr;
    }
    if (!temp.empty()) {
      unlink(temp.c_str());
      temp.clear();
    }
    if (tempLock >= 0) {
      close(tempLock);
      tempLock = -1;
    }
  }
  ~Impl() { Drop(); }
};

PackageWriter::PackageWriter() : impl_(std::make_unique<Impl>()) {}
PackageWriter::~PackageWriter() = default;

// Local time (the platform clock) as a zip entry date. Zip dates count from
// 1980 and end in 2107; a clock outside that range gives the nearest end.
static tm_zip ZipDate() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  tm_zip t{};
  // The day must be set because a zip date has no day 0, while month 0 already means January.
  if (st.wYear < 1980) {
    t.tm_year = 1980;
    t.tm_mday = 1;
  } else if (st.wYear > 2107) {
    t.tm_year = 2107;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    // Zip times count in steps of two seconds, so 58 is the last one in a minute.
    t.tm_sec = 58;
  } else {
    t.tm_year = st.wYear;
    // The platform counts months from 1 and tm_zip from 0, so March is 3 there and 2 here.
    t.tm_mon = st.wMonth - 1u;
    t.tm_mday = st.wDay;
    t.tm_hour = st.wHour;
    t.tm_min = st.wMinute;
    t.tm_sec = st.wSecond;
  }
  return t;
}

// The temporary file of a package being written is named after its target
// and the writing process: "." + target name + ".partial-" + pid + "-" + six
// random characters, in the target's folder; the writer holds an exclusive
// lock on it until it is renamed or removed.
static const char kPartialTag[] = ".partial-";

// Removes the temporary files that writers killed before they finished left
// in `dir`: only names of our form, regular files of this user, whose process
// is gone and whose lock nobody holds.
static void RemoveStaleTemporaries(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const uid_t uid = geteuid();
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() < 2 || name[0] != '.') continue;
    size_t tag = name.rfind(kPartialTag);
    if (tag == std::string::npos || tag < 2) continue;
    // sizeof counts the terminator, hence the 1 taken off. ".a.xps.partial-123-AbC9xY" leaves
    // "123-AbC9xY".
    std::string rest = name.substr(tag + sizeof kPartialTag - 1);  // pid-XXXXXX
    size_t dash = rest.find('-');
    // The dash, six characters and nothing more must follow the number: a dash at 3 needs a length
    // of 10. At most nine digits are accepted, so the number fits a 32-bit pid.
    if (dash == std::string::npos || dash == 0 || dash > 9 || rest.size() != dash + 7) continue;
    if (rest.find_first_not_of("0123456789") != dash) continue;
    auto notAlnum = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
    if (std::find_if(rest.begin() + dash + 1, rest.end(), notAlnum) != rest.end()) continue;
    pid_t pid = static_cast<pid_t>(std::atol(rest.substr(0, dash).c_str()));
    // Signal 0 tests for the process without disturbing it. ESRCH alone proves that it is gone; a
    // refusal for lack of rights means that it exists, so the file is left.
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer may live
    std::string full = dir + "/" + name;
    // O_NOFOLLOW refuses a symbolic link under such a name, and O_NONBLOCK keeps the open from
    // waiting if it is a pipe.
    int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    // The checks run on the open file, and the name is looked up again once the lock is held: it
    // must still lead to the same device and inode, or the unlink would hit a file put there
    // meanwhile.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == uid && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(full.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      unlink(full.c_str());
    close(fd);
  }
  closedir(d);
}

// Begins a package in a temporary file beside the target. The target itself stays untouched until
// Close succeeds.
HRESULT PackageWriter::Create(const std::string& path) {
  // Replacing the Impl drops a package still being written, together with its temporary file, and
  // resets the size limit, parts and relationships. Those must be given after this call.
  impl_ = std::make_unique<Impl>();
  impl_->path = path;
  impl_->date = ZipDate();
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  RemoveStaleTemporaries(dir);
  // The same folder means the same file system, which rename needs to put the file in place in one
  // step. The form must match what RemoveStaleTemporaries looks for, or leftovers would stay
  // behind.
  std::string tmpl = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + base + kPartialTag +
                     std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  // mkostemp makes the file readable by its owner alone, and the rename would carry that over to
  // the finished package.
  fchmod(fd, 0644);
  flock(fd, LOCK_EX | LOCK_NB);
  // From here on Drop closes the descriptor and removes the file. The descriptor serves only to
  // hold the lock, as minizip opens the file again by name.
  impl_->tempLock = fd;
  impl_->temp = buf.data();
  impl_->zip = zipOpen64(impl_->temp.c_str(), APPEND_STATUS_CREATE);
  if (!impl_->zip) {
    impl_->Drop();
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  return S_OK;
}

// Counts bytes before compression, over parts and the relationship and content type entries alike.
// Set it after Create, which resets it, and before the first part, since WriteEntry subtracts what
// is already written.
void PackageWriter::SetSizeLimit(uint64_t bytes) { impl_->limit = bytes; }

// Stops at the first failure. If the write fails, the entry stays open on purpose of the check in
// Close, which then discards the package.
HRESULT PackageWriter::AddPart(const std::string& part, const std::string& contentType, const std::string& data) {
  HRESULT hr = BeginPart(part, contentType, data.size());
  if (SUCCEEDED(hr)) hr = WritePart(data.data(), data.size());
  if (SUCCEEDED(hr)) hr = EndPart();
  return hr;
}

// Opens the one entry that may be open at a time; WritePart and EndPart must follow before the
// next part. expectedSize decides the entry's format and is not compared with what is written.
HRESULT PackageWriter::BeginPart(const std::string& part, const std::string& contentType, uint64_t expectedSize) {
  if (!impl_->zip || impl_->inPart) return E_UNEXPECTED;
  std::string name;
  // The name must already be in its final form: "/a/../b" resolves to "/b", differs from what was
  // given, and is refused instead of being changed silently.
  if (!ResolvePartName("/", part, &name) || name != part) return XPS_E_BAD_PART_NAME;
  std::string lower = Lower(name);
  // These entries are written by Close itself, so a part of that name would be in the zip twice.
  if (lower == "/[content_types].xml" || lower.find("/_rels/") != std::string::npos) return XPS_E_BAD_PART_NAME;
  // Names are compared in lower case, as the reader does: "/A.xml" after "/a.xml" would make a
  // package that it refuses.
  if (!impl_->names.insert(lower).second) return XPS_E_BAD_PART_NAME;
  HRESULT hr = impl_->OpenEntry(name, expectedSize);
  if (FAILED(hr)) return hr;
  impl_->types.emplace_back(name, contentType);
  return S_OK;
}

HRESULT PackageWriter::WritePart(const void* data, size_t size) {
  if (!impl_->zip || !impl_->inPart) return E_UNEXPECTED;
  if (!data && size) return E_POINTER;
  return impl_->WriteEntry(data, size);
}

HRESULT PackageWriter::EndPart() {
  if (!impl_->zip || !impl_->inPart) return E_UNEXPECTED;
  return impl_->CloseEntry();
}

// Only notes the relationship; Close writes it. The target is taken from the root and stored as an
// absolute name, so "Pages/1.fpage" becomes "/Pages/1.fpage". It is not checked that such a part
// exists, which lets a relationship be added before its target.
HRESULT PackageWriter::AddRelationship(const std::string& source, const std::string& target,
                                       const std::string& type) {
  std::string t;
  if (!ResolvePartName("/", target, &t)) return XPS_E_BAD_PART_NAME;
  if (source != "/") {
    std::string s;
    if (!ResolvePartName("/", source, &s) || s != source) return XPS_E_BAD_PART_NAME;
  }
  // This test must come before the next line, whose operator[] creates the key and would make the
  // source look known.
  if (!impl_->rels.count(source)) impl_->relOrder.push_back(source);
  impl_->rels[source].push_back({t, type, false});
  return S_OK;
}

// The target lies outside the package, so it is stored as given and merely must not be empty. The
// source has to be a clean part name or "/", as in AddRelationship.
HRESULT PackageWriter::AddExternalRelationship(const std::string& source, const std::string& target,
                                               const std::string& type) {
  if (target.empty()) return E_INVALIDARG;
  if (source != "/") {
    std::string s;
    if (!ResolvePartName("/", source, &s) || s != source) return XPS_E_BAD_PART_NAME;
  }
  if (!impl_->rels.count(source)) impl_->relOrder.push_back(source);
  impl_->rels[source].push_back({target, type, true});
  return S_OK;
}

// Writes the collected relationships and content types, finishes the zip and moves it to its
// place. On failure the temporary file is removed and a file already at the target stays. The
// writer is finished either way; further parts need a new Create.
HRESULT PackageWriter::Close() {
  if (!impl_->zip) return E_UNEXPECTED;
  if (impl_->inPart || FAILED(impl_->failure)) {  // a part unfinished or refused: nothing is written
    HRESULT hr = FAILED(impl_->failure) ? impl_->failure : E_UNEXPECTED;
    impl_->Drop();
    return hr;
  }
  HRESULT hr = S_OK;
  for (const std::string& source : impl_->relOrder) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    // Ids need to be unique only within one relationships part, so they start again at R1 for each
    // source.
    int id = 0;
    for (const Impl::Rel& r : impl_->rels[source])
      xml += "<Relationship Id=\"R" + std::to_string(++id) + "\" Type=\"" + XmlEscape(r.type) + "\" Target=\"" +
             XmlEscape(r.target) + (r.external ? "\" TargetMode=\"External\"/>" : "\"/>");
    xml += "</Relationships>";
    if (FAILED(hr = impl_->Put(RelationshipsPartName(source), xml))) break;
  }
  if (SUCCEEDED(hr)) {
    // The content types go last. The relationship parts are covered by the default for "rels", and
    // the parts added through BeginPart get an override each, so their extensions do not matter.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
        "<Default Extension=\"rels\" ContentType=\"" +
        std::string(kTypeRelationships) + "\"/>";
    for (auto& [part, type] : impl_->types)
      xml += "<Override PartName=\"" + XmlEscape(part) + "\" ContentType=\"" + XmlEscape(type) + "\"/>";
    xml += "</Types>";
    hr = impl_->Put("/[Content_Types].xml", xml);
  }
  // Clears what earlier calls left, so that WriteFailure does not take an old full-disk error for
  // one of zipClose.
  errno = 0;
  int rc = zipClose(impl_->zip, nullptr);
  // zipClose frees the handle even when it reports an error, so it is cleared at once to keep Drop
  // from closing it again.
  impl_->zip = nullptr;
  if (SUCCEEDED(hr) && rc != ZIP_OK) hr = impl_->WriteFailure();
  // Runs only after zipClose has written the central directory without error; a rename before that
  // would put an unfinished zip in place of the target.
  if (SUCCEEDED(hr) && std::rename(impl_->temp.c_str(), impl_->path.c_str()) != 0)
    hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  // The temporary name no longer exists after the rename. With it cleared, Drop has just the lock
  // left to release.
  if (SUCCEEDED(hr)) impl_->temp.clear();
  impl_->Drop();
  return hr;
}

// Gives up the package and removes its temporary file. After a Close or without a Create there is
// nothing to drop, and it has no effect.
void PackageWriter::Abort() { impl_->Drop(); }

}  // namespace plat::xps
