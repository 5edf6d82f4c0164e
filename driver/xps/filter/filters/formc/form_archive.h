// The form archive the form-create filter writes and the form-print filter
// reads: a 224-byte header followed by a ZIP container (offsets inside it
// count from the first byte after the header) that holds the recorded page
// as a resource dictionary, the images, fonts, colour profiles and
// dictionaries it uses, and the index "parts.txt". Also the pieces both form
// filters share: the folder form archives live in, the test for white
// background tiles, and the presentation program's version test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plat/xpsfilter.h"

typedef void* zipFile;
typedef void* unzFile;

namespace xpsforms {

inline constexpr char kDictionaryContentType[] = "application/vnd.ms-package.xps-resourcedictionary+xml";
inline constexpr char16_t kFormPartFolder[] = u"/Resource/Form/";

// Kinds of the parts of an archive.
enum FormPartKind { ImagePart = 0, FontPart = 1, ObfuscatedFontPart = 2, DictionaryPart = 3, ColorProfilePart = 4 };

#pragma pack(push, 1)
struct FormArchiveHeader {
  char magic[4];      // "LVR3"
  uint16_t version;   // 2
  uint16_t size;      // 224
  uint8_t zero8[8];
  char ansiName[64];  // form name in the ANSI code page, or all 0
  int32_t width;      // tenths of a millimetre
  int32_t height;
  uint16_t value88;   // always 2
  uint16_t orientation;  // 1 portrait, 2 landscape, 0 other
  uint8_t zero92[4];
  char16_t wideName[64];  // used when the ANSI code page cannot hold the name
};
#pragma pack(pop)
static_assert(sizeof(FormArchiveHeader) == 224);
static_assert(offsetof(FormArchiveHeader, ansiName) == 16);
static_assert(offsetof(FormArchiveHeader, width) == 80);
static_assert(offsetof(FormArchiveHeader, value88) == 88);
static_assert(offsetof(FormArchiveHeader, orientation) == 90);
static_assert(offsetof(FormArchiveHeader, wideName) == 96);

// The most bytes one archive entry may inflate to: a damaged or hostile
// archive (a zip bomb) cannot make the filters write or hold more.
inline constexpr uint64_t kMaxEntryBytes = 64ull << 20;
// The most part lines an index may list.
inline constexpr long kMaxIndexLines = 10000;

// The folder form archives live in: $ZEMRA_FORMS_DIR, else the folder
// "Forms" of the Windows directory. A ticket names an archive by a path in
// that folder (or a bare file name, which is taken from it); any other path
// is refused, so a ticket cannot make a filter write or read a file
// elsewhere. On success `linuxPath` is the archive's path.
HRESULT ResolveFormArchivePath(const std::u16string& ticketPath, std::string* linuxPath);

// Writes the ZIP part into a file of its own.
class FormArchiveWriter {
 public:
  explicit FormArchiveWriter(std::string linuxPath);  // an empty name throws E_INVALIDARG
  ~FormArchiveWriter();
  const std::string& FileName() const { return path_; }
  bool IsOpen() const { return open_; }
  HRESULT Open(int mode);  // 1: a new archive
  HRESULT Close();
  HRESULT AddEntryFromStream(IPrintReadStream* stream, const std::u16string& name);
  HRESULT OpenEntry(const std::u16string& name);
  HRESULT WriteText(const std::string& text);
  HRESULT WriteBytes(const void* bytes, size_t count);
  HRESULT CloseEntry();

 private:
  zipFile zip_ = nullptr;
  bool open_ = false, entryOpen_ = false;
  std::string path_;
};

// Runs the calling thread as a token's user for as long as it lives. A null
// or INVALID_HANDLE_VALUE token changes nothing (the thread keeps the
// identity it has); with a token, Failed() tells that the user could not be
// impersonated. The thread reverts only when this scope impersonated.
class UserImpersonation {
 public:
  explicit UserImpersonation(HANDLE token);
  ~UserImpersonation();
  UserImpersonation(const UserImpersonation&) = delete;
  UserImpersonation& operator=(const UserImpersonation&) = delete;
  bool Failed() const { return failed_; }

