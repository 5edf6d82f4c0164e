// Sections of settings files and preset bodies.
#include "files/settings_file.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "files/settings_exports.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/colour_profile_lists.h"

// Moves a preset block and its OEMDEV settings record to and from the sections of an ini document,
// with one direction argument for both ways: non-zero writes the document, zero reads it.
// SerializeSettingsFile and SerializePresetBody run the section functions in turn, and these reach
// most keys through tables of key, byte offset, type and capacity. Failures gather in a Walk, so a
// bad key is reported at the end while later keys are still tried. Lists read from a document are
// allocated here, belong to the block and are released by FreeDecodedPresetLists.
// ReadSettingsFileModel must fill the model flag before SerializeOemDev reads a record that
// depends on it.
SettingsFileModel g_SettingsFileModel = {};

namespace {

using oemdev::FieldType;

// Widens each char to one UTF-16 unit without decoding, which is right for the plain ASCII key
// names used here and not for other text.
std::u16string K(std::string_view s) { return std::u16string(s.begin(), s.end()); }
// Puts the number into the key's format, so "InterSheet%d" with 3 gives "InterSheet3". A result
// longer than 95 characters would be cut.
std::u16string K(const char* fmt, int i) {
  char b[96];
  std::snprintf(b, sizeof b, fmt, i);
  return K(std::string_view(b));
}

// The walk over the keys of one call: every key is attempted, the last
// failure's error is kept.
struct Walk {
  DWORD lastError = 0;
  bool ok = true;
  // Without a code this takes the thread's last error, so it must be called before another API
  // call can change it. An error of zero becomes ERROR_INVALID_DATA, so a failed walk never
  // reports success as its reason.
  void Fail(DWORD code = 0) {
    DWORD e = code ? code : GetLastError();
    lastError = e ? e : DWORD(ERROR_INVALID_DATA);
    ok = false;
  }
  // Relies on the callee having just set the last error, as Result does on failure. That is how a
  // section's error passes up to the function that runs all the sections.
  void Merge(BOOL result) {
    if (!result) Fail();
  }
  // Sets the last error again, because calls made after the failing key may have replaced it. On
  // success the last error is left alone.
  BOOL Result() const {
    if (!ok) SetLastError(lastError);
    return ok ? TRUE : FALSE;
  }
};

// U32 falls under the default and so takes the signed range. This matches LoadInt, which hands
// 0xFFFFFFFF on as -1; reading -1 gives the same four bytes back, while the text 4294967295 would
// be refused.
void TypeRange(FieldType t, long long* lo, long long* hi) {
  switch (t) {
    case FieldType::U8: *lo = 0, *hi = 255; break;
    case FieldType::I8: *lo = -128, *hi = 127; break;
    case FieldType::U16: *lo = 0, *hi = 65535; break;
    case FieldType::I16: *lo = -32768, *hi = 32767; break;
    default: *lo = -2147483648LL, *hi = 2147483647LL;
  }
}

// Meant for integer types only: a text type would also get 4 here, but texts are handled before
// the width is asked for.
DWORD TypeWidth(FieldType t) {
  switch (t) {
    case FieldType::U8:
    case FieldType::I8: return 1;
    case FieldType::U16:
    case FieldType::I16: return 2;
    default: return 4;
  }
}

// A decimal integer and nothing else (blanks around it allowed).
bool ParseDecimal(const WCHAR* s, long long* out) {
  while (*s == u' ' || *s == u'\t') ++s;
  // One sign at most is taken, and it must stand directly before the digits: "-5" and " +5 " pass,
  // "- 5" does not.
  bool neg = false;
  if (*s == u'+' || *s == u'-') neg = *s++ == u'-';
  long long v = 0;
  int digits = 0;
  for (; *s >= u'0' && *s <= u'9'; ++s) {
    // Eleven digits cover every 32-bit value and cannot overflow the 64-bit sum; the caller's
    // range check does the rest. Leading zeros count as digits too.
    if (++digits > 11) return false;
    v = v * 10 + (*s - u'0');
  }
  while (*s == u' ' || *s == u'\t') ++s;
  // Refuses an empty text, a sign alone and anything left after the number, such as "12a". The
  // output is written only after this test.
  if (digits == 0 || *s) return false;
  *out = neg ? -v : v;
  return true;
}

// Reads an integer key into a field of the type's width when the key is
// present; a value that is no integer or lies outside [lo, hi] (by default
// the type's range) fails the key and leaves the field as it was.
void ReadInt(IniDocument* doc, const std::u16string& sec, const std::u16string& key, FieldType t, void* dst, Walk& w,
             long long lo = 1, long long hi = 0) {
  // A missing key is no failure. The field keeps what the caller put there, so a document with
  // fewer keys can be laid over an existing record.
  if (!IniDocument_HasKey(doc, sec.c_str(), key.c_str())) return;
  WCHAR raw[64];
  if (!IniDocument_GetString(doc, sec.c_str(), key.c_str(), nullptr, raw, 64)) return w.Fail();
  long long v = 0, tlo, thi;
  TypeRange(t, &tlo, &thi);
  // The default limits 1 and 0 are an impossible range and mean "none given". Limits that are
  // given replace the type's range instead of narrowing it, so they must fit the field's type
  // themselves.
  if (lo > hi) lo = tlo, hi = thi;
  if (!ParseDecimal(raw, &v) || v < lo || v > hi) return w.Fail(ERROR_INVALID_DATA);
  // The range check has passed, so cutting to the field's width loses nothing: -2 becomes
  // FFFFFFFE, and an I16 field takes the low bytes FE FF.
  const INT32 v32 = INT32(v);
  std::memcpy(dst, &v32, TypeWidth(t));  // little-endian: the low bytes
}

// Widens by the field's own signedness, so the byte FF gives 255 as U8 and -1 as I8. The wider
// types are copied with memcpy because packed records hold them at odd places, such as the 32-bit
// .nPaperSource at offset 70.
INT32 LoadInt(const void* src, FieldType t) {
  switch (t) {
    case FieldType::U8: return *static_cast<const BYTE*>(src);
    case FieldType::I8: return *static_cast<const signed char*>(src);
    case FieldType::U16: { WORD v; std::memcpy(&v, src, 2); return v; }
    case FieldType::I16: { INT16 v; std::memcpy(&v, src, 2); return v; }
    default: { INT32 v; std::memcpy(&v, src, 4); return v; }
  }
}

void WriteInt(IniDocument* doc, const std::u16string& sec, const std::u16string& key, INT32 v, Walk& w) {
  w.Merge(IniDocument_SetInt(doc, sec.c_str(), key.c_str(), v));
}

// A text field of `chars` units (UTF-16) or bytes (8-bit) at dst.
void Text16(int dir, IniDocument* doc, const std::u16string& sec, const std::u16string& key, void* dst, DWORD chars,
            Walk& w) {
  // The extra zero unit ends the text even when the field is full and has no terminator of its
  // own.
  std::u16string buf(chars + 1, u'\0');
  if (dir) {
    std::memcpy(buf.data(), dst, chars * 2);
    // Cuts the text at its first zero, so leftover units behind the terminator do not reach the
    // document.
    buf.resize(std::u16string_view(buf.c_str()).size());
    return w.Merge(IniDocument_SetEscapedString(doc, sec.c_str(), key.c_str(), buf.c_str()));
  }
  if (!IniDocument_HasKey(doc, sec.c_str(), key.c_str())) return;
  if (!IniDocument_GetEscapedString(doc, sec.c_str(), key.c_str(), buf.data(), chars)) return w.Fail();
  // Copied only after a successful read, so a failed key leaves the field alone. The whole
  // capacity is replaced, so no tail of a longer old text stays behind the new one.
  std::memcpy(dst, buf.data(), chars * 2);
}

void Text8(int dir, IniDocument* doc, const std::u16string& sec, const std::u16string& key, void* dst, DWORD bytes,
           Walk& w) {
  std::string buf(bytes + 1, '\0');
  if (dir) {
    std::memcpy(buf.data(), dst, bytes);
    return w.Merge(IniDocument_SetEscapedStringA(doc, sec.c_str(), key.c_str(), buf.c_str()));
  }
  if (!IniDocument_HasKey(doc, sec.c_str(), key.c_str())) return;
  // Unlike Text16, the buffer starts with the field's present bytes, so whatever the getter does
  // not write keeps its old content. The last byte is set to zero to keep the text ended, which
  // needs a capacity of at least 1.
  std::memcpy(buf.data(), dst, bytes);
  buf[bytes - 1] = 0;
  if (!IniDocument_GetEscapedStringA(doc, sec.c_str(), key.c_str(), buf.data(), bytes)) return w.Fail();
  std::memcpy(dst, buf.data(), bytes);
}

// One field described by type, width and capacity, at base + offset.
struct Desc {
  const char* key;
  // Counted in bytes from the start of the record that the caller passes as base, so one table
  // serves every record of a list.
  WORD offset;
  FieldType type;
  // Zero for integers, whose size comes from the type.
  WORD chars;  // texts: capacity in characters (UTF-16) or bytes (8-bit)
};

// The one place where a table entry turns into a read or a write. Integers read this way get the
// full range of their type; a key with narrower limits must call ReadInt itself.
void Field(int dir, IniDocument* doc, const std::u16string& sec, const std::u16string& key, BYTE* p, FieldType t,
           DWORD chars, Walk& w) {
  if (t == FieldType::Text16) return Text16(dir, doc, sec, key, p, chars, w);
  if (t == FieldType::Text8) return Text8(dir, doc, sec, key, p, chars, w);
  if (dir) return WriteInt(doc, sec, key, LoadInt(p, t), w);
  ReadInt(doc, sec, key, t, p, w);
}

void Fields(int dir, IniDocument* doc, const std::u16string& sec, const char* prefixFmt, int index, BYTE* base,
            const Desc* d, size_t n, Walk& w) {
  for (size_t i = 0; i < n; ++i) {
    std::string key = d[i].key;
    // The prefix carries the entry number and the table key the member: "ISPerPage%d" with 3 and
    // ".nStaple" make "ISPerPage3.nStaple". With no prefix the table's key is used as it is.
    if (prefixFmt) {
      char b[64];
      std::snprintf(b, sizeof b, prefixFmt, index);
      key = b + key;
    }
    Field(dir, doc, sec, K(key), base + d[i].offset, d[i].type, d[i].chars, w);
  }
}

bool KeyIs(const char* key, const char* name) { return std::strcmp(key, name) == 0; }
bool KeyStarts(const char* key, const char* prefix) { return std::strncmp(key, prefix, std::strlen(prefix)) == 0; }

// Allocates n zero-filled records of size bytes, n bounded by the caller.
template <typename T = BYTE>
T* AllocRecords(INT32 n, DWORD size) {
  // Null comes back both for a count of zero or less and for lack of memory, so callers must rule
  // out the first before they take null as an error.
  if (n <= 0) return nullptr;
  return static_cast<T*>(GlobalAlloc(GPTR, SIZE_T(n) * size));
}

// A count key: present and within [0, max], else the key fails.
bool ReadCount(IniDocument* doc, const std::u16string& sec, const char* key, INT32 max, INT32* out, Walk& w) {
  *out = 0;
  INT32 v = 0;
  // The count gets its own Walk because w may already have failed on an earlier key, and its flag
  // could not tell whether this one is good. A missing key leaves the Walk good and gives true
  // with a count of 0; callers that must tell the two apart ask for the key first.
  Walk local;
  ReadInt(doc, sec, K(key), FieldType::I32, &v, local, 0, max);
  if (!local.ok) {
    w.Fail(local.lastError);
    return false;
  }
  *out = v;
  return true;
}

constexpr char16_t kOemDev[] = u"OEMDEV";

// Keys of the settings record whose value indexes a fixed table elsewhere.
struct IndexLimit {
  const char* key;
  // The highest value allowed, itself included: with 27 a text of "27" is taken, while "28" fails
  // the key and leaves the field as it was.
  INT32 max;
};
constexpr IndexLimit kIndexLimits[] = {{"SubFontEntryNum", 27}, {"CoverMFP.nPerPageList", 10}};

bool IsPaperKey(const char* k) {
  return KeyIs(k, "nOrientation") || KeyIs(k, "nPaperSize") || KeyStarts(k, "sizPaper.") || KeyStarts(k, "rcMargin.");
}

}  // namespace

