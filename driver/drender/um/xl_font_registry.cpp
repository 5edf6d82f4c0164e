// The registry of the fonts downloaded into the printer and their removal.
#include <cstdlib>
#include <cstring>
#include <new>

#include "drv_internal.h"
#include "xl_encoder.h"
#include "xl_font.h"

namespace {

// Keeps the host's record of which fonts and characters the printer already holds, so that a
// caller can avoid sending them twice. Entries form a ring of named slots, each owning the
// variants of one font; once the ring is full, the oldest slot is removed from the printer and
// reused. Finding or registering a font sets the current entry and variant, and character marks go
// to that pair, so a font has to be selected before its characters are tested.
bool SameName(const DownloadedFontEntry& e, const char* name) { return std::strncmp(e.name, name, 63) == 0; }

// The entry and variant of a font the printer has, or (-1, -1).
std::pair<INT, INT> Lookup(const FontRegistry& r, const char* name, DWORD identity, DWORD style, DWORD glyphIndex,
                           bool bitmap) {
  // The count is the real limit: after a removal of all fonts the slots stay in the vector with
  // their old names, and only the zero count hides them.
  for (WORD i = 0; i < r.count && i < r.entries.size(); ++i) {
    const DownloadedFontEntry& e = r.entries[i];
    // A name can occupy several entries, so a mismatch inside one entry does not end the search.
    if (!SameName(e, name)) continue;
    for (size_t v = 0; v < e.variants.size(); ++v) {
      const DownloadedFontVariant& x = *e.variants[v];
      if (bitmap ? x.identity == identity : (x.identity == 0 && x.style == style && x.glyphIndex == glyphIndex))
        return {INT(i), INT(v)};
      // Outline fonts are found by the first variant of identity 0 only.
      if (!bitmap && x.identity == 0) break;
    }
  }
  return {-1, -1};
}

}  // namespace

FontRegistry* DeviceFontRegistry(RenderPdev* pdev) {
  // The memory limit below is therefore set once, when the registry is created.
  if (pdev->fontRegistry) return pdev->fontRegistry;
  auto* r = new (std::nothrow) FontRegistry;
  if (!r) return nullptr;
  r->entries.reserve(20);
  pdev->fontRegistry = r;
  // The installed machine's font memory that downloads may use, in bytes.
  pdev->fontMemoryLimit = pdev->pSettings ? FontMemoryByMachine(pdev->pSettings->devSettings.DevOption) : 0;
  return r;
}

// Frees only the host's record and sends nothing to the printer; the cleared pointer lets a later
// call build a new registry.
void FreeFontRegistry(RenderPdev* pdev) {
  delete pdev->fontRegistry;
  pdev->fontRegistry = nullptr;
}

// A pure query: it neither creates the registry nor moves the current font.
bool IsFontDownloaded(RenderPdev* pdev, const char* name, DWORD identity, DWORD style, DWORD glyphIndex, bool bitmap) {
  const FontRegistry* r = pdev->fontRegistry;
  return r && Lookup(*r, name, identity, style, glyphIndex, bitmap).first >= 0;
}

