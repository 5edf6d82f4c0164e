// The cover sheet's named sets: the Basic, Sender and Image parts kept
// under a name per user, printer and driver (the subkey "CoverSheetSet" of
// the user's "FaxCoverSheet" key), the Save dialog (178) that adds the
// working record as a set and the Edit dialog (179) that renames, moves and
// deletes sets, both with a summary of a set's parts and its preview. Also
// the option lists the cover pages offer and the preview's composition and
// drawing.
#include "fax/cover_sheet.h"

#if defined(KIT_S)

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dialogs/dialog_frame.h"
#include "fax/fax_page.h"
#include "fax/font_substitution.h"
#include "fax_cover_record.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "pages/page_frame.h"
#include "pages/page_shape.h"
#include "pages/preview.h"
#include "plat/commctrl.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "settings/dialog_helpers.h"
#include "summary/show_settings.h"

namespace fcs {

// Copies the field out before cutting it, so the bytes at any offset need no alignment as 16-bit
// units. The text ends at the first zero unit. A field with no zero unit gives all its units,
// because find then returns npos and substr takes everything.
std::u16string FieldText(const BYTE* at, size_t units) {
  std::u16string t(units, u'\0');
  std::memcpy(t.data(), at, units * 2);
  return t.substr(0, t.find(u'\0'));
}

// Cuts the text to units - 1, so the last unit stays zero as terminator: a field of 21 units keeps
// 20 characters. Clearing the whole field first also removes the tail of a longer earlier text.
// The caller must pass at least 1 for units, since 0 would wrap units - 1 to a huge number.
void StoreFieldText(BYTE* at, size_t units, const std::u16string& text) {
  std::memset(at, 0, units * 2);
  std::memcpy(at, text.data(), std::min(text.size(), units - 1) * 2);
}

// ---- The option lists.

namespace {

// The value of an option is its position in the key list, counted from 0. ShowRows compares that
// value with the style byte of a part, so reordering or inserting keys changes what stored parts
// mean.
std::vector<CoverOption> MakeOptions(std::initializer_list<const char*> keys) {
  std::vector<CoverOption> out;
  int value = 0;
  for (const char* k : keys) out.push_back(CoverOption{k, value++, {}});
  return out;
}

// Fills the texts of an option list from one section. Texts are cleared first, so a second call
// replaces the earlier ones. The first entry that gives an option a non-empty text wins; later
// entries of the same name are skipped by the check on text[0]. The fallback copies at most 47
// characters of the key, which leaves the last of the 48 units zero.
void ReadOptionTexts(ModelDataFile* f, const char* section, std::vector<CoverOption>& options) {
  for (CoverOption& o : options) std::memset(o.text, 0, sizeof o.text);
  WalkModelTableChain(f, section, [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    for (CoverOption& o : options)
      if (ModelNameEquals(key, o.key) && !o.text[0]) ReadModelDataWideString(f, e.dwValue16, o.text, 48);
    return true;
  });
  // An option the model leaves without a text shows its key.
  for (CoverOption& o : options)
    if (!o.text[0])
      for (size_t i = 0; i + 1 < 48 && o.key[i]; ++i) o.text[i] = char16_t(o.key[i]);
}

}  // namespace

// Built on the first call and handed out by reference, so ReadCoverSheetLists can fill the texts
// in place. Until it has run, the options have keys and values but empty texts.
std::vector<CoverOption>& StyleOptions() {
  static std::vector<CoverOption> list = MakeOptions({"FcsBStyle00", "FcsBStyle01", "FcsBStyle02", "FcsBStyle03"});
  return list;
}
// The position is the value here too: "FcsBDateYMDH" is 0, "FcsBDateMDYS" is 4 and "FcsBDateDMYP"
// is 8.
std::vector<CoverOption>& DateFormatOptions() {
  static std::vector<CoverOption> list =
      MakeOptions({"FcsBDateYMDH", "FcsBDateYMDS", "FcsBDateYMDP", "FcsBDateMDYH", "FcsBDateMDYS", "FcsBDateMDYP",
                   "FcsBDateDMYH", "FcsBDateDMYS", "FcsBDateDMYP"});
  return list;
}
std::vector<CoverOption>& StandardTextOptions() {
  static std::vector<CoverOption> list = MakeOptions({"FcsRAll", "FcsRConcern", "FcsRAllCustomers", "FcsRAllMembers"});
  return list;
}

// Fills the shared option lists, so it has to run before a page or a summary shows their texts. It
// can be called again for another model's file, as the old texts are cleared.
void ReadCoverSheetLists(ModelDataFile* f) {
  ReadOptionTexts(f, "FcsBStyle", StyleOptions());
  ReadOptionTexts(f, "FcsBSelectForm", DateFormatOptions());
  ReadOptionTexts(f, "FcsRStandard", StandardTextOptions());
  faxcover::LoadCoverSheetTexts(f);
}

// ---- The preview.

HENHMETAFILE ComposeCoverPreview(HDC ref, int rotation, const BYTE* record, const BYTE* recipients, int count) {
  SYSTEMTIME now{};
  // The preview is composed for today's local date; FormatCoverDate gets it together with the
  // Basic part.
  GetLocalTime(&now);
  const BYTE* basic = record + kCoverBasic;
  const std::u16string date = faxcover::FormatCoverDate(basic, now.wYear, now.wMonth, now.wDay);
  const BYTE* part = record + kCoverRecipient;
  // A null list counts as empty whatever count says, so the cases below never pair a null pointer
  // with a positive count.
  if (!recipients) count = 0;
  // With the job's recipients switched off, the sheet carries the part's standard text and gets no
  // recipient list at all.
  if (part[kRecipientUseJob] == 0)
    return faxcover::ComposeCoverSheet(rotation, ref, date, true, FieldText(part + kRecipientStandard, kRecipientStandardUnits),
                                       nullptr, 0, basic, record + kCoverSender, record + kCoverImage, nullptr);
  // Declared outside the switch because list may point at it until ComposeCoverSheet returns. It
  // starts zeroed, so a field whose switch is off stays empty.
  BYTE one[faxjob::kRecipientSize] = {};
  const BYTE* list = recipients;
  // Source 0 shows the whole list given, source 2 builds a single recipient from the part, and any
  // other value shows only the first recipient of the list.
  switch (part[kRecipientSource]) {
    case 0: break;
    case 2: {
      // One recipient of the part's own fields, each when its switch is on.
      struct Copy {
        // Byte offsets: the switch and text within the Recipient part, then the target within a
        // job recipient. A text takes 81 units, or 162 bytes, so the first one at 70 ends at 232,
        // where the next switch stands. From there the groups repeat every 164 bytes: 232, 396,
        // 560.
        DWORD on, from, to;
      } const copies[] = {{69, 70, faxjob::kRecipientField3}, {232, 234, faxjob::kRecipientField4},
                          {396, 398, faxjob::kRecipientName}, {560, 562, faxjob::kRecipientNumber}};
      for (const Copy& c : copies)
        if (part[c.on]) StoreFieldText(one + c.to, faxjob::kRecipientTextUnits, FieldText(part + c.from, 81));
      list = one;
      count = 1;
      break;
    }
    // An empty list stays empty here, so the sheet is composed with no recipient rather than with
    // a blank one.
    default: count = recipients ? std::min(count, 1) : 0; break;
  }
  // The caller owns the metafile returned and has to release it with DeleteEnhMetaFile, as
  // FreeItems and Delete do for the Edit dialog.
  return faxcover::ComposeCoverSheet(rotation, ref, date, false, u"", list, count, basic, record + kCoverSender,
                                     record + kCoverImage, nullptr);
}

// Returns the largest rectangle with the proportions W by H that fits the area, centred in it. For
// 210 by 297 in an area of 100 by 100, 29700 is not less than 21000, so the height is 100, the
// width MulDiv(210, 100, 297) = 71, and the left edge is (100 - 71) / 2 = 14.
RECT FitCentred(LONG W, LONG H, const RECT& area) {
  const LONG w = area.right - area.left, h = area.bottom - area.top;
  // Sizes of zero or less give an empty rectangle at the area's corner. This also keeps the
  // divisors W and H below from being zero.
  if (W <= 0 || H <= 0 || w <= 0 || h <= 0) return RECT{area.left, area.top, area.left, area.top};
  // The narrower side sets the scale (compared in exact products).
  LONG fw, fh;
  // The 64-bit products compare w / W with h / H without rounding and without overflowing a LONG.
  if (int64_t(w) * H < int64_t(h) * W) fw = w, fh = MulDiv(H, w, W);
  else fh = h, fw = MulDiv(W, h, H);
  const LONG left = area.left + (w - fw) / 2, top = area.top + (h - fh) / 2;
  return RECT{left, top, left + fw, top + fh};
}

// Draws a grey shadow 4 units wide, shifted right and down by 4, and then the black outline. The
// two strips lie outside the page, so they do not cover the picture that DrawSetPreview has
// already played into it.
void DrawPageFrame(HDC dc, const RECT& page) {
  const RECT right{page.right, page.top + 4, page.right + 4, page.bottom + 4},
      below{page.left + 4, page.bottom, page.right + 4, page.bottom + 4};
  FillRect(dc, &right, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  FillRect(dc, &below, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  HGDIOBJ pen = SelectObject(dc, GetStockObject(BLACK_PEN));
  // Rectangle fills its inside with the current brush. The null brush keeps it from painting over
  // the picture.
  HGDIOBJ brush = SelectObject(dc, GetStockObject(NULL_BRUSH));
  Rectangle(dc, page.left, page.top, page.right, page.bottom);
  // The previous brush and pen go back into the DC. The stock objects used here need no deletion.
  SelectObject(dc, brush);
  SelectObject(dc, pen);
}

// Draws the control in a memory bitmap and copies it to the screen in one step, so the cleared
// background is never seen on its own. Without a picture, only the white ground and the sunken
// frame appear.
void DrawSetPreview(const DRAWITEMSTRUCT* item, HENHMETAFILE picture, const faxcover::CoverGeometry& paper) {
  if (!item || !item->hDC) return;
  const RECT& rc = item->rcItem;
  const int w = rc.right - rc.left, h = rc.bottom - rc.top;
  if (w <= 0 || h <= 0) return;
  HDC dc = CreateCompatibleDC(item->hDC);
  HBITMAP bitmap = CreateCompatibleBitmap(item->hDC, w, h);
  // Either creation can fail alone, so whichever object exists is released before giving up.
  if (!dc || !bitmap) {
    if (dc) DeleteDC(dc);
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  HGDIOBJ old = SelectObject(dc, bitmap);
  RECT all{0, 0, w, h};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawSunkenFrame(dc, &all);
  if (picture) {
    RECT area = all;
    // The margin of 16 leaves room for the page's shadow. In a control smaller than 32 in either
    // direction the area turns negative, and FitCentred answers that with an empty rectangle.
    InflateRect(&area, -16, -16);
    const RECT page = FitCentred(paper.width, paper.height, area);
    // Only the proportions of the metafile's frame are used, so its unit does not matter. If the
    // header cannot be read, it stays zero and the fitted rectangle is empty.
    ENHMETAHEADER header{};
    GetEnhMetaFileHeader(picture, sizeof header, &header);
    // The picture is fitted to a rectangle of the page's size at the origin, and only the size of
    // the result is used below. The picture therefore starts at the page's top left corner and is
    // not centred when its proportions differ from the paper's.
    const RECT fitted = FitCentred(header.rclFrame.right - header.rclFrame.left,
                                   header.rclFrame.bottom - header.rclFrame.top,
                                   RECT{0, 0, page.right - page.left, page.bottom - page.top});
    const RECT at{page.left, page.top, page.left + fitted.right - fitted.left, page.top + fitted.bottom - fitted.top};
    PlayEnhMetaFile(dc, picture, &at);
    DrawPageFrame(dc, page);
  }
  BitBlt(item->hDC, rc.left, rc.top, w, h, dc, 0, 0, SRCCOPY);
  // The bitmap must leave the DC before it is deleted, as GDI does not delete a bitmap that is
  // still selected.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// ---- The stored sets.

CoverSheetSetEntry MakeSetEntry(const std::u16string& name, const BYTE* record) {
  CoverSheetSetEntry e;
  // A name that is too long is cut to fit its field; the dialogs limit typing to 20 characters.
  StoreFieldText(reinterpret_cast<BYTE*>(e.name), kSetNameUnits, name);
  // Three parts are copied. The Recipient part of the record does not belong to a set.
  std::memcpy(e.basic, record + kCoverBasic, kCoverBasicSize);
  std::memcpy(e.sender, record + kCoverSender, kCoverSenderSize);
  std::memcpy(e.image, record + kCoverImage, kCoverImageSize);
  return e;
}

// Tells whether the record still has the contents of the set; the set's name takes no part. Fields
// are compared one by one and texts only up to their terminator, so leftover bytes behind a text
// or between fields do not make equal parts differ.
bool SetMatchesRecord(const CoverSheetSetEntry& e, const BYTE* record) {
  const BYTE* b = record + kCoverBasic;
  for (DWORD at : {kBasicStyle, kBasicSubjectOn, kBasicDateOn, kBasicOwnDate, kBasicDateFormat, kBasicTotalOn})
    if (e.basic[at] != b[at]) return false;
  // The total is a 16-bit number in a byte array, so both of its bytes are compared.
  if (std::memcmp(e.basic + kBasicTotal, b + kBasicTotal, 2) != 0) return false;
  const struct {
    DWORD at, units;
  } texts[] = {{kBasicSubject, 65}, {kBasicOwnDateText, 21}, {kBasicComment, 641}};
  for (const auto& t : texts)
    if (FieldText(e.basic + t.at, t.units) != FieldText(b + t.at, t.units)) return false;
  const BYTE* sd = record + kCoverSender;
  for (size_t i = 0; i < kSenderItems; ++i) {
    // An item has its switch in byte 0 and its text from byte 2. Byte 1 is not compared.
    const BYTE* x = e.sender + i * kSenderItemSize;
    const BYTE* y = sd + i * kSenderItemSize;
    if (x[0] != y[0] || FieldText(x + 2, kSenderTextUnits) != FieldText(y + 2, kSenderTextUnits)) return false;
  }
  const BYTE* im = record + kCoverImage;
  return e.image[kImageOn] == im[kImageOn] && e.image[kImageZoomOn] == im[kImageZoomOn] &&
         std::memcmp(e.image + kImageZoom, im + kImageZoom, 6) == 0 &&
         FieldText(e.image + kImageFile, kImageFileUnits) == FieldText(im + kImageFile, kImageFileUnits);
}

namespace {

// The sets a key may hold: more than this is a damaged count.
constexpr DWORD kMaxSets = 1000;

// Gives the registry value name for set k, counted from 0. The two digits are a minimum: 7 gives
// "Name07" and 100 gives "Name100". Reading and writing both build their names here, so a change
// of format would lose the stored sets.
std::u16string ValueName(const char* base, DWORD k) {
  char text[32];
  std::snprintf(text, sizeof text, "%s%02u", base, unsigned(k));
  return std::u16string(text, text + std::strlen(text));
}

// Creates the key when it does not exist, so a user without sets gets an empty key and not an
// error. Returns null on failure; otherwise the caller closes the key.
HKEY OpenSetsKey(LPCWSTR printer, LPCWSTR driver) {
  HKEY key = nullptr;
  const std::u16string path = FaxCoverKeyPath(printer, driver) + u"\\CoverSheetSet";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return nullptr;
  return key;
}

// A part: read whole, or the built-in part (a shorter value fills the
// start of a zeroed part).
void ReadPart(HKEY key, const std::u16string& name, BYTE* part, DWORD size, const BYTE* builtIn) {
  // The value goes into a buffer of its own, so a query that fails cannot leave the part half
  // filled.
  std::vector<BYTE> buffer(size, 0);
  // Passed in as the room available and handed back as the stored size. A value longer than the
  // part fails with ERROR_MORE_DATA and is replaced by the built-in part, not cut.
  DWORD got = size;
  if (RegQueryValueExW(key, name.c_str(), nullptr, nullptr, buffer.data(), &got) != ERROR_SUCCESS || got > size) {
    std::memcpy(part, builtIn, size);
    return;
  }
  std::memset(part, 0, size);
  std::memcpy(part, buffer.data(), got);
}

}  // namespace

// Returns null only when the key cannot be opened. No stored sets, or a missing or wrongly sized
// "OrderNum", gives an empty list, so callers must tell the two results apart.
std::unique_ptr<CoverSheetSets> ReadCoverSheetSets(LPCWSTR printer, LPCWSTR driver) {
  HKEY key = OpenSetsKey(printer, driver);
  if (!key) return nullptr;
  auto sets = std::make_unique<CoverSheetSets>();
  DWORD n = 0, size = sizeof n;
  if (RegQueryValueExW(key, u"OrderNum", nullptr, nullptr, reinterpret_cast<BYTE*>(&n), &size) != ERROR_SUCCESS ||
      size != sizeof n)
    n = 0;
  // One built-in record serves as the fallback for all sets. ReadPart takes the matching section
  // of it for a part that is missing or too long.
  BYTE defaults[kCoverRecordSize];
  faxcover::DefaultRecord(defaults, GetFcsRecipientStandard());
  // The cap limits the work a damaged count can cause: at most 1000 sets are read, whatever
  // "OrderNum" says.
  for (DWORD k = 0; k < std::min(n, kMaxSets); ++k) {
    CoverSheetSetEntry e;
    // The name: at most 20 characters, with or without its terminator.
    BYTE name[kSetNameUnits * 2] = {};
    DWORD got = sizeof name;
    // WriteCoverSheetSets stores the name without its terminator, so the text depends on the
    // zeroed buffer to end it. FieldText also copes with a value that fills the buffer completely.
    if (RegQueryValueExW(key, ValueName("Name", k).c_str(), nullptr, nullptr, name, &got) == ERROR_SUCCESS &&
        got <= sizeof name)
      StoreFieldText(reinterpret_cast<BYTE*>(e.name), kSetNameUnits, FieldText(name, kSetNameUnits));
    ReadPart(key, ValueName("Basic", k), e.basic, kCoverBasicSize, defaults + kCoverBasic);
    ReadPart(key, ValueName("Sender", k), e.sender, kCoverSenderSize, defaults + kCoverSender);
    ReadPart(key, ValueName("Image", k), e.image, kCoverImageSize, defaults + kCoverImage);
    sets->entries.push_back(e);
  }
  RegCloseKey(key);
  return sets;
}

// Writes the whole list under consecutive numbers from 0 and returns false at the first value that
// cannot be stored. Callers replace their own list only after true.
bool WriteCoverSheetSets(LPCWSTR printer, LPCWSTR driver, const CoverSheetSets& sets) {
  HKEY key = OpenSetsKey(printer, driver);
  if (!key) return false;
  // The previous count is kept to know which numbered values are left over when the list has
  // become shorter.
  DWORD old = 0, size = sizeof old;
  if (RegQueryValueExW(key, u"OrderNum", nullptr, nullptr, reinterpret_cast<BYTE*>(&old), &size) != ERROR_SUCCESS ||
      size != sizeof old)
    old = 0;
  // The new values first, then the count; the old values past the new
  // count go last, so a failed write leaves the stored sets readable.
  bool ok = true;
  DWORD k = 0;
  for (const CoverSheetSetEntry& e : sets.entries) {
    const std::u16string name = FieldText(reinterpret_cast<const BYTE*>(e.name), kSetNameUnits);
    // The && chain stops at the first failed write, so the remaining parts of that set are not
    // attempted.
    ok = RegSetValueExW(key, ValueName("Name", k).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.data()),
                        DWORD(name.size() * 2)) == ERROR_SUCCESS &&
         RegSetValueExW(key, ValueName("Basic", k).c_str(), 0, REG_BINARY, e.basic, kCoverBasicSize) == ERROR_SUCCESS &&
         RegSetValueExW(key, ValueName("Sender", k).c_str(), 0, REG_BINARY, e.sender, kCoverSenderSize) ==
             ERROR_SUCCESS &&
         RegSetValueExW(key, ValueName("Image", k).c_str(), 0, REG_BINARY, e.image, kCoverImageSize) == ERROR_SUCCESS;
    if (!ok) break;
    ++k;
  }
  if (ok) {
    // After a complete loop k equals the number of sets written, so this is the new count.
    const DWORD n = k;
    ok = RegSetValueExW(key, u"OrderNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), sizeof n) == ERROR_SUCCESS;
    // With 5 sets before and 3 now, the values numbered 03 and 04 are deleted. Nothing is deleted
    // if the count could not be stored, because the old count still refers to those values. A
    // failed deletion is ignored, since values past the count are not read.
    for (DWORD i = n; ok && i < std::min(old, kMaxSets); ++i)
      for (const char* base : {"Name", "Basic", "Sender", "Image"}) RegDeleteValueW(key, ValueName(base, i).c_str());
  }
  RegCloseKey(key);
  return ok;
}

// ---- The Save and Edit dialogs.

namespace {

// Both dialog templates use the same ids for the list of sets, the name edit, the tabs, the
// summary and the preview, which lets them share the helpers below. The Up, Down and Delete
// buttons are used by the Edit dialog only.
constexpr int kSetsList = 2031, kName = 2033, kParts = 2035, kSummary = 2034, kPreview = 1235, kUp = 1908,
              kDown = 1909, kDelete = 1910;

// The label texts of the summary, read from the model data beside this
// library each time a set dialog opens.
struct SetLabel {
  std::string key;
  std::u16string text;
};
// One list shared by both dialogs: StartSetDialog fills it and EndSetDialog empties it.
std::vector<SetLabel>& Labels() {
  static std::vector<SetLabel> labels;
  return labels;
}

// Any failure leaves the list empty, and Label then falls back to the display strings, so the
// dialogs open without the file too.
void ReadLabels() {
  Labels().clear();
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_hInstance, path, MAX_PATH);
  // GetModuleFileNameW returns the buffer size when the path did not fit. Such a cut path is not
  // used.
  if (n == 0 || n >= MAX_PATH) return;
  std::u16string dir(path, n);
  const size_t cut = dir.find_last_of(u"/\\");
  if (cut == std::u16string::npos) return;
  ModelDataFile* f = OpenModelDataFile((dir.substr(0, cut + 1) + u"ZEMRAS_D.WRB").c_str());
  if (!f) return;
  WalkModelTableChain(f, "CoverSheetSetList", [&](DWORD, DWORD, const ModelTableEntry& e, LPCSTR key) {
    WCHAR text[260] = {};
    ReadModelDataWideString(f, e.dwValue16, text, 260);
    Labels().push_back({std::string(key).substr(0, 259), text});
    // Ends the walk at 1000 labels, so a damaged table cannot grow the list without limit.
    return Labels().size() < 1000;
  });
  CloseModelDataFile(f);
}

// Looks for the key without regard to case, first in the labels read from the file and then in the
// display strings. An unknown key gives an empty text, so callers need no check.
std::u16string Label(const char* key) {
  for (const SetLabel& l : Labels())
    if (strcasecmp(l.key.c_str(), key) == 0) return l.text;
  const WCHAR* t = GetDispString("CoverSheetSetList", key);
  return t ? t : u"";
}

// The format must contain exactly one conversion for a long. "%lu%%" turns 100 into "100%".
std::u16string Number(long v, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, v);
  return std::u16string(text, text + std::strlen(text));
}

// Adds a row with its label in column 0 and its value in column 1. The mark is an index into the
// check image list: ShowRows passes 0 for rows without a switch, 1 for off and 2 for on.
void AddRow(HWND list, int row, const std::u16string& label, int mark, const std::u16string& value) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE;
  item.iItem = row;
  // LVITEMW wants a writable text pointer, hence the local copies. They have to live until the
  // messages below have returned.
  std::u16string l = label, v = value;
  item.pszText = l.data();
  item.iImage = mark;
  // The list reports where it placed the row, and the second column is set at that index, so the
  // two stay together even if it differs from the row asked for.
  const LRESULT at = SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item));
  LVITEMW sub{};
  sub.iSubItem = 1;
  sub.pszText = v.data();
  SendMessageW(list, LVM_SETITEMTEXTW, WPARAM(at), reinterpret_cast<LPARAM>(&sub));
}

// The summary of one part (0 Basic, 1 Sender, 2 Image) of the parts given.
void ShowRows(HWND dialog, int part, const BYTE* basic, const BYTE* sender, const BYTE* image) {
  HWND list = GetDlgItem(dialog, kSummary);
  // Painting is switched off while the rows are replaced and switched on again at the end, so the
  // list does not flicker. A return added in between would leave the list frozen.
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
  int row = 0;
  auto mark = [](BYTE on) { return on ? 2 : 1; };
  if (part == 0 && basic) {
    // Stays empty when the stored style matches none of the options.
    std::u16string style;
    for (const CoverOption& o : StyleOptions())
      if (o.value == basic[kBasicStyle]) style = o.text;
    AddRow(list, row++, Label("CSS_FcsBStyle"), 0, style);
    AddRow(list, row++, Label("CSS_FcsBSubject"), mark(basic[kBasicSubjectOn]), FieldText(basic + kBasicSubject, 65));
    // The row names the way the date is chosen, own text or selected format, not the date itself.
    AddRow(list, row++, Label("CSS_FcsBDate"), mark(basic[kBasicDateOn]),
           Label(basic[kBasicOwnDate] == 1 ? "CSS_FcsBInputArbitrarily" : "CSS_FcsBSelectForm"));
    WORD pages;
    // The parts are plain bytes, so numbers are copied out and not read through a cast pointer,
    // which could be misaligned.
    std::memcpy(&pages, basic + kBasicTotal, 2);
    AddRow(list, row++, Label("CSS_FcsBPages"), mark(basic[kBasicTotalOn]), Number(pages, "%lu"));
    const std::u16string comment = FieldText(basic + kBasicComment, 641);
    size_t start = 0;
    bool first = true;
    // Shows one row for each line of the comment. "A" CR LF "B" has 4 units: the first pass shows
    // "A" and moves start to 3, the second shows "B" and sets start to 5, which ends the loop. An
    // empty comment still gets its labelled row because the test comes last.
    do {
      const size_t end = comment.find(u"\r\n", start);
      AddRow(list, row++, first ? Label("CSS_FcsBComment") : u" ", 0,
             comment.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start));
      first = false;
      // Without a further line break, start goes one past the size to end the loop. After a break
      // at the very end, start equals the size, and one more, empty row is shown.
      start = end == std::u16string::npos ? comment.size() + 1 : end + 2;
    } while (start <= comment.size());
  } else if (part == 1 && sender) {
    // The order must follow the items in the Sender part, as the same index picks the label and
    // the item.
    static const char* const kKeys[kSenderItems] = {"CSS_FcsSCompany", "CSS_FcsSDepartment", "CSS_FcsSName",
                                                    "CSS_FcsSPhone",   "CSS_FcsSFAXNumber",  "CSS_FcsSE-mail"};
    for (size_t i = 0; i < kSenderItems; ++i) {
      const BYTE* item = sender + i * kSenderItemSize;
      AddRow(list, row++, Label(kKeys[i]), mark(item[0]), FieldText(item + 2, kSenderTextUnits));
    }
  } else if (part == 2 && image) {
    AddRow(list, row++, Label("CSS_FcsIPasteImage"), mark(image[kImageOn]), FieldText(image + kImageFile, kImageFileUnits));
    WORD zoom;
    std::memcpy(&zoom, image + kImageZoom, 2);
    AddRow(list, row++, Label("CSS_FcsIZoom"), mark(image[kImageZoomOn]), Number(zoom, "%lu%%"));
    // The position is read as signed, so negative offsets show with their minus sign.
    INT16 x, y;
    std::memcpy(&x, image + kImageX, 2);
    std::memcpy(&y, image + kImageY, 2);
    AddRow(list, row++, Label("CSS_FcsIPositionX") + u" " + Label("CSS_FcsIPosition"), 0, Number(x, "%ld"));
    AddRow(list, row++, Label("CSS_FcsIPositionY") + u" " + Label("CSS_FcsIPosition"), 0, Number(y, "%ld"));
  }
  AutoSizeListColumns(list);
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
}