void ReadSettingsFileModel(ModelDataFile* f) {
  // Cleared first, so a null file or one without the key leaves the setting off and nothing
  // remains from an earlier model.
  g_SettingsFileModel = {};
  if (!f) return;
  ForEachModelPair(f, "FeatureSetting", [](LPCSTR key, LPCSTR value) {
    if (ModelNameEquals(key, "PaperSourceTraySetting")) g_SettingsFileModel.bPaperSourceTraySetting = ModelNameEquals(value, "Enable");
  });
}

// The list is a 4-byte count followed by records of 64 bytes, with the key in the first 32 bytes
// of each; record 2 thus starts at 4 + 128 = 132. A count outside 0 to 4 is treated as no list at
// all.
BOOL FixSettingListHas(const BYTE* list, LPCSTR key) {
  if (!list || !key) return FALSE;
  INT32 count = 0;
  std::memcpy(&count, list, 4);
  if (count < 0 || count > 4) return FALSE;
  for (INT32 i = 0; i < count; ++i) {
    // One byte longer than the stored key, so a key that fills all 32 bytes is still ended for the
    // comparison, which ignores case.
    CHAR k[33] = {};
    std::memcpy(k, list + 4 + 64 * i, 32);
    if (lstrcmpiA(k, key) == 0) return TRUE;
  }
  return FALSE;
}

