/*
 * Matches the watermark stored in a set of settings with the lists held by the property sheet, and
 * checks watermark fonts against the installed TrueType faces. An order list gives the positions,
 * and each of its records names an entry of either the public or the private list by key or title.
 * SyncWatermarkListPos reads those lists from the sheet's state, puts fonts into a comparable form
 * with ValidateStampFontName, and then updates the position and the watermark together.
 */
#include "watermark_lists.h"

#include <cstring>

#include "plat/kernel.h"
#include "plat/user.h"
#include "sheet_context.h"

namespace {

// Texts of the packed records are read unit by unit through memcpy: the
// records carry no alignment.
WCHAR UnitAt(const void* text, size_t i) {
  WCHAR c;
  std::memcpy(&c, static_cast<const BYTE*>(text) + 2 * i, 2);
  return c;
}

// Two UTF-16 fields of the given capacities hold the same text.
bool SameWide(const void* a, size_t na, const void* b, size_t nb) {
  // Units beyond a field's capacity read as zero, so a full field without a terminator can equal a
  // terminated one. With "AB" in fields of 2 and 4 units, both sides give zero at index 2 and the
  // result is true.
  for (size_t i = 0;; ++i) {
    const WCHAR ca = i < na ? UnitAt(a, i) : 0;
    const WCHAR cb = i < nb ? UnitAt(b, i) : 0;
    if (ca != cb) return false;
    if (!ca) return true;
  }
}

// Copies a UTF-16 text into a field, cut to it with a terminator.
void CopyWide(void* dst, size_t nd, const void* src, size_t ns) {
  std::memset(dst, 0, nd * 2);
  // The last unit is kept for the terminator: a field of 4 units takes "ABC" from "ABCDE".
  for (size_t i = 0; i + 1 < nd && i < ns; ++i) {
    const WCHAR c = UnitAt(src, i);
    if (!c) break;
    std::memcpy(static_cast<BYTE*>(dst) + 2 * i, &c, 2);
  }
}

// Both macros take sizeof of their arguments, so they work on array fields only, not on pointers.
#define SAME_WIDE(a, b) SameWide(a, sizeof(a) / 2, b, sizeof(b) / 2)
#define SAME_TEXT8(a, b) (std::strncmp(a, b, sizeof(a) < sizeof(b) ? sizeof(a) : sizeof(b)) == 0)

// The watermark fields that make two watermarks the same; the background,
// first-page-only and multiple-stamp switches are not among them.
bool SameWatermark(const WMInfo& a, const WMInfo& b) {
  return SAME_TEXT8(a.szKey, b.szKey) && SAME_WIDE(a.szWmkTitle, b.szWmkTitle) &&
         SAME_WIDE(a.szWmkStr, b.szWmkStr) && SAME_WIDE(a.szFontName, b.szFontName) && a.nStyle == b.nStyle && a.wSize == b.wSize &&
         a.crColor == b.crColor && a.nAngle == b.nAngle && a.ptWmkPos.x == b.ptWmkPos.x &&
         a.ptWmkPos.y == b.ptWmkPos.y && a.ptStrPOS.x == b.ptStrPOS.x && a.ptStrPOS.y == b.ptStrPOS.y &&
         a.wFrame == b.wFrame;
}

struct SheetWatermarks {
  DWORD publicCount = 0, privateCount = 0, orderCount = 0;
  const WMInfo* publicList = nullptr;
  const WMInfo* privateList = nullptr;
  const WMOrderRecord* order = nullptr;

  // The list that an order record names, with its count.
  const WMInfo* ListOf(const WMOrderRecord& r, DWORD* count) const {
    *count = r.bPublic ? publicCount : privateCount;
    const WMInfo* list = r.bPublic ? publicList : privateList;
    // A null list gets a count of zero, so callers can loop over the count without testing the
    // pointer.
    if (!list) *count = 0;
    return list;
  }
};

// The fields are copied from byte offsets in the sheet's state. The list pointers are borrowed
// from the sheet and must not be freed or kept beyond its lists. A missing order list is reported
// as zero records.
SheetWatermarks ReadSheetWatermarks(const BYTE* ui) {
  SheetWatermarks w;
  std::memcpy(&w.publicCount, ui + sheet::kUiPublicWmkCount, 4);
  std::memcpy(&w.publicList, ui + sheet::kUiPublicWmkList, sizeof(void*));
  std::memcpy(&w.privateCount, ui + sheet::kUiPrivateWmkCount, 4);
  std::memcpy(&w.privateList, ui + sheet::kUiPrivateWmkList, sizeof(void*));
  std::memcpy(&w.orderCount, ui + sheet::kUiWmkOrderCount, 4);
  std::memcpy(&w.order, ui + sheet::kUiWmkOrderList, sizeof(void*));
  if (!w.order) w.orderCount = 0;
  return w;
}

// Returning 1 continues the enumeration and 0 stops it, so the first TrueType face is the one
// kept.
int CALLBACK TrueTypeFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
  if (!(type & TRUETYPE_FONTTYPE)) return 1;
  *reinterpret_cast<LOGFONTW*>(param) = *lf;
  return 0;
}

}  // namespace