// The common start of both dialogs: texts, tabs, name limit, columns.
void StartSetDialog(HWND dialog, const char* section) {
  // Has to come before the first ShowRows, which takes its row labels from this list.
  ReadLabels();
  ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
  if (const DlgDispString* t = FindDispStringTable(section)) ReplaceDlgDispString(dialog, t);
  HWND tabs = GetDlgItem(dialog, kParts);
  int i = 0;
  // The tab order defines the part numbers: CurrentPart returns the tab index, and ShowRows takes
  // 0, 1 and 2 as Basic, Sender and Image.
  for (const char* key : {"FcsBasic", "FcsSender", "FcsImage"}) {
    const WCHAR* t = GetDispString("Dlg_FAXCoverSheetSet", key);
    std::u16string label = t ? t : u"";
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = label.data();
    SendMessageW(tabs, TCM_INSERTITEMW, WPARAM(i++), reinterpret_cast<LPARAM>(&item));
  }
  SendDlgItemMessageW(dialog, kName, EM_LIMITTEXT, 20, 0);
  HWND list = GetDlgItem(dialog, kSummary);
  // The image list is released by EndSetDialog, so both dialogs must close through that function.
  SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(CreateCheckImageList()));
  RECT client{};
  GetClientRect(list, &client);
  const char* const heads[2] = {"Ecs_Control", "Ecs_Value"};
  for (int c = 0; c < 2; ++c) {
    const WCHAR* t = GetDispString("Dlg_EditCoverSheetSet", heads[c]);
    std::u16string head = t ? t : u"";
    LVCOLUMNW col{};
    col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    // The value column takes what the first column's 120 leaves: a client width of 300 gives 180.
    // A list narrower than 120 gives 0, not a negative width.
    col.cx = c == 0 ? 120 : std::max<LONG>(0, client.right - 120);
    col.pszText = head.data();
    col.iSubItem = c;
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(c), reinterpret_cast<LPARAM>(&col));
  }
}

