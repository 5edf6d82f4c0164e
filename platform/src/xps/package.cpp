// XPS package reading and writing on minizip and libxml2.
#include "plat/xpspkg.h"

#include "plat/kernel.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unzip.h>
#include <zip.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace plat::xps {
namespace {

// The largest part we inflate; a bigger declared size is taken as damage.
constexpr uint64_t kMaxPartSize = 512ull * 1024 * 1024;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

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
  if (d && (d->intSubset || d->extSubset || !xmlDocGetRootElement(d))) {
    xmlFreeDoc(d);
    return nullptr;
  }
  return d;
}

std::string Prop(xmlNodePtr n, const char* name) {
  xmlChar* v = xmlGetProp(n, BAD_CAST name);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

bool Named(xmlNodePtr n, const char* local) {
  return n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST local);
}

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
    while (i <= path.size()) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      std::string seg = path.substr(i, j - i);
      if (seg == "..") {
        if (segs.empty()) return false;  // above the root
        segs.pop_back();
      } else if (seg == ".") {
      } else if (seg.empty()) {
        if (j != path.size() && i != 0) return false;  // "//"
      } else {
        segs.push_back(seg);
      }
      i = j + 1;
    }
    return true;
  };
  if (t[0] != '/') {
    size_t slash = source.rfind('/');
    std::string dir = slash == std::string::npos ? "" : source.substr(0, slash);
    if (!push(dir)) return false;
  }
  if (!push(t)) return false;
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

std::string RelationshipsPartName(const std::string& part) {
  if (part == "/" || part.empty()) return "/_rels/.rels";
  size_t slash = part.rfind('/');
  return part.substr(0, slash + 1) + "_rels/" + part.substr(slash + 1) + ".rels";
}