// A negative entry takes the next ring slot; otherwise the variant joins that existing entry and
// the name is ignored.
bool RegisterDownloadedFont(RenderPdev* pdev, const char* name, DWORD identity, DWORD style, DWORD glyphIndex,
                            INT entry, bool bitmap) {
  FontRegistry* r = DeviceFontRegistry(pdev);
  if (!r) return false;
  // Cleared first, so that after a failure below no characters are marked against the previous
  // font.
  r->currentEntry = r->currentVariant = -1;
  auto variant = std::unique_ptr<DownloadedFontVariant>(new (std::nothrow) DownloadedFontVariant);
  if (!variant) return false;
  // Outline variants are stored with identity 0, which is what Lookup matches them by.
  variant->identity = bitmap ? identity : 0;
  variant->style = bitmap ? 0 : style;
  variant->glyphIndex = bitmap ? 0 : glyphIndex;
  if (entry >= 0) {
    if (entry >= r->count || size_t(entry) >= r->entries.size()) return false;
    DownloadedFontEntry& e = r->entries[size_t(entry)];
    e.variants.push_back(std::move(variant));
    r->currentEntry = static_cast<SHORT>(entry);
    r->currentVariant = static_cast<SHORT>(e.variants.size() - 1);
    return true;
  }
  const WORD slot = r->nextSlot;
  if (slot < r->entries.size()) {
    // The slot's earlier font leaves the printer first.
    DownloadedFontEntry& old = r->entries[slot];
    // The printer gets one removal per variant, all under the shared name, so this must run before
    // the name is overwritten.
    for (size_t v = 0; v < old.variants.size(); ++v) XL_RemoveFont(pdev, old.name);
    old.variants.clear();
  } else {
    // The next slot is at most one past the end, so appending one entry makes the index valid.
    r->entries.emplace_back();
  }
  DownloadedFontEntry& e = r->entries[slot];
  std::memset(e.name, 0, sizeof e.name);
  std::strncpy(e.name, name, sizeof e.name - 1);
  e.variants.push_back(std::move(variant));
  r->count = static_cast<WORD>(std::min<int>(r->count + 1, kMaxDownloadedFonts));
  r->currentEntry = static_cast<SHORT>(slot);
  r->currentVariant = 0;
  // The last slot, kMaxDownloadedFonts - 1, is followed by slot 0, while the count stays at its
  // maximum.
  r->nextSlot = static_cast<WORD>(slot + 1 >= kMaxDownloadedFonts ? 0 : slot + 1);
  return true;
}

// True means the font was already registered. False covers both a new registration and a failed
// one, so it is not an error by itself.
bool FindOrRegisterDownloadedFont(RenderPdev* pdev, const char* name, DWORD identity, DWORD style, DWORD glyphIndex,
                                  bool bitmap) {
  FontRegistry* r = DeviceFontRegistry(pdev);
  if (!r) return false;
  const auto [entry, variant] = Lookup(*r, name, identity, style, glyphIndex, bitmap);
  if (entry >= 0) {
    r->currentEntry = static_cast<SHORT>(entry);
    r->currentVariant = static_cast<SHORT>(variant);
    return true;
  }
  RegisterDownloadedFont(pdev, name, identity, style, glyphIndex, -1, bitmap);
  return false;
}

// True when the character was already marked for the current font; with countOnly the mark is left
// unset, so asking again gives the same answer.
bool TestAndMarkCharDownloaded(RenderPdev* pdev, WORD code, bool countOnly) {
  FontRegistry* r = pdev->fontRegistry;
  if (!r || r->currentEntry < 0 || r->currentVariant < 0 || size_t(r->currentEntry) >= r->entries.size()) return false;
  DownloadedFontEntry& e = r->entries[size_t(r->currentEntry)];
  if (size_t(r->currentVariant) >= e.variants.size()) return false;
  DWORD& word = e.variants[size_t(r->currentVariant)]->codes[code / 32];
  // Codes run from the highest bit down: code 65 is word 2, bit mask 0x40000000.
  const DWORD bit = 0x80000000u >> (code % 32);
  if (word & bit) return true;
  if (!countOnly) word |= bit;
  return false;
}

// Every downloaded font leaves the printer: one RemoveFont per variant; the
// current font and the cached character scale and angle are forgotten so
// that the next run sends them again.
void XL_RemoveDownloadedFonts(RenderPdev* pdev) {
  if (FontRegistry* r = pdev->fontRegistry) {
    for (WORD i = 0; i < r->count && i < r->entries.size(); ++i) {
      DownloadedFontEntry& e = r->entries[i];
      for (size_t v = 0; v < e.variants.size(); ++v) XL_RemoveFont(pdev, e.name);
      e.variants.clear();
    }
    r->count = 0;
    r->nextSlot = 0;
    r->currentEntry = r->currentVariant = -1;
  }
  XLStateCache& c = pdev->xl;
  c.fontSelection = 0;
  for (CHAR& ch : c.fontName) ch = 0;
  c.charScaleX = c.charScaleY = -1.0f;
  c.charAngle = -1;
}