std::u16string NameText(HWND dialog) {
  WCHAR t[kSetNameUnits] = {};
  GetDlgItemTextW(dialog, kName, t, kSetNameUnits);
  return t;
}

// TCM_GETCURSEL returns -1 when no tab is selected, and that counts as the Basic part.
int CurrentPart(HWND dialog) {
  const LRESULT i = SendDlgItemMessageW(dialog, kParts, TCM_GETCURSEL, 0, 0);
  return i >= 0 && i < 3 ? int(i) : 0;
}

// Names are compared exactly, so two names that differ only in case can stand side by side. The
// index in except is left out of the search; -1 leaves out none.
bool NameTaken(const CoverSheetSets& sets, const std::u16string& name, int except) {
  for (size_t i = 0; i < sets.entries.size(); ++i)
    if (int(i) != except && FieldText(reinterpret_cast<const BYTE*>(sets.entries[i].name), kSetNameUnits) == name)
      return true;
  return false;
}

void EndSetDialog(HWND dialog, INT_PTR result) {
  // Setting a null image list returns the previous one. The list view has thus let go of it before
  // it is destroyed.
  if (HIMAGELIST images = reinterpret_cast<HIMAGELIST>(
          SendDlgItemMessageW(dialog, kSummary, LVM_SETIMAGELIST, LVSIL_SMALL, 0)))
    ImageList_Destroy(images);
  Labels().clear();
  EndDialog(dialog, result);
}

}  // namespace