BOOL SerializeOemDev(int direction, IniDocument* doc, int kind, OEMDEV* s, const BYTE* category, const BYTE* fixList) {
  if (!doc || !s) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A null category means that everything is taken. The flags matter only when reading; a write
  // carries the fields whatever they say.
  static const BYTE kAll[kCategoryFlags] = {1, 1, 1, 1, 1, 1, 1, 1};
  if (!category) category = kAll;
  const bool writing = direction != 0;
  BYTE* base = reinterpret_cast<BYTE*>(s);
  const std::u16string sec = kOemDev;
  const ModelTable* mt = g_pModelTable;
  const bool colourAdjustType2 = mt && mt->bColorAdjustDlg && mt->nColorAdjustDlgType == 2;
  // Copy protection of kind 2 with operation 2 is written as off.
  const bool copyProtectOff = writing && mt && mt->nCopyProtect == 2 && s->bCopyProtect != 0 && s->nCSE_CopyProtectOp == 2;
#if defined(KIT_S)
  const bool fax = true;
#else
  const bool fax = false;
#endif
  // Media type taken from the tray of the default source instead of its key.
  bool deriveMedia = false;
  // Applies only when the tray group is left out, the model has no separate media type detail and
  // the model data turns tray settings on. The media type key is then skipped in the loop and the
  // value worked out after it.
  if (!writing && !fax && !category[2] && mt && !mt->bMediaTypeDetail && g_SettingsFileModel.bPaperSourceTraySetting &&
      s->nDefaultSource != 7)
    deriveMedia = true;

  Walk w;
  for (const oemdev::Field& f : kOemDevFields) {
    // Entries without a key are members of the record that the document does not carry.
    if (!f.key) continue;
    const char* k = f.key;
    // These three tests hold in both directions, so a key left out when writing is also ignored
    // when reading. SerializePresetBody passes kind 0 and gets bPassthruOff; SerializeSettingsFile
    // passes 1 and gets nOutputMethod.
    if (KeyIs(k, "bPassthruOff") && kind != 0) continue;
    if (KeyIs(k, "nOutputMethod") && kind != 1) continue;
    if (KeyStarts(k, "ColorAdjustMFP.EachEtcType2.") && !colourAdjustType2) continue;
    BYTE* p = base + f.offset;
    // The key fields are never kept in a record (oemdev::DropKeys): written
    // empty, never read.
    if (oemdev::IsKeyField(f.offset)) {
      // Stands in for the record's bytes, so it must be at least as large as the largest key
      // field: 96 bytes hold 48 UTF-16 units or 96 8-bit characters.
      BYTE noKey[96] = {};
      if (writing) Field(1, doc, sec, K(k), noKey, f.type, f.chars ? f.chars : f.width, w);
      continue;
    }
    if (writing) {
      // Only the document gets the 0; the record keeps its own value, so writing does not change
      // the caller's settings.
      if (KeyIs(k, "bCopyProtect") && copyProtectOff) {
        WriteInt(doc, sec, K(k), 0, w);
        continue;
      }
      Field(1, doc, sec, K(k), p, f.type, f.chars ? f.chars : f.width, w);
      continue;
    }
    // The category flags mean different things per kit. In the fax kit flag 0 guards resolution
    // and colour depth and flag 1 the paper; in the others flag 0 guards the paper, 1 the copies
    // and 2 the tray media. A skipped key keeps the record's value.
    if (fax) {
      if (IsPaperKey(k) && !category[1]) continue;
      if ((KeyIs(k, "byResolution") || KeyIs(k, "nResoH") || KeyIs(k, "nResoV") || KeyIs(k, "nResoHV") ||
           KeyIs(k, "nBitsPixel")) && !category[0])
        continue;
    } else {
      if (IsPaperKey(k) && !category[0]) continue;
      if (KeyIs(k, "nCopies") && !category[1]) continue;
      if ((KeyStarts(k, "PTInfoAuto.") || KeyStarts(k, "PTInfoEach[")) && !category[2]) continue;
      if (KeyIs(k, "nMediaType") && deriveMedia) continue;
    }
    // When the fixed settings name SelectColor, the colour mode in the record wins over the one in
    // the document.
    if (KeyIs(k, "nColorMode") && FixSettingListHas(fixList, "SelectColor")) continue;
    // Starts as the empty range that ReadInt takes for the type's own limits; only keys in
    // kIndexLimits get a tighter one.
    long long lo = 1, hi = 0;
    for (const IndexLimit& l : kIndexLimits)
      if (KeyIs(k, l.key)) lo = 0, hi = l.max;
    if (f.type == FieldType::Text16 || f.type == FieldType::Text8)
      Field(0, doc, sec, K(k), p, f.type, f.chars ? f.chars : f.width, w);
    else
      ReadInt(doc, sec, K(k), f.type, p, w, lo, hi);
  }
  if (!writing) {
#if !defined(KIT_S)
    // Must follow the loop, since nDefaultSource may just have been read. The PTInfoEach rows are
    // the record's own, because the cleared flag that leads here also skips their keys. If no row
    // matches the source, the media type stays as it was.
    if (deriveMedia) {
      for (int i = 0; i < 10; ++i) {
        if (s->PTInfoEach[i].nValue == s->nDefaultSource) {
          s->nMediaType = s->PTInfoEach[i].nPaperType2;
          break;
        }
      }
    }
#endif
    // For these two output sizes the dimensions follow the paper's. This too comes after the loop,
    // so that it uses the paper size as read and overrides any output dimensions from the
    // document.
    if (s->nOutPaperSize == 356 || s->nOutPaperSize == 357) {
      s->sizOutPaper.cx = s->sizPaper.cx;
      s->sizOutPaper.cy = s->sizPaper.cy;
    }
  }
  return w.Result();
}

BOOL SerializeIdentitySections(int direction, IniDocument* doc, const WCHAR* fallback, PresetHeader* h,
                               BOOL* tookFallback) {
  if (!doc || !h) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  Walk w;
  BYTE* base = reinterpret_cast<BYTE*>(h);
  const std::u16string di = u"DriverInfo", es = u"EasySetName";
  // The capacities repeat the sizes of the header's arrays, and the offsets are taken from the
  // struct. If an array changes its length, the number here must change with it.
  Field(direction, doc, di, u"model", base + offsetof(PresetHeader, szModel), FieldType::Text16, 32, w);
  Field(direction, doc, di, u"version", base + offsetof(PresetHeader, szDriverVersion), FieldType::Text16, 16, w);
  Field(direction, doc, di, u"versionnum", base + offsetof(PresetHeader, dwVersion), FieldType::I32, 0, w);
  Field(direction, doc, di, u"system", base + offsetof(PresetHeader, szPlatform), FieldType::Text16, 32, w);
  Field(direction, doc, di, u"language", base + offsetof(PresetHeader, szLanguage), FieldType::Text16, 8, w);
  Field(direction, doc, es, u"name", base + offsetof(PresetHeader, szName), FieldType::Text16, 32, w);
  Field(direction, doc, es, u"comment", base + offsetof(PresetHeader, szComment), FieldType::Text16, 256, w);
  // Cleared in both directions, so the caller gets a defined answer even when no fallback applies.
  if (tookFallback) *tookFallback = FALSE;
  // Checked after the keys are read, so a missing key and an empty text are treated alike. Name
  // and comment are filled separately, and one flag reports either.
  if (!direction && fallback) {
    // The fallback entry: name UTF-16[32], comment UTF-16[256].
    if (h->szName[0] == 0) {
      std::memcpy(h->szName, fallback, 31 * 2);
      h->szName[31] = 0;
      if (tookFallback) *tookFallback = TRUE;
    }
    if (h->szComment[0] == 0) {
      std::memcpy(h->szComment, fallback + 32, 255 * 2);
      h->szComment[255] = 0;
      if (tookFallback) *tookFallback = TRUE;
    }
  }
  return w.Result();
}