// A zip entry name must be a clean part name as it stands (no resolution).
static bool CleanEntryName(const std::string& entry) {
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

struct PackageReader::Impl {
  // A zip entry as the central directory gives it, found once at open so
  // that reading a part goes straight to it.
  struct Entry {
    std::string name;  // the entry name as stored (no leading "/")
    unz64_file_pos pos;
  };
  unzFile zip = nullptr;
  std::map<std::string, Entry> entries;  // lower-case part name -> entry
  std::map<std::string, std::string> defaults;  // extension -> type
  std::map<std::string, std::string> overrides;  // lower-case part name -> type
  PackageInfo info;
  ~Impl() {
    if (zip) unzClose(zip);
  }
  HRESULT Read(const std::string& part, std::string* data) const;
  HRESULT Rels(const std::string& source, std::vector<Relationship>* rels) const;
  HRESULT LoadContentTypes();
  HRESULT LoadStructure();
  std::string TicketOf(const std::string& part) const {
    std::vector<Relationship> rels;
    if (FAILED(Rels(part, &rels))) return "";
    for (const Relationship& r : rels)
      if (r.type == kRelPrintTicket && !r.external) return r.target;
    return "";
  }
};

HRESULT PackageReader::Impl::Read(const std::string& part, std::string* data) const {
  auto it = entries.find(Lower(part));
  if (it == entries.end()) return XPS_E_MISSING_PART;
  unzFile z = zip;
  if (unzGoToFilePos64(z, &it->second.pos) != UNZ_OK) return XPS_E_DAMAGED_PACKAGE;
  unz_file_info64 fi;
  if (unzGetCurrentFileInfo64(z, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return XPS_E_DAMAGED_PACKAGE;
  if (fi.uncompressed_size > kMaxPartSize) return XPS_E_DAMAGED_PACKAGE;
  if (unzOpenCurrentFile(z) != UNZ_OK) return XPS_E_DAMAGED_PACKAGE;
  data->clear();
  data->reserve(static_cast<size_t>(fi.uncompressed_size));
  char buf[65536];
  HRESULT hr = S_OK;
  for (;;) {
    int n = unzReadCurrentFile(z, buf, sizeof buf);
    if (n < 0) {
      hr = XPS_E_DAMAGED_PACKAGE;
      break;
    }
    if (n == 0) break;
    data->append(buf, static_cast<size_t>(n));
    if (data->size() > fi.uncompressed_size) {
      hr = XPS_E_DAMAGED_PACKAGE;
      break;
    }
  }
  // Closing checks the CRC of a part read to its end.
  if (unzCloseCurrentFile(z) != UNZ_OK && SUCCEEDED(hr)) hr = XPS_E_DAMAGED_PACKAGE;
  if (SUCCEEDED(hr) && data->size() != fi.uncompressed_size) hr = XPS_E_DAMAGED_PACKAGE;
  if (FAILED(hr)) data->clear();
  return hr;
}

HRESULT PackageReader::Impl::Rels(const std::string& source, std::vector<Relationship>* rels) const {
  rels->clear();
  std::string relPart = RelationshipsPartName(source);
  if (!entries.count(Lower(relPart))) return S_FALSE;
  std::string bytes;
  HRESULT hr = Read(relPart, &bytes);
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
  HRESULT hr = Read("/[Content_Types].xml", &bytes);
  if (FAILED(hr)) return hr;
  xmlDocPtr d = ParseXml(bytes);
  if (!d) return XPS_E_DAMAGED_PACKAGE;
  for (xmlNodePtr n = xmlDocGetRootElement(d)->children; n; n = n->next) {
    if (Named(n, "Default")) defaults[Lower(Prop(n, "Extension"))] = Prop(n, "ContentType");
    else if (Named(n, "Override")) overrides[Lower(Prop(n, "PartName"))] = Prop(n, "ContentType");
  }
  xmlFreeDoc(d);
  return S_OK;
}

HRESULT PackageReader::Impl::LoadStructure() {
  std::vector<Relationship> rels;
  HRESULT hr = Rels("/", &rels);
  if (FAILED(hr)) return hr;
  for (const Relationship& r : rels)
    if (r.type == kRelFixedRepresentation && !r.external) info.sequence = r.target;
  if (info.sequence.empty()) return XPS_E_MISSING_PART;
  info.sequenceTicket = TicketOf(info.sequence);
  std::string bytes;
  if (FAILED(hr = Read(info.sequence, &bytes))) return hr;
  xmlDocPtr fds = ParseXml(bytes);
  if (!fds) return XPS_E_DAMAGED_PACKAGE;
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
    if (FAILED(hr = Read(docName, &bytes))) return hr;
    xmlDocPtr fd = ParseXml(bytes);
    if (!fd) return XPS_E_DAMAGED_PACKAGE;
    for (xmlNodePtr n = xmlDocGetRootElement(fd)->children; n; n = n->next) {
      if (!Named(n, "PageContent")) continue;
      PageInfo page;
      if (!ResolvePartName(docName, Prop(n, "Source"), &page.part)) {
        hr = XPS_E_BAD_PART_NAME;
        break;
      }
      for (xmlNodePtr c = n->children; c; c = c->next) {
        if (!Named(c, "PageContent.LinkTargets")) continue;
        for (xmlNodePtr t = c->children; t; t = t->next)
          if (Named(t, "LinkTarget")) page.linkTargets.push_back(Prop(t, "Name"));
      }
      page.width = std::atof(Prop(n, "Width").c_str());
      page.height = std::atof(Prop(n, "Height").c_str());
      if (page.width <= 0 || page.height <= 0) {
        // The reference may leave the size out: the page itself has it.
        std::string pageBytes;
        if (FAILED(hr = Read(page.part, &pageBytes))) break;
        xmlDocPtr fp = ParseXml(pageBytes);
        if (!fp) {
          hr = XPS_E_DAMAGED_PACKAGE;
          break;
        }
        xmlNodePtr root = xmlDocGetRootElement(fp);
        page.width = std::atof(Prop(root, "Width").c_str());
        page.height = std::atof(Prop(root, "Height").c_str());
        xmlFreeDoc(fp);
      }
      std::vector<Relationship> pageRels;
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

HRESULT PackageReader::Open(const std::string& path) {
  impl_ = std::make_unique<Impl>();
  impl_->zip = unzOpen64(path.c_str());
  if (!impl_->zip) return access(path.c_str(), R_OK) == 0 ? XPS_E_DAMAGED_PACKAGE : XPS_E_MISSING_PART;
  int rc = unzGoToFirstFile(impl_->zip);
  while (rc == UNZ_OK) {
    char name[1024];
    unz_file_info64 fi;
    if (unzGetCurrentFileInfo64(impl_->zip, &fi, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK ||
        fi.size_filename >= sizeof name)
      return XPS_E_DAMAGED_PACKAGE;
    Impl::Entry entry{name, {}};
    if (!CleanEntryName(entry.name)) return XPS_E_BAD_PART_NAME;
    if (unzGetFilePos64(impl_->zip, &entry.pos) != UNZ_OK) return XPS_E_DAMAGED_PACKAGE;
    // Two entries whose names differ only in case are one part twice.
    if (!impl_->entries.emplace(Lower("/" + entry.name), std::move(entry)).second) return XPS_E_BAD_PART_NAME;
    rc = unzGoToNextFile(impl_->zip);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) return XPS_E_DAMAGED_PACKAGE;
  HRESULT hr = impl_->LoadContentTypes();
  if (SUCCEEDED(hr)) hr = impl_->LoadStructure();
  return FAILED(hr) ? hr : S_OK;
}

const PackageInfo& PackageReader::Info() const { return impl_->info; }

std::vector<std::string> PackageReader::PartNames() const {
  std::vector<std::string> v;
  for (auto& e : impl_->entries) v.push_back("/" + e.second.name);
  return v;
}

bool PackageReader::HasPart(const std::string& part) const { return impl_->entries.count(Lower(part)) != 0; }

std::string PackageReader::ContentType(const std::string& part) const {
  auto o = impl_->overrides.find(Lower(part));
  if (o != impl_->overrides.end()) return o->second;
  size_t dot = part.rfind('.');
  size_t slash = part.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  auto d = impl_->defaults.find(Lower(part.substr(dot + 1)));
  return d != impl_->defaults.end() ? d->second : "";
}

HRESULT PackageReader::ReadPart(const std::string& part, std::string* data) const {
  if (!data) return E_POINTER;
  return impl_->Read(part, data);
}

HRESULT PackageReader::Relationships(const std::string& source, std::vector<Relationship>* rels) const {
  if (!rels) return E_POINTER;
  return impl_->Rels(source, rels);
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
  std::vector<std::string> relOrder;
  HRESULT Put(const std::string& part, const std::string& data) {
    zip_fileinfo zi;
    std::memset(&zi, 0, sizeof zi);
    zi.tmz_date = date;
    std::string entry = part.substr(1);
    if (zipOpenNewFileInZip64(zip, entry.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, data.size() >= 0xFFFFFFFFull ? 1 : 0) != ZIP_OK)
      return E_FAIL;
    size_t off = 0;
    while (off < data.size()) {
      unsigned chunk = static_cast<unsigned>(std::min<size_t>(data.size() - off, 1u << 20));
      if (zipWriteInFileInZip(zip, data.data() + off, chunk) != ZIP_OK) {
        zipCloseFileInZip(zip);
        return E_FAIL;
      }
      off += chunk;
    }
    return zipCloseFileInZip(zip) == ZIP_OK ? S_OK : E_FAIL;
  }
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
  if (st.wYear < 1980) {
    t.tm_year = 1980;
    t.tm_mday = 1;
  } else if (st.wYear > 2107) {
    t.tm_year = 2107;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    t.tm_sec = 58;
  } else {
    t.tm_year = st.wYear;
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
    std::string rest = name.substr(tag + sizeof kPartialTag - 1);  // pid-XXXXXX
    size_t dash = rest.find('-');
    if (dash == std::string::npos || dash == 0 || dash > 9 || rest.size() != dash + 7) continue;
    if (rest.find_first_not_of("0123456789") != dash) continue;
    auto notAlnum = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
    if (std::find_if(rest.begin() + dash + 1, rest.end(), notAlnum) != rest.end()) continue;
    pid_t pid = static_cast<pid_t>(std::atol(rest.substr(0, dash).c_str()));
    if (pid <= 0 || pid == getpid() || kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer may live
    std::string full = dir + "/" + name;
    int fd = open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st, now;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == uid && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        lstat(full.c_str(), &now) == 0 && now.st_dev == st.st_dev && now.st_ino == st.st_ino)
      unlink(full.c_str());
    close(fd);
  }
  closedir(d);
}

HRESULT PackageWriter::Create(const std::string& path) {
  impl_ = std::make_unique<Impl>();
  impl_->path = path;
  impl_->date = ZipDate();
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  RemoveStaleTemporaries(dir);
  std::string tmpl = (slash == std::string::npos ? "" : path.substr(0, slash + 1)) + "." + base + kPartialTag +
                     std::to_string(getpid()) + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  fchmod(fd, 0644);
  flock(fd, LOCK_EX | LOCK_NB);
  impl_->tempLock = fd;
  impl_->temp = buf.data();
  impl_->zip = zipOpen64(impl_->temp.c_str(), APPEND_STATUS_CREATE);
  if (!impl_->zip) {
    impl_->Drop();
    return HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  }
  return S_OK;
}

HRESULT PackageWriter::AddPart(const std::string& part, const std::string& contentType, const std::string& data) {
  if (!impl_->zip) return E_UNEXPECTED;
  std::string name;
  if (!ResolvePartName("/", part, &name) || name != part) return XPS_E_BAD_PART_NAME;
  std::string lower = Lower(name);
  if (lower == "/[content_types].xml" || lower.find("/_rels/") != std::string::npos) return XPS_E_BAD_PART_NAME;
  if (!impl_->names.insert(lower).second) return XPS_E_BAD_PART_NAME;
  HRESULT hr = impl_->Put(name, data);
  if (FAILED(hr)) return hr;
  impl_->types.emplace_back(name, contentType);
  return S_OK;
}

HRESULT PackageWriter::AddRelationship(const std::string& source, const std::string& target,
                                       const std::string& type) {
  std::string t;
  if (!ResolvePartName("/", target, &t)) return XPS_E_BAD_PART_NAME;
  if (source != "/") {
    std::string s;
    if (!ResolvePartName("/", source, &s) || s != source) return XPS_E_BAD_PART_NAME;
  }
  if (!impl_->rels.count(source)) impl_->relOrder.push_back(source);
  impl_->rels[source].push_back({t, type, false});
  return S_OK;
}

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

HRESULT PackageWriter::Close() {
  if (!impl_->zip) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  for (const std::string& source : impl_->relOrder) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    int id = 0;
    for (const Impl::Rel& r : impl_->rels[source])
      xml += "<Relationship Id=\"R" + std::to_string(++id) + "\" Type=\"" + XmlEscape(r.type) + "\" Target=\"" +
             XmlEscape(r.target) + (r.external ? "\" TargetMode=\"External\"/>" : "\"/>");
    xml += "</Relationships>";
    if (FAILED(hr = impl_->Put(RelationshipsPartName(source), xml))) break;
  }
  if (SUCCEEDED(hr)) {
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
  int rc = zipClose(impl_->zip, nullptr);
  impl_->zip = nullptr;
  if (SUCCEEDED(hr) && rc != ZIP_OK) hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  if (SUCCEEDED(hr) && std::rename(impl_->temp.c_str(), impl_->path.c_str()) != 0)
    hr = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
  if (SUCCEEDED(hr)) impl_->temp.clear();
  impl_->Drop();
  return hr;
}

void PackageWriter::Abort() { impl_->Drop(); }

}  // namespace plat::xps