INT_PTR CALLBACK SaveCoverSheetSetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device sees the message first. One that it takes returns its result here and goes no
  // further.
  if (dialog_frame::OfferToDevice(kSaveTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* s = reinterpret_cast<CoverSheetDialogState*>(lParam);
    StartSetDialog(dialog, "Dlg_SaveCoverSheetSet");
    ShowRows(dialog, 0, s->record + kCoverBasic, s->record + kCoverSender, s->record + kCoverImage);
    HWND list = GetDlgItem(dialog, kSetsList);
    for (const CoverSheetSetEntry& e : s->sets->entries)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.name));
    // The focus change is posted so that it happens after the dialog manager has finished its own
    // start. Returning FALSE tells the manager not to set the default focus itself.
    PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kName)), TRUE);
    return FALSE;
  }
  CoverSheetDialogState* s = StateOf(dialog);
  // A dialog receives some messages, such as WM_SETFONT, before WM_INITDIALOG, when no state is
  // attached yet.
  if (!s) return FALSE;
  switch (message) {
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lParam);
      if (!h || h->idFrom != UINT_PTR(kParts) || h->code != TCN_SELCHANGE) return FALSE;
      ShowRows(dialog, CurrentPart(dialog), s->record + kCoverBasic, s->record + kCoverSender, s->record + kCoverImage);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == UINT(kPreview)) {
        DrawSetPreview(item, s->preview, s->paper);
        return TRUE;
      }
      // An item id of -1 means the list box is empty and only its focus is to be drawn.
      if (item->CtlID != UINT(kSetsList) || item->itemID == UINT(-1)) return FALSE;
      FillItemBackground(item);
      if (item->itemAction & ODA_FOCUS) {
        DrawItemFocusRect(item);
        return TRUE;
      }
      WCHAR text[kSetNameUnits + 1] = {};
      // LB_GETTEXT takes no buffer size, so the length is checked first. A longer text leaves the
      // buffer empty, and the row is drawn without text.
      if (SendMessageW(item->hwndItem, LB_GETTEXTLEN, item->itemID, 0) <= LRESULT(kSetNameUnits))
        SendMessageW(item->hwndItem, LB_GETTEXT, item->itemID, reinterpret_cast<LPARAM>(text));
      const bool disabled = !IsWindowEnabled(item->hwndItem), selected = item->itemState & ODS_SELECTED;
      SetTextColor(item->hDC, GetSysColor(disabled ? COLOR_GRAYTEXT : selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
      SetBkMode(item->hDC, TRANSPARENT);
      RECT r = item->rcItem;
      r.left += 1;
      DrawTextW(item->hDC, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK: {
          const std::u16string name = NameText(dialog);
          if (name.empty()) {
            ShowModelMessageBox(dialog, 1, 3, 530, MB_OK | MB_ICONWARNING, 0, 0);
            FocusDlgItem(dialog, kName);
            return TRUE;
          }
          // With -1 as the exception, all stored sets are searched, as the new set is not among
          // them yet.
          if (NameTaken(*s->sets, name, -1)) {
            ShowModelMessageBoxText(dialog, 1, 4, 531, MB_OK | MB_ICONWARNING, name.c_str(), nullptr);
            FocusDlgItem(dialog, kName);
            return TRUE;
          }
          // The change is made on a copy, so a failed write leaves the caller's list and its
          // current set as they were.
          CoverSheetSets next = *s->sets;
          next.entries.push_back(MakeSetEntry(name, s->record));
          // The new set becomes the current one: with 2 sets before, it is entry 2.
          next.current = int(next.entries.size()) - 1;
          // Kept only when stored: a set that could not be written is not
          // offered, and the record keeps no name of it.
          if (!WriteCoverSheetSets(s->printer, s->driver, next)) {
            ShowModelMessageBox(dialog, 1, 532, 0, MB_OK | MB_ICONWARNING, 0, 0);
            return TRUE;
          }
          *s->sets = std::move(next);
          EndSetDialog(dialog, IDOK);
          return TRUE;
        }
        case IDCANCEL: EndSetDialog(dialog, IDCANCEL); return TRUE;
        case 9: ShowDriverHelp(dialog, HELP_CONTEXT, 22000); return TRUE;
        default: return FALSE;
      }
    case WM_HELP:
    case WM_CONTEXTMENU: {
      // Pairs of control id and help topic, ended by a pair of zeros.
      static const int kHelp[] = {2030, 22010, 2031, 22010, 2032, 22020, 2033, 22020, 2035, 22030, 2034, 22030, 0, 0};
      dialog_frame::HelpMessage(message, wParam, lParam, kHelp);
      return TRUE;
    }
    default: return FALSE;
  }
}