namespace {

// Byte offsets into a packed record, where each text's capacity fixes what follows: 33 units at 0
// take 66 bytes, so .nPrintType starts at 66, and 193 units at 86 end at 472. Changing a capacity
// moves every later offset.
constexpr Desc kPageFields[] = {
    {".szPageNumber", 0, FieldType::Text16, 33},      {".nPrintType", 66, FieldType::I32, 0},
    {".nPaperSource", 70, FieldType::I32, 0},          {".nStaple", 74, FieldType::I16, 0},
    {".nHolePunch", 76, FieldType::I16, 0},            {".fgStapleEnd", 78, FieldType::I32, 0},
    {".fgUseTabPaper", 82, FieldType::I32, 0},         {".TabText.szText", 86, FieldType::Text16, 193},
    {".TabText.nTabPos", 472, FieldType::I32, 0},      {".TabText.nOrient", 476, FieldType::I32, 0},
    {".TabText.nPositionV", 480, FieldType::I32, 0},   {".TabText.nPositionH", 484, FieldType::I32, 0},
    {".TabText.szFontName", 488, FieldType::Text16, 32}, {".TabText.nStyle", 552, FieldType::I32, 0},
    {".TabText.dwSize", 556, FieldType::I32, 0},       {".TabText.nRealTabPos", 560, FieldType::I32, 0},
    {".nIndex", 564, FieldType::I32, 0},
};
// These offsets count from the list block itself and not from a page record. There is one set for
// each list, so the keys carry no entry number.
constexpr Desc kTabPaperFields[] = {
    {"TabPaper.nPaperSize", 46, FieldType::I32, 0},   {"TabPaper.sizPaper.cx", 50, FieldType::I32, 0},
    {"TabPaper.sizPaper.cy", 54, FieldType::I32, 0},  {"TabPaper.ofsHorzTab", 58, FieldType::I32, 0},
    {"TabPaper.nNumberOfTab", 62, FieldType::I32, 0}, {"TabPaper.nSpaceAbove", 66, FieldType::I32, 0},
    {"TabPaper.nSpaceBelow", 70, FieldType::I32, 0},  {"TabPaper.nGap", 74, FieldType::I32, 0},
    {"TabPaper.nTextPosition", 78, FieldType::I32, 0},
};
// Mixes 8-bit and UTF-16 texts: .szKey takes 32 bytes, while 129 units of .szWmkStr take 258, from
// 96 to 354.
constexpr Desc kWmFields[] = {
    {".szKey", 0, FieldType::Text8, 32},       {".szWmkTitle", 32, FieldType::Text16, 32},
    {".szWmkStr", 96, FieldType::Text16, 129}, {".szFontName", 354, FieldType::Text16, 32},
    {".nStyle", 418, FieldType::I16, 0},       {".wSize", 420, FieldType::U16, 0},
    {".crColor", 422, FieldType::I32, 0},      {".nAngle", 426, FieldType::I16, 0},
    {".ptWmkPos.x", 428, FieldType::I32, 0},   {".ptWmkPos.y", 432, FieldType::I32, 0},
    {".ptStrPOS.x", 436, FieldType::I32, 0},   {".ptStrPOS.y", 440, FieldType::I32, 0},
    {".wFrame", 444, FieldType::U16, 0},       {".bBkGrnd", 446, FieldType::U8, 0},
    {".bFstPg", 447, FieldType::U8, 0},        {".bMultiStamp", 448, FieldType::U8, 0},
};
constexpr Desc kOrderFields[] = {
    {".szKey", 0, FieldType::Text8, 32}, {".bPublic", 32, FieldType::I32, 0}, {".szName", 36, FieldType::Text16, 32}};
constexpr Desc kFormPathFields[] = {{".szPath", 0, FieldType::Text16, 520}};
// The two texts end at 41 + 64 = 105 and the integer sits at 108, so three bytes lie between them
// that no key carries. Path forms use the same record size with the layout above.
constexpr Desc kFormFields[] = {
    {".szFname", 0, FieldType::Text8, 41}, {".szFormName", 41, FieldType::Text8, 64}, {".dwSrcType", 108, FieldType::I32, 0}};

// The overlay kind (not the soft-overlay dialog type, which is 1 or 2 on
// every model) tells form files from the printer's numbered forms.
bool OverlayFormsArePaths() {
  // With no model loaded, the forms are taken to be paths.
  const INT32 kind = g_pModelTable ? g_pModelTable->nOverlayDlgType : 1;
  return kind == 1 || kind == 2;
}

// Reads entries 1 to n of a list. The count promises the entries: one the
// document holds no key of means the file was cut short or damaged, and
// the list fails (ERROR_INVALID_DATA) rather than take an empty entry.
void ReadEntries(IniDocument* doc, const std::u16string& sec, const char* prefixFmt, INT32 n, BYTE* first,
                 DWORD stride, const Desc* d, size_t nd, Walk& w) {
  // Entries count from 1 in the keys and from 0 in memory, so entry 3 goes to first + 2 * stride.
  // The caller's buffer must hold n records.
  for (INT32 i = 1; i <= n; ++i) {
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, prefixFmt, i);
    bool carried = false;
    // A single key is enough to count the entry as present; its other members may be missing and
    // then keep the zeros of the fresh buffer.
    for (size_t k = 0; k < nd && !carried; ++k)
      carried = IniDocument_HasKey(doc, sec.c_str(), K(std::string(prefix) + d[k].key).c_str()) != FALSE;
    // Ends the list here. Entries already read stay in the buffer, and the caller decides whether
    // to keep them.
    if (!carried) return w.Fail(ERROR_INVALID_DATA);
    Fields(0, doc, sec, prefixFmt, i, first + size_t(i - 1) * stride, d, nd, w);
  }
}

// A list the document carries gets an allocation of its own even when it
// is empty, so a non-null list in the block says "the document carried it".
template <typename T = BYTE>
T* AllocCarriedList(INT32 n, DWORD size) {
  // A count of 0 still allocates one zeroed record. The count kept beside the pointer stays 0, so
  // that record is never taken for an entry.
  return AllocRecords<T>(n > 0 ? n : 1, size);
}

}  // namespace

