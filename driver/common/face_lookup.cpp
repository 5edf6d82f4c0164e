/*
 * Looks up a TrueType face in two enumeration passes. The callback copies the first TrueType match
 * into the caller's record and stops; the first pass insists on the asked italic value, the second
 * takes that match as it is.
 */
#include "face_lookup.h"

#include "plat/kernel.h"

namespace {

int CALLBACK TrueTypeFace(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
  if (!(type & TRUETYPE_FONTTYPE)) return 1;
  *reinterpret_cast<LOGFONTW*>(param) = *lf;
  return 0;
}

}  // namespace

BOOL GetLogFontByFaceName(HDC dc, void*, LPCWSTR face, BOOL italic, LOGFONTW* out) {
  if (!dc || !face || !out) return FALSE;
  for (int pass = 0; pass < 2; ++pass) {
    LOGFONTW want{};
    want.lfCharSet = DEFAULT_CHARSET;
    lstrcpynW(want.lfFaceName, face, LF_FACESIZE);
    LOGFONTW found{};
    // Still empty after the enumeration when no TrueType face was reported.
    found.lfFaceName[0] = 0;
    EnumFontFamiliesExW(dc, &want, TrueTypeFace, reinterpret_cast<LPARAM>(&found), 0);
    if (!found.lfFaceName[0]) continue;
    // The first pass takes only the italic value asked for.
    if (pass == 0 && (found.lfItalic != 0) != (italic != 0)) continue;
    found.lfWidth = 0;
    found.lfWeight = 0;
    found.lfItalic = italic ? 1 : 0;
    *out = found;
    return TRUE;
  }
  return FALSE;
}