BOOL GetLogFontByFaceName(HDC dc, void*, LPCWSTR face, BOOL italic, LOGFONTW* out) {
  if (!dc || !face || !out) return FALSE;
  // Asked for italic when the first face found is upright, pass 0 rejects it and pass 1 accepts
  // the same face, with lfItalic then set to 1.
  for (int pass = 0; pass < 2; ++pass) {
    LOGFONTW want{};
    want.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(want.lfFaceName, face, LF_FACESIZE);
    LOGFONTW found{};
    found.lfFaceName[0] = 0;
    EnumFontFamiliesExW(dc, &want, TrueTypeFace, reinterpret_cast<LPARAM>(&found), 0);
    if (!found.lfFaceName[0]) continue;
    // The first pass takes only the italic value asked for.
    if (pass == 0 && (found.lfItalic != 0) != (italic != 0)) continue;
    // Zero width and weight leave both to the font mapper instead of fixing those of the
    // enumerated face.
    found.lfWidth = 0;
    found.lfWeight = 0;
    found.lfItalic = italic ? 1 : 0;
    *out = found;
    return TRUE;
  }
  return FALSE;
}

BOOL IsSameListEntryName(const WMOrderRecord* order, const WMInfo* wm) {
  if (!order || !wm) return FALSE;
  // A record with a key is matched by key alone; titles count only when both keys are empty.
  if (order->szKey[0]) return SAME_TEXT8(order->szKey, wm->szKey);
  return !wm->szKey[0] && SAME_WIDE(order->szTitle, wm->szWmkTitle);
}

void SetListEntryName(WMOrderRecord* order, const WMInfo* wm, BOOL isPublic) {
  if (!order || !wm) return;
  std::memset(order->szKey, 0, sizeof(order->szKey));
  // At most one byte less than the field is copied, so the last zero from the memset remains as
  // terminator.
  std::memcpy(order->szKey, wm->szKey, strnlen(wm->szKey, sizeof(order->szKey) - 1));
  CopyWide(order->szTitle, sizeof(order->szTitle) / 2, wm->szWmkTitle, sizeof(wm->szWmkTitle) / 2);
  order->bPublic = isPublic;
}

void ValidateStampFontName(WMInfo* wm) {
  if (!wm) return;
  WCHAR face[LF_FACESIZE];
  CopyWide(face, LF_FACESIZE, wm->szFontName, sizeof(wm->szFontName) / 2);
  HDC dc = GetDC(nullptr);
  LOGFONTW lf;
  // Without a screen DC or a face name the lookup fails, and the font becomes Arial like one that
  // is not installed.
  const BOOL found = face[0] && GetLogFontByFaceName(dc, nullptr, face, FALSE, &lf);
  if (dc) ReleaseDC(nullptr, dc);
  if (found) return;
  CopyWide(wm->szFontName, sizeof(wm->szFontName) / 2, u"Arial", 6);
}

void SyncWatermarkListPos(const void* page, OEMDEV* s) {
  const BYTE* ui = GetSheetUiState(page);
  if (!ui || !s) return;
  const SheetWatermarks w = ReadSheetWatermarks(ui);
  if (s->bWmk && w.orderCount) {
    // Work is done on a copy, so the settings stay untouched if no entry matches.
    WMInfo mine = s->WmkInfo;
    ValidateStampFontName(&mine);
    for (DWORD i = 0; i < w.orderCount; ++i) {
      DWORD count = 0;
      const WMInfo* list = w.ListOf(w.order[i], &count);
      for (DWORD j = 0; j < count; ++j) {
        if (!IsSameListEntryName(&w.order[i], &list[j])) continue;
        WMInfo entry = list[j];
        // Both fonts go through the same replacement before comparing. If each names a missing
        // font, both become Arial and can still match.
        ValidateStampFontName(&entry);
        if (!SameWatermark(mine, entry)) continue;
        s->wWmkListPos = WORD(i);
        // The settings keep their own switches that SameWatermark leaves out, rather than taking
        // those of the list entry.
        s->WmkInfo = mine;
        return;
      }
    }
  }
  if (!w.orderCount) return;
  // Reached with the watermark off or unmatched. A stored position of 7 with 5 records falls back
  // to 0.
  const DWORD d = s->wWmkListPos < w.orderCount ? s->wWmkListPos : 0;
  DWORD count = 0;
  const WMInfo* list = w.ListOf(w.order[d], &count);
  for (DWORD j = 0; j < count; ++j) {
    if (!IsSameListEntryName(&w.order[d], &list[j])) continue;
    // Here the list entry replaces the whole watermark, switches included. If no entry has the
    // record's name, nothing is changed.
    s->WmkInfo = list[j];
    ValidateStampFontName(&s->WmkInfo);
    s->wWmkListPos = WORD(d);
    return;
  }
}