BOOL SerializeInterSheetLists(int direction, IniDocument* doc, DecodedPreset* b, const BYTE* category) {
  // The category can hold the lists back only on reading, and leaving them out counts as success.
  if (!direction && category && !category[4]) return TRUE;
  Walk w;
  for (int i = 1; i <= kInterSheetLists; ++i) {
    const std::u16string sec = K("InterSheet%d", i);
    // A reference to the block's own pointer, so assigning to it below puts the new list in the
    // block at once.
    InterSheetListBlock*& list = b->pInterSheet[i - 1];
    if (direction) {
      if (!list) continue;
      BYTE* rec = reinterpret_cast<BYTE*>(list);
      Text16(1, doc, sec, u"InterSheetListName", list->szName, kInterSheetNameUnits, w);
      // A row count above the limit is written as 0 and not cut down to the limit, and so is a
      // list without rows.
      const INT32 rows = list->pRows && list->nRows <= DWORD(kMaxInterSheetPages) ? INT32(list->nRows) : 0;
      WriteInt(doc, sec, u"ISPerPageNum", rows, w);
      for (INT32 j = 1; j <= rows; ++j)
        Fields(1, doc, sec, "ISPerPage%d", j, list->pRows + (j - 1) * kInterSheetPageBytes, kPageFields,
               std::size(kPageFields), w);
      Fields(1, doc, sec, nullptr, 0, rec, kTabPaperFields, std::size(kTabPaperFields), w);
      continue;
    }
    // A list whose section the document does not carry stays as it was: a
    // fresh block keeps no record for it, so nothing is stored for it.
    if (!IniDocument_HasSection(doc, sec.c_str())) continue;
    // The new block is allocated before the old one is released, so running out of memory leaves
    // the old list in place.
    auto* read = static_cast<InterSheetListBlock*>(GlobalAlloc(GPTR, sizeof(InterSheetListBlock)));
    if (!read) {
      w.Fail(ERROR_NOT_ENOUGH_MEMORY);
      break;
    }
    if (list) ReleaseInterSheetList(list);
    // From here the block owns the new list, and a later failure leaves it partly filled without
    // bringing the old one back. It starts zeroed, so releasing it is possible at any point after
    // this.
    list = read;
    Text16(0, doc, sec, u"InterSheetListName", list->szName, kInterSheetNameUnits, w);
    list->szName[kInterSheetNameUnits - 1] = 0;
    INT32 rows = 0;
    // A bad count keeps the name already read but leaves the list without rows, and its tab paper
    // keys are not read.
    if (!ReadCount(doc, sec, "ISPerPageNum", kMaxInterSheetPages, &rows, w)) continue;
    if (rows > 0) {
      list->pRows = AllocRecords(rows, kInterSheetPageBytes);
      if (!list->pRows) {
        w.Fail(ERROR_NOT_ENOUGH_MEMORY);
        break;
      }
      // Set only once the rows exist, so the count never claims more than is allocated.
      list->nRows = DWORD(rows);
    }
    // With 0 rows the pointer is null, which does no harm because the loop in ReadEntries then
    // does not run.
    ReadEntries(doc, sec, "ISPerPage%d", rows, list->pRows, kInterSheetPageBytes, kPageFields, std::size(kPageFields), w);
    Fields(0, doc, sec, nullptr, 0, reinterpret_cast<BYTE*>(list), kTabPaperFields, std::size(kTabPaperFields), w);
  }
  return w.Result();
}

BOOL SerializeOverlayForms(int direction, IniDocument* doc, DecodedPreset* b, const BYTE* category) {
  if (!direction && category && !category[3]) return TRUE;
  const std::u16string sec = u"Overlay";
  // The model chooses the layout for both directions, so a document is read with the same keys
  // only under a model that chooses the same one.
  const bool paths = OverlayFormsArePaths();
  const Desc* d = paths ? kFormPathFields : kFormFields;
  const size_t nd = paths ? std::size(kFormPathFields) : std::size(kFormFields);
  Walk w;
  if (direction) {
    const INT32 n = b->pForms && b->nForms > 0 ? b->nForms : 0;
    WriteInt(doc, sec, u"FormListNum", n, w);
    for (INT32 i = 1; i <= n; ++i) Fields(1, doc, sec, "Form%u", i, b->pForms + (i - 1) * kOverlayFormBytes, d, nd, w);
    return w.Result();
  }
  // A missing count leaves the present list alone, while a count of 0 replaces it with an empty
  // one.
  if (!IniDocument_HasKey(doc, sec.c_str(), u"FormListNum")) return TRUE;
  INT32 n = 0;
  if (!ReadCount(doc, sec, "FormListNum", kMaxOverlayForms, &n, w)) return w.Result();
  BYTE* forms = AllocCarriedList(n, kOverlayFormBytes);
  if (!forms) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  ReadEntries(doc, sec, "Form%u", n, forms, kOverlayFormBytes, d, nd, w);
  // The old list goes only after the new one is allocated and read. The new one is installed even
  // if an entry failed; FALSE then tells the caller that it may be incomplete.
  if (b->pForms) GlobalFree(b->pForms);
  b->pForms = forms;
  b->nForms = n;
  return w.Result();
}

BOOL SerializeWatermarkList(BOOL isPublic, int direction, IniDocument* doc, DecodedPreset* b, const BYTE* category) {
  // Both lists need flag 5, and the public one needs flag 6 as well.
  if (!direction && category && (!category[5] || (isPublic && !category[6]))) return TRUE;
  const std::u16string sec = isPublic ? u"Watermark_Public" : u"Watermark_Private";
  // Choosing the pointer and its count by reference lets the rest of the function serve both lists
  // without asking again which one it has.
  WMInfo*& list = isPublic ? b->pPublicWm : b->pPrivateWm;
  INT32& count = isPublic ? b->nPublicWm : b->nPrivateWm;
  Walk w;
  if (direction) {
    const INT32 n = list && count > 0 ? count : 0;
    WriteInt(doc, sec, u"WMInfoCnt", n, w);
    for (INT32 i = 1; i <= n; ++i)
      Fields(1, doc, sec, "WMInfo%u", i, reinterpret_cast<BYTE*>(list + (i - 1)), kWmFields, std::size(kWmFields), w);
    return w.Result();
  }
  // A list the document does not carry stays as it was.
  if (!IniDocument_HasKey(doc, sec.c_str(), u"WMInfoCnt")) return TRUE;
  INT32 n = 0;
  // Each list has its own limit. A count beyond it fails before anything is allocated, and the
  // present list stays.
  if (!ReadCount(doc, sec, "WMInfoCnt", isPublic ? kMaxPublicWatermarks : kMaxPrivateWatermarks, &n, w))
    return w.Result();
  WMInfo* read = AllocCarriedList<WMInfo>(n, sizeof(WMInfo));
  if (!read) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  ReadEntries(doc, sec, "WMInfo%u", n, reinterpret_cast<BYTE*>(read), sizeof(WMInfo), kWmFields, std::size(kWmFields), w);
  // Replaces list and count together, so the count always belongs to the allocation it stands
  // beside.
  if (list) GlobalFree(list);
  list = read;
  count = n;
  return w.Result();
}