namespace {

// One row of the Edit dialog: a copy of a set, whether it was current, and
// its preview.
struct EditItem {
  // The flag moves with the item when sets are reordered, so EditOk can work out the new index of
  // the current set from it.
  bool current = false;
  CoverSheetSetEntry entry;
  // A plain handle that copying and destroying an EditItem do not touch. The items in EditState
  // own it, and FreeItems or Delete has to release it once.
  HENHMETAFILE preview = nullptr;
};
struct EditState {
  // Belongs to the caller of the dialog and is not freed here.
  CoverSheetDialogState* s = nullptr;
  std::vector<EditItem> items;
};
EditState* EditOf(HWND dialog) { return reinterpret_cast<EditState*>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }

void FreeItems(EditState& e) {
  for (EditItem& i : e.items)
    if (i.preview) DeleteEnhMetaFile(i.preview);
  e.items.clear();
}

// The selection is kept in the dialog state, not read from the list box, because the list box has
// already moved on when OnEditSelection runs. An index outside the items counts as no selection,
// -1.
int Selected(const EditState& e) {
  const int i = e.s->editSelection;
  return i >= 0 && size_t(i) < e.items.size() ? i : -1;
}

// The selected item's name, as the name edit holds it, is not empty and no
// other item has it.
bool NameValid(HWND dialog, const EditState& e, bool loud) {
  // With loud set, the reason is shown in a message box; ButtonRules asks quietly. No selection
  // counts as valid, so OK also works after the last set has been deleted.
  const int sel = Selected(e);
  if (sel < 0) return true;
  const std::u16string name = NameText(dialog);
  if (name.empty()) {
    if (loud) ShowModelMessageBox(dialog, 1, 530, 0, MB_OK | MB_ICONWARNING, 0, 0);
    return false;
  }
  for (size_t i = 0; i < e.items.size(); ++i)
    if (int(i) != sel && FieldText(reinterpret_cast<const BYTE*>(e.items[i].entry.name), kSetNameUnits) == name) {
      if (loud) ShowModelMessageBoxText(dialog, 1, 4, 531, MB_OK | MB_ICONWARNING, name.c_str(), nullptr);
      return false;
    }
  return true;
}

// Sets can be moved only while the selected name is valid and there is a place to go: with 3 sets
// and the first selected, Up is disabled and Down enabled. Delete needs only a selection, so a set
// with an invalid name can still be removed.
void ButtonRules(HWND dialog, const EditState& e) {
  const int sel = Selected(e);
  const bool valid = sel >= 0 && NameValid(dialog, e, false);
  const int last = int(e.items.size()) - 1;
  EnableWindow(GetDlgItem(dialog, kName), sel >= 0);
  const bool up = valid && sel > 0, down = valid && sel < last;
  HWND focus = GetFocus();
  // The focus moves to the other button before this one is disabled, because a disabled window
  // that keeps the focus leaves the keyboard without effect.
  if (!up && focus == GetDlgItem(dialog, kUp)) SetFocus(GetDlgItem(dialog, kDown));
  if (!down && focus == GetDlgItem(dialog, kDown)) SetFocus(GetDlgItem(dialog, kUp));
  EnableWindow(GetDlgItem(dialog, kUp), up);
  EnableWindow(GetDlgItem(dialog, kDown), down);
  EnableWindow(GetDlgItem(dialog, kDelete), !e.items.empty() && sel >= 0);
}

void ShowItemRows(HWND dialog, const EditState& e) {
  const int sel = Selected(e);
  if (sel < 0) {
    SendDlgItemMessageW(dialog, kSummary, LVM_DELETEALLITEMS, 0, 0);
    return;
  }
  const CoverSheetSetEntry& x = e.items[size_t(sel)].entry;
  ShowRows(dialog, CurrentPart(dialog), x.basic, x.sender, x.image);
}

// Rebuilds the list box from the items and puts the selection back, since LB_RESETCONTENT drops
// it. An index of -1 clears the selection.
void FillList(HWND dialog, const EditState& e) {
  HWND list = GetDlgItem(dialog, kSetsList);
  SendMessageW(list, LB_RESETCONTENT, 0, 0);
  for (const EditItem& i : e.items) SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(i.entry.name));
  SendMessageW(list, LB_SETCURSEL, WPARAM(Selected(e)), 0);
}