 private:
  bool impersonating_ = false, failed_ = false;
};

// An IPrintWriteStream over the writer's open entry, for the SAX writers.
IPrintWriteStream* NewEntryWriteStream(FormArchiveWriter* writer);

// The archive file: header and ZIP part. With a user token every open and
// every read of the file runs as that user (a null token: as the calling
// thread already is); when the user cannot be impersonated the file is not
// opened: Exists reports false and the other operations fail with E_FAIL.
class FormFile {
 public:
  // An empty name throws E_INVALIDARG.
  explicit FormFile(std::string linuxPath, HANDLE userToken = nullptr);
  // Writes the header and appends the closed ZIP file of `writer`; the file
  // is created anew.
  HRESULT Create(const FormArchiveHeader& header, const FormArchiveWriter& writer);
  HRESULT Exists(bool* exists) const;
  HRESULT ReadHeader(FormArchiveHeader* header) const;
  static bool CheckHeader(const FormArchiveHeader& header);
  // Copies the ZIP part into a new file at `target`: read as the token's
  // user, written with the caller's own identity.
  HRESULT ExtractArchive(const std::string& target) const;

 private:
  std::string path_;
  HANDLE token_;
};

struct FormPartEntry {
  std::u16string entryName;
  std::u16string outputName;
  int kind = 0;
  std::u16string contentType;
};

// Reads the ZIP part (a file of its own).
class FormArchiveReader {
 public:
  explicit FormArchiveReader(std::string linuxPath);  // an empty name throws E_INVALIDARG
  ~FormArchiveReader();
  HRESULT Open();
  void Close();
  HRESULT Locate(const std::u16string& name, bool* found);
  HRESULT OpenEntry();
  HRESULT CloseEntry();
  // S_OK; *count 0 at the end of the entry.
  HRESULT Read(void* buffer, size_t size, size_t* count);
  HRESULT ExtractEntry(const std::u16string& name, IPrintWriteStream* stream);
  HRESULT ReadEntryText(const std::u16string& name, std::u16string* text);

 private:
  unzFile unz_ = nullptr;
  bool open_ = false, entryOpen_ = false;
  uint64_t entryRead_ = 0;
  std::string path_;
};

// Reads "parts.txt" of an open reader into `parts`; S_OK, or E_FAIL when the
// index fails (the entries read so far stay). Adds "form.xml" in front when
// no line names the form page.
HRESULT ReadPartIndex(FormArchiveReader* reader, std::vector<FormPartEntry>* parts, bool* formPageListed);
// Parses index text (the reader's bytes) by the same rules.
HRESULT ParsePartIndex(const std::string& text, std::vector<FormPartEntry>* parts, bool* formPageListed);
// True when an entry name can become a part name under /Resource/Form/.
bool IsSafeEntryName(const std::u16string& name);

// "12.x.y.z" with exactly four numbers.
bool IsPresentationVersion12(const std::u16string& version);

struct Rectangle {
  double x = 0, y = 0, width = 0, height = 0;
};

// Recognises the white background rectangles, or tiles of one, that the
// presentation program puts under a slide; one per page.
class WhiteTileTracker {
 public:
  HRESULT TakeWhiteRectangle(const std::u16string& fill, const std::u16string& data, int* removed);
  HRESULT AcceptTile(const Rectangle& c, bool* accepted);

 private:
  bool FitsPreviousColumn(const Rectangle& c, bool newColumn) const;
  std::vector<Rectangle> removed_;  // newest first
  double columnRight_ = 0;
  std::vector<double> currentBottoms_, previousBottoms_;
};
HRESULT IsWhiteFillText(const std::u16string& text, bool* white);
HRESULT ParsePathCorners(WhiteTileTracker* tracker, const std::u16string& data, bool* accepted, Rectangle* rect);
bool GetRectangleBounds(const double (&corners)[4][2], Rectangle* rect);

// The profile URI of a ContextColor value; E_FAIL without one.
HRESULT GetContextColorProfileUri(const std::u16string& value, bool* isContextColor, std::u16string* uri);

}  // namespace xpsforms