BOOL SerializeWatermarkOrder(int direction, IniDocument* doc, DecodedPreset* b, const BYTE* category) {
  // Follows flag 5, the same one that lets the watermark lists in.
  if (!direction && category && !category[5]) return TRUE;
  const std::u16string sec = u"Watermark_Order";
  Walk w;
  if (direction) {
    const INT32 n = b->pWmOrder && b->nWmOrder > 0 ? b->nWmOrder : 0;
    WriteInt(doc, sec, u"WMOrderCnt", n, w);
    for (INT32 i = 1; i <= n; ++i)
      Fields(1, doc, sec, "WMOrder%u", i, reinterpret_cast<BYTE*>(b->pWmOrder + (i - 1)), kOrderFields,
             std::size(kOrderFields), w);
    return w.Result();
  }
  if (!IniDocument_HasKey(doc, sec.c_str(), u"WMOrderCnt")) return TRUE;
  INT32 n = 0;
  if (!ReadCount(doc, sec, "WMOrderCnt", kMaxWatermarkOrder, &n, w)) return w.Result();
  // As with the other lists, an empty order that the document carries still gives a non-null
  // pointer, and the old records are released only after this allocation succeeds.
  WMOrderRecord* read = AllocCarriedList<WMOrderRecord>(n, sizeof(WMOrderRecord));
  if (!read) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  ReadEntries(doc, sec, "WMOrder%u", n, reinterpret_cast<BYTE*>(read), sizeof(WMOrderRecord), kOrderFields,
              std::size(kOrderFields), w);
  if (b->pWmOrder) GlobalFree(b->pWmOrder);
  b->pWmOrder = read;
  b->nWmOrder = n;
  return w.Result();
}

namespace {

// A colour profile record of the user's lists: profile name, file name on
// the device, storage location and the colour space code the device gave.
constexpr Desc kProfileFields[] = {{".szProfileName", 0, FieldType::Text16, 41},
                                   {".szDownloadName", 82, FieldType::Text16, 41},
                                   {".dwSrcType", 164, FieldType::U32, 0},
                                   {".nColorSpace", 168, FieldType::I32, 0}};

// The key of the count and the format of an entry's prefix, such as "RGBSc%u", to which the keys
// of kProfileFields are added.
struct ProfileListKeys {
  const char* count;
  const char* entry;
};
// The names of the per-user registry values, RGB source, simulation and
// destination in the block's order.
constexpr ProfileListKeys kProfileListKeys[3] = {{"RGBScNum", "RGBSc%u"}, {"ICCSmNum", "ICCSm%u"}, {"DESTiNum", "DESTi%u"}};

// The third list lives in members of its own outside the Profiles array; these two helpers hide
// that so one loop can handle all three.
void*& ProfileList(DecodedPreset* b, int k) { return k == 2 ? b->pProfile3 : b->Profiles[k].pList; }
INT32& ProfileCount(DecodedPreset* b, int k) { return k == 2 ? b->nProfile3Size : b->Profiles[k].nSize; }

}  // namespace

BOOL SerializeColorProfileLists(int direction, IniDocument* doc, DecodedPreset* b, const BYTE* category) {
  if (!SettingsFilesCarryColourProfiles()) return TRUE;
  if (!direction && category && !category[7]) return TRUE;
  const std::u16string sec = u"ColorProfile";
  Walk w;
  for (int k = 0; k < 3; ++k) {
    const ProfileListKeys& names = kProfileListKeys[k];
    void*& list = ProfileList(b, k);
    INT32& count = ProfileCount(b, k);
    if (direction) {
      // Cut to the capacity, because a larger count in the document would be refused when it is
      // read back.
      const INT32 n = list && count > 0 ? std::min<INT32>(count, kColourProfileListCapacity) : 0;
      WriteInt(doc, sec, K(names.count), n, w);
      for (INT32 i = 1; i <= n; ++i)
        Fields(1, doc, sec, names.entry, i, static_cast<BYTE*>(list) + size_t(i - 1) * kColourProfileRecordBytes,
               kProfileFields, std::size(kProfileFields), w);
      continue;
    }
    // A list the document does not carry stays as it was.
    if (!IniDocument_HasKey(doc, sec.c_str(), K(names.count).c_str())) continue;
    INT32 n = 0;
    if (!ReadCount(doc, sec, names.count, INT32(kColourProfileListCapacity), &n, w)) continue;
    // Always a whole list of 12 records, as the readers of the registry give.
    BYTE* read = AllocRecords(1, kColourProfileListBytes);
    if (!read) {
      w.Fail(ERROR_NOT_ENOUGH_MEMORY);
      continue;
    }
    // A Walk for this list alone shows whether it was damaged, even when an earlier list has
    // already failed in w.
    Walk entries;
    ReadEntries(doc, sec, names.entry, n, read, kColourProfileRecordBytes, kProfileFields, std::size(kProfileFields),
                entries);
    if (!entries.ok) {
      // A damaged list is not taken: what is stored for it stays.
      GlobalFree(read);
      w.Fail(entries.lastError);
      continue;
    }
    if (list) GlobalFree(list);
    list = read;
    count = n;
  }
  return w.Result();
}

BOOL SerializeDeviceOptions(int direction, IniDocument* doc, DecodedPreset* b) {
  const std::u16string sec = u"DeviceOption";
  DevOptionArea& d = b->DevOption;
  Walk w;
  if (direction) {
    // A count below 0 is written as 0 and one above the maximum as the maximum, so the loop stays
    // within DevOptionSel and the result can be read back.
    const INT32 n = d.nDevOptions < 0 ? 0 : d.nDevOptions > kMaxDeviceOptions ? kMaxDeviceOptions : d.nDevOptions;
    WriteInt(doc, sec, u"OptionCount", n, w);
    for (INT32 i = 1; i <= n; ++i) WriteInt(doc, sec, K("Option%u", i), d.DevOptionSel[i - 1], w);
    return w.Result();
  }
  if (!IniDocument_HasKey(doc, sec.c_str(), u"OptionCount")) return TRUE;
  INT32 n = 0;
  if (!ReadCount(doc, sec, "OptionCount", kMaxDeviceOptions, &n, w)) return w.Result();
  INT32 sel[kMaxDeviceOptions];
  // Starts from the present selections, so an option whose key is missing, or one beyond the
  // count, keeps its value.
  std::memcpy(sel, d.DevOptionSel, sizeof sel);
  for (INT32 i = 1; i <= n; ++i) ReadInt(doc, sec, K("Option%u", i), FieldType::I32, &sel[i - 1], w);
  // All or nothing: one bad option leaves both the count and the selections in the block
  // unchanged.
  if (w.ok) {
    d.nDevOptions = n;
    std::memcpy(d.DevOptionSel, sel, sizeof sel);
  }
  return w.Result();
}

BOOL SerializeSourceTrays(int direction, IniDocument* doc, DecodedPreset* b) {
  // The tray number ends the key, as in "PaperSize2", so these entries go through K with a number
  // and not through Fields with a prefix. No count is stored: each tray is tried, and a missing
  // key leaves its member alone.
  static constexpr Desc kTray[] = {
      {"PaperSize%d", offsetof(TrayMediaRecord, nPaperSize), FieldType::I16, 0},
      {"PaperDir%d", offsetof(TrayMediaRecord, nOrientation), FieldType::I16, 0},
      {"PaperType%d", offsetof(TrayMediaRecord, nMediaType), FieldType::I16, 0},
      {"PaperWeight%d", offsetof(TrayMediaRecord, nMediaWeight), FieldType::I16, 0},
      {"PaperColor%d", offsetof(TrayMediaRecord, nMediaColor), FieldType::I16, 0},
      {"PaperPrePunched%d", offsetof(TrayMediaRecord, nHoles), FieldType::U8, 0},
  };
  const std::u16string sec = u"SourceTraySetting";
  Walk w;
  for (int i = 1; i <= kDevOptionTrays; ++i)
    for (const Desc& d : kTray)
      Field(direction, doc, sec, K(d.key, i), reinterpret_cast<BYTE*>(&b->DevOption.Trays[i - 1]) + d.offset, d.type,
            0, w);
  return w.Result();
}