void Select(HWND dialog, EditState& e, int i) {
  // Must come before the name edit is set: SetDlgItemTextW sends EN_CHANGE at once, and
  // OnNameChange then stores the edit's text in the selected item. With the old index still in
  // place, the previously selected set would get the new one's name.
  e.s->editSelection = i;
  // LB_SETCURSEL sends no LBN_SELCHANGE, so this does not call OnEditSelection again.
  SendDlgItemMessageW(dialog, kSetsList, LB_SETCURSEL, WPARAM(i), 0);
  SetDlgItemTextW(dialog, kName, i >= 0 ? e.items[size_t(i)].entry.name : u"");
  ButtonRules(dialog, e);
  ShowItemRows(dialog, e);
  // No erase is asked for, because DrawSetPreview paints the whole control.
  InvalidateRect(GetDlgItem(dialog, kPreview), nullptr, FALSE);
}

void TakeName(HWND dialog, EditState& e) {
  const int sel = Selected(e);
  if (sel < 0) return;
  StoreFieldText(reinterpret_cast<BYTE*>(e.items[size_t(sel)].entry.name), kSetNameUnits, NameText(dialog));
}

void OnEditSelection(HWND dialog, EditState& e) {
  // Read before anything else, as both restoring the selection and FillList change what the list
  // box would answer.
  const int now = int(SendDlgItemMessageW(dialog, kSetsList, LB_GETCURSEL, 0, 0));
  if (Selected(e) >= 0 && !NameValid(dialog, e, true)) {
    // The previous set stays selected until its name is valid, so a set cannot be left with an
    // empty or duplicate name.
    SendDlgItemMessageW(dialog, kSetsList, LB_SETCURSEL, WPARAM(Selected(e)), 0);
    FocusDlgItem(dialog, kName);
    return;
  }
  // Stores the name under the old selection, so it has to precede Select, which changes the index.
  TakeName(dialog, e);
  FillList(dialog, e);
  Select(dialog, e, now >= 0 && size_t(now) < e.items.size() ? now : -1);
}

