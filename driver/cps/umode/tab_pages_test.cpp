// What the inserted tab and blank pages write at each point, for a list held
// in the device state: blank sheets before and after a page, captions on a
// page's own tab, and tab settings that cannot be real tab paper.
#include "tab_pages.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plat/gdi.h"
#include "plat/user.h"
#include "render_state.h"
#include "settings/user_key.h"

namespace {

struct Recorder final : IPrintOemDriverPS {
  std::string text;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = this;
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE DrvGetDriverSetting(PVOID, PCSTR, PVOID, DWORD, PDWORD, PDWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DrvWriteSPBuf(PDEVOBJ, PVOID b, DWORD n, DWORD* w) override {
    text.append(static_cast<const char*>(b), n);
    *w = n;
    return S_OK;
  }
};

void Put32(BYTE* at, INT32 v) { std::memcpy(at, &v, 4); }

std::vector<BYTE> Row(const char16_t* pages, int kind, const char16_t* caption) {
  std::vector<BYTE> row(kInterSheetRowBytes, 0);
  std::memcpy(row.data(), pages, std::char_traits<char16_t>::length(pages) * 2);
  Put32(row.data() + 66, kind);
  Put32(row.data() + 82, 1);
  std::memcpy(row.data() + 86, caption, std::char_traits<char16_t>::length(caption) * 2);
  Put32(row.data() + 476, 2);
  std::memcpy(row.data() + 488, u"DejaVu Sans", 22);
  Put32(row.data() + 556, 20);
  return row;
}

// A job of one page a sheet with a list held in its device state.
struct Job {
  std::vector<BYTE> settings = std::vector<BYTE>(kOemDevSize);
  std::vector<BYTE> list;
  OemPdev pdev{};
  DEVOBJ dev{};
  Job(const std::vector<std::vector<BYTE>>& rows, const INT32 (&tab)[9]) {
    auto* s = reinterpret_cast<OEMDEV*>(settings.data());
    oemdev::SetHeader(s, kOemDevFrame);
    s->nResoH = s->nResoV = 600;
    s->nDuplex = 1;
    s->CoverMFP.bUsePerPageSet = 1;
    list.assign(sizeof(InterSheetListBlock) + rows.size() * kInterSheetRowBytes, 0);
    auto* block = reinterpret_cast<InterSheetListBlock*>(list.data());
    block->nRows = DWORD(rows.size());
    block->pRows = list.data() + sizeof(InterSheetListBlock);
    std::memcpy(block->TabSetting, tab, sizeof tab);
    for (size_t i = 0; i < rows.size(); ++i)
      std::memcpy(block->pRows + i * kInterSheetRowBytes, rows[i].data(), kInterSheetRowBytes);
    pdev.pInterSheetList = list.data();
    pdev.nOrientation = 1;
    dev.dwSize = sizeof dev;
    dev.pOEMDM = s;
    dev.pdevOEM = &pdev;
  }
  // The page of that number has started.
  void StartPage(DWORD page) { pdev.nPageCounter = pdev.nDocPages = pdev.nNupGroups = page; }
  std::string At(InsertPoint point, HDC dc) {
    Recorder r;
    PsOut out(&dev, &r);
    InjectInsertedPages(out, &dev, dc, point);
    EXPECT_EQ(pdev.bInsertedPageDrawing, 0u);
    return r.text;
  }
};

constexpr INT32 kLetterTabs[9] = {1, 2159, 2794, 1959, 5, 10, 10, 2, 0};

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A blank sheet before page 2 is drawn at its begin page setup; one after
// page 2 is kept as a procedure at its showpage and run at the next page's
// begin page setup; a caption on page 3's own tab is drawn at its showpage.
TEST(TabPages, EachKindAtItsPoint) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  Job job({Row(u"2", 4, u"Before"), Row(u"2", 0, u"After"), Row(u"3", 1, u"Own")}, kLetterTabs);
  struct Step {
    DWORD page;
    InsertPoint point;
    size_t blankPages, procedures, calls, outlines;
  } steps[] = {
      {1, InsertPoint::kBeginPageSetup, 0, 0, 0, 0},
      {1, InsertPoint::kShowpage, 0, 0, 0, 0},
      {2, InsertPoint::kBeginPageSetup, 1, 0, 0, 1},
      {2, InsertPoint::kShowpage, 1, 1, 0, 1},
      {3, InsertPoint::kBeginPageSetup, 0, 0, 1, 0},
      {3, InsertPoint::kShowpage, 0, 0, 0, 1},
      {3, InsertPoint::kTrailer, 0, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE("page " + std::to_string(s.page) + " point " + std::to_string(int(s.point)));
    job.StartPage(s.page);
    const std::string text = job.At(s.point, dc);
    EXPECT_EQ(Count(text, "%%%% Start Blank Page\r\n"), s.blankPages) << text;
    EXPECT_EQ(Count(text, "; showpage\r\n"), s.blankPages) << text;
    EXPECT_EQ(Count(text, "/tabprocpost {\r\n"), s.procedures) << text;
    EXPECT_EQ(Count(text, "/tabprocpost where {pop tabprocpost /tabprocpost {} store} if\r\n"), s.calls) << text;
    // Each drawing whitens the strip once and writes its caption as paths.
    EXPECT_EQ(Count(text, "rectfill\n"), s.outlines) << text;
    EXPECT_EQ(Count(text, "N /-rc/rcurveto ld\n") > 0, s.outlines > 0) << text;
  }
  // The second blank sheet took the tab after the first one's.
  EXPECT_EQ(job.pdev.nLastTab, 3);
  ReleaseDC(nullptr, dc);
}

// Tab settings no tab paper has (a count of millions, a paper a kilometre
// long) leave the blank sheet without strip or caption instead of working
// lengths out of them.
TEST(TabPages, SettingsNoTabPaperHasDrawNoTab) {
  HDC dc = GetDC(nullptr);
  ASSERT_NE(dc, nullptr);
  const INT32 bad[][9] = {
      {1, 2159, 2794, 1959, 2000000000, 10, 10, 2000000, 0},
      {1, 2159, 2000000000, 1959, 5, 10, 10, 2, 0},
      {1, 2159, 2794, 2159, 5, 10, 10, 2, 0},
      {1, 2159, 2794, 1959, 0, 10, 10, 2, 0},
  };
  for (const auto& tab : bad) {
    std::vector<BYTE> row = Row(u"1", 4, u"Tab");
    Put32(row.data() + 472, 1999999999);
    Job job({row}, tab);
    job.StartPage(1);
    const std::string text = job.At(InsertPoint::kBeginPageSetup, dc);
    EXPECT_EQ(Count(text, "%%%% Start Blank Page\r\n"), 1u) << text;
    EXPECT_EQ(Count(text, "rectfill"), 0u) << text;
    EXPECT_EQ(Count(text, " M\n"), 0u) << text;
  }
  ReleaseDC(nullptr, dc);
}

}  // namespace