BOOL BytesToHexText(const BYTE* bytes, DWORD count, LPWSTR text, DWORD capacity) {
  // Two digits a byte plus the final zero: 73 bytes need 147 units. Nothing is written to the text
  // when a limit is broken.
  if (!text || count > 73 || capacity < count * 2 + 1) return FALSE;
  static const char16_t kDigits[] = u"0123456789ABCDEF";
  for (DWORD i = 0; i < count; ++i) {
    // High half first, so the byte A7 becomes "A7".
    text[2 * i] = kDigits[bytes[i] >> 4];
    text[2 * i + 1] = kDigits[bytes[i] & 15];
  }
  text[count * 2] = 0;
  return TRUE;
}

BOOL HexTextToBytes(LPCWSTR text, BYTE* bytes, DWORD capacity, DWORD* count) {
  if (count) *count = 0;
  if (!text || !bytes) return FALSE;
  size_t n = std::u16string_view(text).size();
  // Two digits make a byte, so 146 digits fill the 73-byte buffer exactly and an odd length cannot
  // be valid. An empty text passes and gives a count of 0.
  if (n > 146 || n % 2 != 0 || n / 2 > capacity) return FALSE;
  auto digit = [](char16_t c) {
    return c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10 : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
  };
  // Decoded aside first, so a bad digit halfway leaves the caller's bytes untouched.
  BYTE out[73];
  for (size_t i = 0; i < n / 2; ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return FALSE;
    // Either case is accepted: "3f" gives 3 * 16 + 15 = 63.
    out[i] = BYTE(hi * 16 + lo);
  }
  std::memcpy(bytes, out, n / 2);
  if (count) *count = DWORD(n / 2);
  return TRUE;
}

BOOL SerializeAcquisitionSetting(int direction, IniDocument* doc, HANDLE printer, DecodedPreset* b,
                                 SettingsFileSideData* side) {
  // Both directions share this exact spelling; changing it would lose the section of files already
  // written.
  const std::u16string sec = u"AcquistionSetting";
  DevOptionArea& d = b->DevOption;
  Walk w;
  Field(direction, doc, sec, u"AutoAcquisition", reinterpret_cast<BYTE*>(&d.AutoAcquisition), FieldType::I16, 0, w);
  Field(direction, doc, sec, u"CustomAcquisition", reinterpret_cast<BYTE*>(&d.CustomAcquisition), FieldType::U8, 0, w);
  Field(direction, doc, sec, u"IPAddress", reinterpret_cast<BYTE*>(d.IPAddress), FieldType::Text16, 64, w);
  if (direction) {
    BYTE pass[kDriverPassBytes] = {};
    DWORD type = 0, got = 0;
    // A failed query may leave part of the buffer filled, so it is zeroed again; the length then
    // reads as 0 and no key is written.
    if (!printer || GetPrinterDataW(printer, u"PivotraDrvUserPass", &type, pass, sizeof pass, &got) != ERROR_SUCCESS)
      std::memset(pass, 0, sizeof pass);
    INT16 len = 0;
    // The record holds the password bytes from offset 0 and their 16-bit length at offset 74. The
    // same layout is rebuilt when the key is read.
    std::memcpy(&len, pass + 74, 2);
    WCHAR hex[148];
    // No password (length 0) or more than 73 bytes: no key.
    if (len > 0 && BytesToHexText(pass, DWORD(len), hex, 148))
      w.Merge(IniDocument_SetString(doc, sec.c_str(), u"PivotraDrvUserPass", hex));
    std::memset(pass, 0, sizeof pass);
    return w.Result();
  }
  if (IniDocument_HasKey(doc, sec.c_str(), u"PivotraDrvUserPass")) {
    WCHAR hex[148] = {};
    IniDocument_GetString(doc, sec.c_str(), u"PivotraDrvUserPass", nullptr, hex, 148);
    std::u16string text = hex;
    BYTE pass[kDriverPassBytes] = {};
    DWORD n = 0;
    // A damaged text fails the key: the stored password is kept rather than
    // overwritten with zeros.
    if (!HexTextToBytes(text.c_str(), pass, 73, &n)) {
      w.Fail(ERROR_INVALID_DATA);
    } else {
      const INT16 len = INT16(n);
      std::memcpy(pass + 74, &len, 2);
      // With side data the password is only handed to the caller and the printer is not touched.
      // Without it, the value is stored on the printer at once if there is a handle.
      if (side) {
        side->bHaveDriverPass = TRUE;
        std::memcpy(side->DriverPass, pass, sizeof pass);
      } else if (printer &&
                 SetPrinterDataW(printer, u"PivotraDrvUserPass", REG_BINARY, pass, sizeof pass) != ERROR_SUCCESS) {
        w.Fail();
      }
    }
  }
  return w.Result();
}

BOOL SerializeInitialSetting(int direction, IniDocument* doc, DecodedPreset* b) {
  const std::u16string sec = u"InitialSetting";
  DevOptionArea& d = b->DevOption;
  Walk w;
  // Pairs each key with the address of the live member, so one loop serves both directions. A bad
  // value fails its own key and does not undo the others.
  const struct {
    const char16_t* key;
    INT16* field;
  } keys[] = {{u"EMFSpool", &d.EMFSpool}, {u"DisplayConstMsg", &d.DisplayConstMsg}, {u"UseServerForm", &d.UseServerForm},
              {u"FirstSheetAll", &d.FirstSheetAll}, {u"HardSecurityMode", &d.HardSecurityMode}};
  for (const auto& k : keys) Field(direction, doc, sec, k.key, reinterpret_cast<BYTE*>(k.field), FieldType::I16, 0, w);
  return w.Result();
}