void OnNameChange(HWND dialog, EditState& e) {
  const int sel = Selected(e);
  if (sel < 0) return;
  const bool filled = !NameText(dialog).empty();
  // An empty name locks the list, the move buttons and OK until something is typed. A duplicate
  // name does not lock OK; EditOk reports it instead.
  for (int id : {kSetsList, kUp, kDown, IDOK}) EnableWindow(GetDlgItem(dialog, id), filled);
  TakeName(dialog, e);
  HWND list = GetDlgItem(dialog, kSetsList);
  // A list box has no message for changing an item's text, so the row is removed and inserted
  // again at the same place. That loses the selection, which is then restored.
  SendMessageW(list, LB_DELETESTRING, WPARAM(sel), 0);
  SendMessageW(list, LB_INSERTSTRING, WPARAM(sel), reinterpret_cast<LPARAM>(e.items[size_t(sel)].entry.name));
  SendMessageW(list, LB_SETCURSEL, WPARAM(sel), 0);
  if (filled) ButtonRules(dialog, e);
}

// Swaps the selected item with its neighbour, by being -1 or 1, and does nothing at the ends. The
// preview and the current flag go along. The same set stays selected, so the name, summary and
// preview need no refresh.
void Move(HWND dialog, EditState& e, int by) {
  const int sel = Selected(e), to = sel + by;
  if (sel < 0 || to < 0 || size_t(to) >= e.items.size()) return;
  std::swap(e.items[size_t(sel)], e.items[size_t(to)]);
  e.s->editSelection = to;
  FillList(dialog, e);
  ButtonRules(dialog, e);
}

