#include "settings/watermark_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/sheet_context.h"

namespace {

using namespace sheet;

std::u16string Wide(const void* field, size_t units) {
  std::u16string s;
  for (size_t i = 0; i < units; ++i) {
    WCHAR c;
    std::memcpy(&c, static_cast<const BYTE*>(field) + 2 * i, 2);
    if (!c) break;
    s += c;
  }
  return s;
}
void SetWide(void* field, size_t bytes, const std::u16string& text) {
  std::memset(field, 0, bytes);
  std::memcpy(field, text.data(), std::min(text.size() * 2, bytes));
}
// The records are packed: their texts are reached through untyped pointers.
#define Text(field) Wide(static_cast<const void*>(field), sizeof(field) / 2)
#define SetText(field, text) SetWide(static_cast<void*>(field), sizeof(field), text)

WMInfo Watermark(const char* key, const char16_t* title, const char16_t* font = u"DejaVu Sans", WORD size = 48) {
  WMInfo w{};
  std::memcpy(w.szKey, key, std::min(std::strlen(key), sizeof(w.szKey)));
  SetText(w.szWmkTitle, title);
  SetText(w.szWmkStr, std::u16string(title) + u" text");
  SetText(w.szFontName, font);
  w.wSize = size;
  w.nAngle = 45;
  return w;
}

WMOrderRecord Order(const WMInfo& w, BOOL isPublic) {
  WMOrderRecord r{};
  SetListEntryName(&r, &w, isPublic);
  return r;
}

TEST(WatermarkLists, SameListEntryName) {
  const WMInfo keyed = Watermark("WM_Copy", u"Copy");
  const WMInfo own = Watermark("", u"Mine");
  struct Case {
    const char* what;
    WMOrderRecord order;
    const WMInfo* wm;
    BOOL same;
  } cases[] = {
      {"same key", Order(keyed, 1), &keyed, 1},
      {"same key, other title", Order(Watermark("WM_Copy", u"Other"), 1), &keyed, 1},
      {"other key", Order(Watermark("WM_Draft", u"Copy"), 1), &keyed, 0},
      {"keyless by title", Order(own, 0), &own, 1},
      {"keyless, other title", Order(Watermark("", u"Yours"), 0), &own, 0},
      {"keyless order, keyed watermark", Order(Watermark("", u"Copy"), 0), &keyed, 0},
      {"key compare is exact", Order(Watermark("wm_copy", u"Copy"), 1), &keyed, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSameListEntryName(&c.order, c.wm), c.same) << c.what;
  EXPECT_FALSE(IsSameListEntryName(nullptr, &keyed));
}

TEST(WatermarkLists, SetListEntryNameCutsToItsFields) {
  WMInfo full{};
  std::memset(full.szKey, 'K', sizeof(full.szKey));  // no terminator in the field
  SetText(full.szWmkTitle, std::u16string(40, u'T'));
  WMOrderRecord r;
  std::memset(&r, 0xee, sizeof(r));
  SetListEntryName(&r, &full, TRUE);
  EXPECT_EQ(std::string(r.szKey), std::string(31, 'K'));
  EXPECT_EQ(Text(r.szTitle), std::u16string(31, u'T'));
  EXPECT_EQ(r.bPublic, 1);
}

TEST(WatermarkLists, FontNameChecked) {
  struct Case {
    const char16_t* face;
    const char16_t* want;
  } cases[] = {{u"DejaVu Sans", u"DejaVu Sans"}, {u"No Such Face 123", u"Arial"}, {u"", u"Arial"}};
  for (const Case& c : cases) {
    WMInfo w = Watermark("k", u"t", c.face);
    ValidateStampFontName(&w);
    EXPECT_EQ(Text(w.szFontName), c.want);
  }
}

// A document sheet whose SheetUiState holds the given lists.
struct Sheet {
  std::vector<BYTE> block = std::vector<BYTE>(kDocBlockBytes);
  PROPSHEETPAGEW psp{};
  std::vector<WMInfo> pub, priv;
  std::vector<WMOrderRecord> order;
  Sheet() {
    block[0] = block[1] = 1;
    psp.dwSize = sizeof(psp);
    psp.lParam = reinterpret_cast<LPARAM>(block.data());
  }
  void* Publish() {
    BYTE* ui = block.data() + kDocUiState;
    auto put = [&](size_t countAt, size_t listAt, DWORD n, const void* p) {
      std::memcpy(ui + countAt, &n, 4);
      std::memcpy(ui + listAt, &p, sizeof(p));
    };
    put(kUiPublicWmkCount, kUiPublicWmkList, DWORD(pub.size()), pub.empty() ? nullptr : pub.data());
    put(kUiPrivateWmkCount, kUiPrivateWmkList, DWORD(priv.size()), priv.empty() ? nullptr : priv.data());
    put(kUiWmkOrderCount, kUiWmkOrderList, DWORD(order.size()), order.empty() ? nullptr : order.data());
    return &psp;
  }
};

TEST(WatermarkLists, SyncFindsTheListPosition) {
  Sheet sh;
  sh.pub = {Watermark("WM_Copy", u"Copy"), Watermark("WM_Draft", u"Draft")};
  sh.priv = {Watermark("", u"Mine", u"No Such Face 123"), Watermark("", u"Mine", u"No Such Face 123", 72)};
  sh.order = {Order(sh.pub[0], 1), Order(sh.pub[1], 1), Order(sh.priv[0], 0)};
  void* page = sh.Publish();

  struct Case {
    const char* what;
    BYTE on;
    WMInfo wm;
    WORD pos;
    WORD wantPos;
    WORD wantSize;
  } cases[] = {
      // Differs from the list's entry only in a switch that is not compared.
      {"first-page switch ignored", 1, [] { WMInfo w = Watermark("WM_Draft", u"Draft"); w.bFstPg = 1; return w; }(), 0, 1, 48},
      // Both fonts are replaced before the compare; the second private entry matches.
      {"after the font check", 1, Watermark("", u"Mine", u"Another Missing Face", 72), 0, 2, 72},
      // No equal entry: the stored position's watermark is taken.
      {"no equal entry", 1, Watermark("WM_Copy", u"Copy", u"DejaVu Sans", 10), 1, 1, 48},
      {"position beyond the order", 1, Watermark("X", u"X"), 9, 0, 48},
      {"watermark off", 0, Watermark("WM_Copy", u"Copy"), 2, 2, 48},
  };
  for (const Case& c : cases) {
    OEMDEV s{};
    s.bWmk = c.on;
    s.WmkInfo = c.wm;
    s.wWmkListPos = c.pos;
    SyncWatermarkListPos(page, &s);
    EXPECT_EQ(s.wWmkListPos, c.wantPos) << c.what;
    EXPECT_EQ(s.WmkInfo.wSize, c.wantSize) << c.what;
    if (c.on && c.wantPos == 1 && c.pos == 0) {
      EXPECT_EQ(s.WmkInfo.bFstPg, 1) << c.what;  // the settings' own copy
    }
    EXPECT_NE(Text(s.WmkInfo.szFontName), u"No Such Face 123") << c.what;
  }
}

TEST(WatermarkLists, SyncWithNothingToFind) {
  Sheet sh;
  void* empty = sh.Publish();
  OEMDEV s{};
  s.bWmk = 1;
  s.WmkInfo = Watermark("WM_Copy", u"Copy", u"No Such Face 123");
  s.wWmkListPos = 4;
  const OEMDEV before = s;
  SyncWatermarkListPos(empty, &s);
  EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0);  // empty lists change nothing

  // The order names a watermark that its list does not hold.
  sh.pub = {Watermark("WM_Copy", u"Copy")};
  sh.order = {Order(Watermark("WM_Gone", u"Gone"), 1), Order(sh.pub[0], 0)};  // and one naming an empty list
  void* page = sh.Publish();
  s.wWmkListPos = 1;
  const OEMDEV named = s;
  SyncWatermarkListPos(page, &s);
  EXPECT_EQ(std::memcmp(&s, &named, sizeof(s)), 0);
  SyncWatermarkListPos(nullptr, &s);
}

}  // namespace

namespace {

TEST(WatermarkLists, FullListsMatchTheirLastPlace) {
  Sheet sh;
  for (int i = 0; i < kWatermarkCapacity; ++i) {
    const std::u16string title = u"Stamp " + std::u16string(1, char16_t(u'A' + i));
    sh.priv.push_back(Watermark("", title.c_str()));
    sh.order.push_back(Order(sh.priv.back(), 0));
  }
  void* page = sh.Publish();
  OEMDEV s{};
  s.bWmk = 1;
  s.WmkInfo = sh.priv.back();
  SyncWatermarkListPos(page, &s);
  EXPECT_EQ(s.wWmkListPos, kWatermarkCapacity - 1);
  EXPECT_EQ(Text(s.WmkInfo.szWmkTitle), u"Stamp T");
}

}  // namespace
