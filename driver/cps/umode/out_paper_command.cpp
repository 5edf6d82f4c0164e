/*
 * Decides whether the sheet a print job has reached needs an output-paper command, and which entry
 * of the command section that is. The per-page rows are searched for a tab sheet first; the result
 * then steers two passes, one that can only return the tab entry and one that can only return the
 * paper entry. Both passes share lastPaper, so the caller must keep it between calls for repeats
 * to be held back.
 */
#include "out_paper_command.h"

#include <cstring>

namespace {

constexpr DWORD kEntryBytes = 574;
constexpr size_t kKind = 66, kTabFlag = 82, kTabText = 86;

// Copies the bytes out because an offset such as 82 is not aligned for a 4-byte read.
template <typename T>
T Field(const BYTE* p, size_t at) {
  T v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

// The entry's page number: the leading digits of its page list.
DWORD FirstPage(const BYTE* e) {
  DWORD n = 0;
  for (size_t i = 0; i < 33; ++i) {
    const char16_t c = Field<char16_t>(e, 2 * i);
    // The cap keeps the next step within 32 bits: at most 100000000 * 10 + 9.
    if (c < u'0' || c > u'9' || n > 100000000) break;
    n = n * 10 + DWORD(c - u'0');
  }
  return n;
}

}  // namespace

const CommandEntry* ChooseOutPaperCommand(const CommandSection* section, bool usePerPage, const PerPageList& list,
                                          const OutPaperSheet& sheet, INT16* lastPaper) {
  if (!section || section->commands.empty() || !usePerPage) return nullptr;
  const DWORD n = DWORD(sheet.pagesPerSheet > 0 ? sheet.pagesPerSheet : 1);
  const int point = sheet.point;
  // At page set-up the counter already includes the page being started: with 4 pages a sheet, 5
  // becomes 4, and 4 % 4 == 0 starts a sheet.
  const DWORD counter = point == kOutPaperPointPageSetup && sheet.pageCounter ? sheet.pageCounter - 1 : sheet.pageCounter;
  const bool startsSheet = counter % n == 0;
  // The tab sheet: the first entry with its tab flag that the sheet meets.
  bool tab = false, kind4 = false, following = false;
  const DWORD c = sheet.pageNumber;
  for (DWORD i = 0; startsSheet && list.rows && i < list.count && !tab; ++i) {
    const BYTE* e = list.rows + size_t(i) * kEntryBytes;
    if (!Field<INT32>(e, kTabFlag)) continue;
    const DWORD p = FirstPage(e);
    const INT32 kind = Field<INT32>(e, kKind);
    const bool text = Field<char16_t>(e, kTabText) != 0;
    if (p == c && kind == 0 && text && n == 1 && point != kOutPaperPointTrailer && point != kOutPaperPointPageSetup) tab = true;
    else if (p == c && kind == 0 && text && n > 1 && point == kOutPaperPointTrailer) tab = true;
    else if (p == c && (kind == 1 || kind == 3) && point == kOutPaperPointPageSetup) tab = true;
    else if (p == c && kind == 4 && text && point == kOutPaperPointPageSetup) tab = kind4 = true;
    else if (c > 0 && p == c - 1 && kind == 0 && text && n > 1 && point == kOutPaperPointPageSetup) tab = following = true;
  }
  const bool a4Tab = list.tabPaperKind == 9;
  const CommandEntry* tabCommand = tab ? FindCommand(*section, a4Tab ? "A4TAB" : "LetterTAB") : nullptr;
  const INT16 tabId = a4Tab ? kA4TabPaperId : kLetterTabPaperId;
  const CommandEntry* paperCommand = sheet.paperKey.empty() ? nullptr : FindCommand(*section, sheet.paperKey);
  if (!startsSheet) return nullptr;
  if (sheet.pass == 0) {
    if (!tab || tabId == *lastPaper || !tabCommand) return nullptr;
    *lastPaper = tabId;
    return tabCommand;
  }
  // A tab sheet gets no paper entry, except for kind 4 and for the page after a tab.
  if (tab && !kind4 && !following) return nullptr;
  if (!paperCommand || point != kOutPaperPointPageSetup || sheet.paperId == *lastPaper) return nullptr;
  *lastPaper = sheet.paperId;
  return paperCommand;
}