void Delete(HWND dialog, EditState& e) {
  const int sel = Selected(e);
  if (sel < 0) return;
  const std::u16string name = FieldText(reinterpret_cast<const BYTE*>(e.items[size_t(sel)].entry.name), kSetNameUnits);
  if (ShowModelMessageBoxText(dialog, 5, 6, 533, MB_YESNO | MB_ICONQUESTION, name.c_str(), nullptr) != IDYES) return;
  // Erasing the item would not release its preview, so this comes first.
  if (e.items[size_t(sel)].preview) DeleteEnhMetaFile(e.items[size_t(sel)].preview);
  e.items.erase(e.items.begin() + sel);
  // Cleared before the name edit is emptied. The EN_CHANGE sent by that finds no selection and
  // stops; otherwise the empty text would become the name of the set that moved into the deleted
  // place.
  e.s->editSelection = -1;
  SetDlgItemTextW(dialog, kName, u"");
  FillList(dialog, e);
  if (e.items.empty()) {
    FocusDlgItem(dialog, IDOK);
    Select(dialog, e, -1);
  } else {
    FocusDlgItem(dialog, kSetsList);
    // The selection stays at the same position, which now holds the following set. After deleting
    // the last of 3, min(2, 1) selects the new last one.
    Select(dialog, e, std::min(sel, int(e.items.size()) - 1));
  }
  // OnNameChange may have disabled OK because of an empty name. When no set is left, nothing else
  // would enable it again.
  EnableWindow(GetDlgItem(dialog, IDOK), TRUE);
}

void EditOk(HWND dialog, EditState& e) {
  // Checking the selected name is enough for edits made here, as OnEditSelection does not let go
  // of a set until its name passes.
  if (!NameValid(dialog, e, true)) {
    FocusDlgItem(dialog, kName);
    return;
  }
  TakeName(dialog, e);
  CoverSheetSets next;
  for (const EditItem& i : e.items) {
    // The size before the push is the index the item is about to get. If the current set was
    // deleted, next.current keeps its initial value.
    if (i.current) next.current = int(next.entries.size());
    next.entries.push_back(i.entry);
  }
  // On failure the dialog stays open with its edits, and the caller's list is unchanged.
  if (!WriteCoverSheetSets(e.s->printer, e.s->driver, next)) {
    ShowModelMessageBox(dialog, 1, 532, 0, MB_OK | MB_ICONWARNING, 0, 0);
    return;
  }
  *e.s->sets = std::move(next);
  EndSetDialog(dialog, IDOK);
}

}  // namespace

INT_PTR CALLBACK EditCoverSheetSetDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kEditTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  if (message == WM_INITDIALOG) {
    auto* s = reinterpret_cast<CoverSheetDialogState*>(lParam);
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    auto* e = new EditState;
    e->s = s;
    // Attached before the controls are filled, because Select makes the name edit send a
    // notification to this procedure, which needs the state.
    SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(e));
    StartSetDialog(dialog, "Dlg_EditCoverSheetSet");
    HDC dc = GetDC(dialog);
    BYTE record[kCoverRecordSize];
    for (size_t i = 0; i < s->sets->entries.size(); ++i) {
      EditItem item;
      item.current = int(i) == s->sets->current;
      item.entry = s->sets->entries[i];
      // A set has no recipients, so its preview starts from the working record and replaces only
      // the three stored parts.
      std::memcpy(record, s->record, kCoverRecordSize);
      std::memcpy(record + kCoverBasic, item.entry.basic, kCoverBasicSize);
      std::memcpy(record + kCoverSender, item.entry.sender, kCoverSenderSize);
      std::memcpy(record + kCoverImage, item.entry.image, kCoverImageSize);
      item.preview = ComposeCoverPreview(dc, s->paper.rotation, record, s->recipients, s->recipientCount);
      e->items.push_back(item);
    }
    ReleaseDC(dialog, dc);
    // Starts on the current set, or on the first one when none is current; -1 if there are no
    // sets.
    int sel = e->items.empty() ? -1 : 0;
    for (size_t i = 0; i < e->items.size(); ++i)
      if (e->items[i].current) {
        sel = int(i);
        break;
      }
    FillList(dialog, *e);
    Select(dialog, *e, sel);
    PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kSetsList)), TRUE);
    return FALSE;
  }
  EditState* e = EditOf(dialog);
  // There is no state before WM_INITDIALOG and after WM_DESTROY.
  if (!e) return FALSE;
  switch (message) {
    case WM_NOTIFY: {
      const auto* h = reinterpret_cast<const NMHDR*>(lParam);
      if (!h || h->idFrom != UINT_PTR(kParts) || h->code != TCN_SELCHANGE) return FALSE;
      ShowItemRows(dialog, *e);
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item || item->CtlID != UINT(kPreview)) return FALSE;
      const int sel = Selected(*e);
      DrawSetPreview(item, sel >= 0 ? e->items[size_t(sel)].preview : nullptr, e->s->paper);
      return TRUE;
    }
    case WM_COMMAND: {
      const int id = LOWORD(wParam), code = HIWORD(wParam);
      switch (id) {
        case kSetsList:
          if (code == LBN_SELCHANGE) OnEditSelection(dialog, *e);
          return TRUE;
        case kName:
          if (code == EN_CHANGE) OnNameChange(dialog, *e);
          return TRUE;
        case kUp: if (code == BN_CLICKED) Move(dialog, *e, -1); return TRUE;
        case kDown: if (code == BN_CLICKED) Move(dialog, *e, 1); return TRUE;
        case kDelete: if (code == BN_CLICKED) Delete(dialog, *e); return TRUE;
        case IDOK: EditOk(dialog, *e); return TRUE;
        case IDCANCEL:
          // The edits were made on the copies in EditState, so cancelling only has to drop the
          // selection.
          e->s->editSelection = -1;
          EndSetDialog(dialog, IDCANCEL);
          return TRUE;
        case 9: ShowDriverHelp(dialog, HELP_CONTEXT, 22100); return TRUE;
        default: return FALSE;
      }
    }
    case WM_HELP:
    case WM_CONTEXTMENU: {
      static const int kHelp[] = {2030, 22110, 2031, 22110, 1908, 22120, 1909, 22130, 1910, 22140,
                                  2032, 22150, 2033, 22150, 2035, 22160, 2034, 22160, 0,    0};
      dialog_frame::HelpMessage(message, wParam, lParam, kHelp);
      return TRUE;
    }
    case WM_DESTROY:
      // The items do not release their previews themselves, so this has to happen before the state
      // is deleted.
      FreeItems(*e);
      e->s->editSelection = -1;
      // Messages such as WM_NCDESTROY still arrive after this one. With the pointer cleared,
      // EditOf returns null for them and not a deleted state.
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      delete e;
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace fcs

#endif  // KIT_S