BOOL SerializeCustomPapers(int direction, IniDocument* doc, DecodedPreset* b) {
  // The number stands inside some keys, as in "image2.left", so each entry is a whole format and
  // cannot be split into prefix and member. The four image keys address the rectangle's 4-byte
  // sides one after another.
  static constexpr Desc kPaper[] = {
      {"name%d", offsetof(CustomPaperEntry, szName), FieldType::Text16, 36},
      {"width%d", offsetof(CustomPaperEntry, nWidth), FieldType::I32, 0},
      {"length%d", offsetof(CustomPaperEntry, nLength), FieldType::I32, 0},
      {"image%d.left", offsetof(CustomPaperEntry, rcImage), FieldType::I32, 0},
      {"image%d.top", offsetof(CustomPaperEntry, rcImage) + 4, FieldType::I32, 0},
      {"image%d.right", offsetof(CustomPaperEntry, rcImage) + 8, FieldType::I32, 0},
      {"image%d.bottom", offsetof(CustomPaperEntry, rcImage) + 12, FieldType::I32, 0},
      {"paper%d", offsetof(CustomPaperEntry, nPaper), FieldType::I16, 0},
      {"unit%d", offsetof(CustomPaperEntry, nUnit), FieldType::I16, 0},
  };
  const std::u16string sec = u"CustomPaper";
  CustomPaperBlock& c = b->CustomPaper;
  Walk w;
  if (direction) {
    // Keeps the loop within Entries whatever the stored count says.
    const INT16 n = c.nCount < 0 ? 0 : c.nCount > kMaxCustomPapers ? INT16(kMaxCustomPapers) : c.nCount;
    WriteInt(doc, sec, u"PaperCount", n, w);
    for (int i = 1; i <= n; ++i)
      for (const Desc& d : kPaper)
        Field(1, doc, sec, K(d.key, i), reinterpret_cast<BYTE*>(&c.Entries[i - 1]) + d.offset, d.type, d.chars, w);
    return w.Result();
  }
  if (!IniDocument_HasKey(doc, sec.c_str(), u"PaperCount")) return TRUE;
  INT32 n = 0;
  if (!ReadCount(doc, sec, "PaperCount", kMaxCustomPapers, &n, w)) return w.Result();
  // Reading works on a copy of the present block, so members without a key, and entries beyond the
  // new count, keep their old values.
  CustomPaperBlock read = c;
  read.nCount = INT16(n);
  for (int i = 1; i <= n; ++i) {
    // An entry the count promises but the document holds no key of: the
    // file was cut short or damaged.
    bool carried = false;
    for (const Desc& d : kPaper) carried = carried || IniDocument_HasKey(doc, sec.c_str(), K(d.key, i).c_str());
    // Unlike ReadEntries, the loop goes on to the next entry, but the failure already means the
    // copy will be dropped.
    if (!carried) w.Fail(ERROR_INVALID_DATA);
    for (const Desc& d : kPaper)
      Field(0, doc, sec, K(d.key, i), reinterpret_cast<BYTE*>(&read.Entries[i - 1]) + d.offset, d.type, d.chars, w);
  }
  // Replaces the block in one step, so a damaged section changes none of the custom papers.
  if (w.ok) c = read;
  return w.Result();
}

// Every section is tried even after one has failed. On reading, FALSE can therefore mean a block
// that is partly updated, with the last failure as the error.
BOOL SerializeSettingsFile(int direction, IniDocument* doc, HANDLE printer, DecodedPreset* b, SettingsFileSideData* side) {
  if (!doc || !b || !b->pSettings) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  static const BYTE kAll[kCategoryFlags] = {1, 1, 1, 1, 1, 1, 1, 1};
  Walk w;
  w.Merge(SerializeIdentitySections(direction, doc, nullptr, &b->Header, nullptr));
  w.Merge(SerializeOemDev(direction, doc, 1, b->pSettings, kAll, nullptr));
  // Reset after every read, so a value of this setting in the file has no effect.
  if (!direction) b->pSettings->bPPTRmvWhiteBkg = 0;
#if !defined(KIT_S)
  Field(direction, doc, u"ExcelJobCtrl", u"ExcelJobCtrl", reinterpret_cast<BYTE*>(&b->nExcelJobCtrl), FieldType::I32, 0, w);
  w.Merge(SerializeInterSheetLists(direction, doc, b, kAll));
  w.Merge(SerializeOverlayForms(direction, doc, b, kAll));
#endif
  w.Merge(SerializeWatermarkList(FALSE, direction, doc, b, kAll));
  w.Merge(SerializeWatermarkList(TRUE, direction, doc, b, kAll));
  w.Merge(SerializeWatermarkOrder(direction, doc, b, kAll));
  // Adds nothing in kits whose files leave the colour profiles out; the section function checks
  // that itself.
  w.Merge(SerializeColorProfileLists(direction, doc, b, kAll));
  w.Merge(SerializeDeviceOptions(direction, doc, b));
  w.Merge(SerializeSourceTrays(direction, doc, b));
  // On reading, this can also write to the printer when side is null, so a caller that wants no
  // change there before the whole file is accepted must pass side data.
  w.Merge(SerializeAcquisitionSetting(direction, doc, printer, b, side));
  w.Merge(SerializeInitialSetting(direction, doc, b));
  Field(direction, doc, u"Cordalis", u"Cordalis", reinterpret_cast<BYTE*>(&b->DevOption.Cordalis), FieldType::U8, 0, w);
  w.Merge(SerializeCustomPapers(direction, doc, b));
  return w.Result();
}

BOOL SerializePresetBody(int direction, IniDocument* doc, HANDLE, DecodedPreset* b) {
  if (!doc || !b || !b->pSettings) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The flags come from the header as the caller filled it. The identity sections do not read
  // them, so they must be set before a body is read.
  const BYTE* flags = b->Header.Category;
  Walk w;
  w.Merge(SerializeIdentitySections(direction, doc, nullptr, &b->Header, nullptr));
  // The fixed settings may be null, which means that nothing is held back. The device sections of
  // a settings file have no place in a preset body.
  w.Merge(SerializeOemDev(direction, doc, 0, b->pSettings, flags, b->pFixSetting));
#if !defined(KIT_S)
  w.Merge(SerializeInterSheetLists(direction, doc, b, flags));
  w.Merge(SerializeOverlayForms(direction, doc, b, flags));
#endif
  w.Merge(SerializeWatermarkList(FALSE, direction, doc, b, flags));
  w.Merge(SerializeWatermarkList(TRUE, direction, doc, b, flags));
  w.Merge(SerializeWatermarkOrder(direction, doc, b, flags));
  w.Merge(SerializeColorProfileLists(direction, doc, b, flags));
  return w.Result();
}

// Releases the lists only; pSettings and pFixSetting stay with the caller. The pointers must be
// null or come from GlobalAlloc, as those allocated here do.
void FreeDecodedPresetLists(DecodedPreset* b) {
  if (!b) return;
  // Bound by reference, so the null below is stored in the block itself.
  for (auto*& l : b->pInterSheet) {
    if (l) ReleaseInterSheetList(l);
    l = nullptr;
  }
  for (void** p : {reinterpret_cast<void**>(&b->pForms), reinterpret_cast<void**>(&b->pPublicWm),
                   reinterpret_cast<void**>(&b->pPrivateWm), reinterpret_cast<void**>(&b->pWmOrder),
                   &b->Profiles[0].pList, &b->Profiles[1].pList, &b->pProfile3}) {
    if (*p) GlobalFree(*p);
    *p = nullptr;
  }
  // Pointers and counts are cleared together, so a later write sees empty lists and a second call
  // finds nothing to free.
  b->nForms = b->nPublicWm = b->nPrivateWm = b->nWmOrder = 0;
  b->Profiles[0].nSize = b->Profiles[1].nSize = b->nProfile3Size = 0;
}
