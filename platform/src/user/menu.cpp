// Menus: menu bars and pop-ups with their items, menu templates from
// resources, tracked pop-ups answered by the script hook, and accelerator
// tables.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/resource.h"
#include "user/window.h"

namespace plat::user {
namespace {

// One entry of a menu. A pop-up is held by handle, not by pointer, so an entry can outlive the
// menu it names; code that follows sub has to look it up again and cope with a miss.
struct Item {
  UINT type = MFT_STRING;
  UINT state = 0;
  UINT id = 0;
  HMENU sub = nullptr;
  ULONG_PTR data = 0;
  std::u16string text;
};
struct Menu {
  bool popup = false;
  std::vector<Item> items;
};

// Handles count up and are never reused, so a destroyed menu's handle stays dead.
std::recursive_mutex g_mu;
// The map is created on first use and never freed, so it stays usable while other statics are torn
// down. Its nodes don't move: a Menu pointer survives the creation of other menus and dies only
// when its own entry is erased.
std::map<uintptr_t, Menu>& Menus() {
  static auto* m = new std::map<uintptr_t, Menu>;
  return *m;
}
uintptr_t g_next = 0x4D000010;

// Call with g_mu held, and drop the pointer before releasing it, since another thread may then
// destroy the menu. Null and dead handles both give nullptr.
Menu* Find(HMENU h) {
  auto it = Menus().find(reinterpret_cast<uintptr_t>(h));
  return it == Menus().end() ? nullptr : &it->second;
}

// Bars and pop-ups draw from the same counter in steps of 0x10, so the first handle is 0x4D000010
// and the next 0x4D000020, and no pop-up ever shares a value with a bar.
HMENU NewMenu(bool popup) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  uintptr_t h = g_next;
  g_next += 0x10;
  Menus()[h].popup = popup;
  return reinterpret_cast<HMENU>(h);
}

constexpr int kMaxDepth = 16;  // nesting of sub-menus followed by lookups and loaders

// Finds an item by position or, with MF_BYCOMMAND, by command id in the menu
// and its sub-menus (depth first, as the window system searches).
struct Where {
  Menu* menu = nullptr;
  size_t index = 0;
};
// Call with g_mu held. MF_BYCOMMAND is zero, so a lookup is by command whenever MF_BYPOSITION is
// absent. A position counts in H alone, while an id may be found in a nested pop-up, which is why
// callers must edit out->menu and not the menu they passed. OUT is untouched on failure.
bool Locate(HMENU h, UINT item, UINT flags, Where* out, int depth = 0) {
  Menu* m = Find(h);
  // The depth limit also ends the search when a menu has been made its own descendant.
  if (!m || depth > kMaxDepth) return false;
  if (flags & MF_BYPOSITION) {
    if (item >= m->items.size()) return false;
    *out = {m, item};
    return true;
  }
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    if (it.sub) {
      if (Locate(it.sub, item, flags, out, depth + 1)) return true;
      // An item with a pop-up is searched through but never matched by its own id, so pop-ups can
      // be addressed by position only.
      continue;
    }
    // Separators usually carry id 0; skipping them keeps a lookup of command 0 from landing on
    // one.
    if (!(it.type & MFT_SEPARATOR) && it.id == item) {
      *out = {m, i};
      return true;
    }
  }
  return false;
}

// Destroys a menu and the pop-ups below it; g_mu must be held. A pop-up that was already destroyed
// through its own handle is simply not found and is passed over.
void Destroy(HMENU h, int depth) {
  Menu* m = Find(h);
  if (!m || depth > kMaxDepth) return;
  // The handles are copied out first because erasing the entry frees the items. Erasing before the
  // recursion also means that a menu reachable from itself is already gone when it comes up again,
  // so the walk ends.
  std::vector<HMENU> subs;
  for (Item& it : m->items)
    if (it.sub) subs.push_back(it.sub);
  Menus().erase(reinterpret_cast<uintptr_t>(h));
  for (HMENU s : subs) Destroy(s, depth + 1);
}

// Builds an item from the flags of AppendMenu, InsertMenu and ModifyMenu.
bool ItemFromFlags(UINT flags, UINT_PTR id, LPCWSTR text, Item* it) {
  // One flags word carries both halves: the layout bits go to type, the condition bits to state.
  // Lookup bits and MF_POPUP are stored in neither. MF_GRAYED | MF_CHECKED (1 | 8), for instance,
  // leaves type 0 and state 9.
  it->type = flags & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
  it->state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
  if (flags & MF_POPUP) {
    HMENU sub = reinterpret_cast<HMENU>(id);
    // The pop-up must exist before the item that opens it. On failure IT is partly filled, so
    // callers have to discard it.
    if (!Find(sub)) return false;
    it->sub = sub;
    it->id = static_cast<UINT>(id);
  } else {
    it->id = static_cast<UINT>(id);
  }
  // Bitmap and owner-drawn items carry a handle or data, not a text.
  if (!(it->type & (MF_BITMAP | MF_OWNERDRAW | MF_SEPARATOR))) it->text = std::u16string(WView(text));
  // For an owner-drawn item the text argument is the application's own value; it is stored as a
  // number and never read as a string.
  if (it->type & MF_OWNERDRAW) it->data = reinterpret_cast<ULONG_PTR>(text);
  return true;
}

// Menu templates. The older layout: a 4-byte header, then items (u16 flags,
// u16 id unless MF_POPUP, text), each level ended by MF_END; the extended
// layout (version 1): header with an offset, items of u32 type, u32 state,
// u32 id, u16 flags (0x01 pop-up, 0x80 last), text, padding to 4 bytes, and a
// u32 help id before a pop-up's items.
class TemplateReader {
 public:
  // Borrows the bytes without copying them, so they must stay readable until Load returns.
  TemplateReader(const BYTE* p, size_t n) : p_(p), n_(n) {}

  // Builds the menu through the same public calls an application would use. It returns either a
  // complete menu, which the caller then owns, or nullptr.
  HMENU Load() {
    if (n_ < 4) return nullptr;
    WORD version = U16(0), offset = U16(2);
    HMENU menu = CreateMenu();
    bool ok;
    if (version == 0) {
      // The offset counts from the end of the 4-byte header. With offset 4, as in an extended
      // template with a help id in its header, the items start at byte 8.
      pos_ = 4 + offset;
      ok = Standard(menu, 0);
    } else if (version == 1) {
      pos_ = 4 + offset;
      ok = Extended(menu, 0);
    } else {
      ok = false;
    }
    if (!ok) {
      // This also destroys the pop-ups attached so far, so a failed load leaves no handles behind.
      DestroyMenu(menu);
      return nullptr;
    }
    return menu;
  }

 private:
  // The header's offset and the padding step can move pos_ beyond n_. Comparing the two first
  // keeps the unsigned subtraction from wrapping to a huge remainder.
  bool Have(size_t k) const { return pos_ <= n_ && n_ - pos_ >= k; }
  // Puts the value together byte by byte, low byte first, so the template needs no alignment.
  // There is no bounds check here: callers ask Have first.
  WORD U16(size_t at) const { return static_cast<WORD>(p_[at] | (p_[at + 1] << 8)); }
  DWORD U32(size_t at) const { return U16(at) | (static_cast<DWORD>(U16(at + 2)) << 16); }
  // Reads up to the terminating zero and leaves pos_ just behind it. False means the data ended
  // before a terminator was seen.
  bool Text(std::u16string* s) {
    s->clear();
    while (Have(2)) {
      WORD c = U16(pos_);
      pos_ += 2;
      if (!c) return true;
      s->push_back(static_cast<char16_t>(c));
    }
    return false;
  }

  // Reads one level into MENU. A pop-up's items follow directly after its text, so recursing at
  // that point leaves pos_ at the next item of this level.
  bool Standard(HMENU menu, int depth) {
    if (depth > kMaxDepth) return false;
    // A level without an end mark fails after 4096 items instead of running on through whatever
    // follows.
    for (size_t count = 0; count < 4096; ++count) {
      if (!Have(2)) return false;
      WORD flags = U16(pos_);
      pos_ += 2;
      WORD id = 0;
      if (!(flags & MF_POPUP)) {
        if (!Have(2)) return false;
        id = U16(pos_);
        pos_ += 2;
      }
      std::u16string text;
      if (!Text(&text)) return false;
      // MF_END has the same value as MF_HILITE (0x80). Left in, it would be stored as state and
      // the last item of each level would read as highlighted.
      UINT f = flags & ~static_cast<UINT>(MF_END);
      if (flags & MF_POPUP) {
        HMENU sub = CreatePopupMenu();
        if (!Standard(sub, depth + 1) || !AppendMenuW(menu, f, reinterpret_cast<UINT_PTR>(sub), text.c_str())) {
          // The pop-up isn't attached to anything yet, so it must be destroyed here; MENU itself
          // is left to Load.
          DestroyMenu(sub);
          return false;
        }
      } else {
        // An item with no text and no id is a separator.
        if (text.empty() && id == 0) f |= MF_SEPARATOR;
        AppendMenuW(menu, f, id, text.c_str());
      }
      if (flags & MF_END) return true;
    }
    return false;
  }

  // Works like Standard, but the fixed part comes first and a pop-up's help id stands between the
  // padded text and its items, so the order of the reads below matters.
  bool Extended(HMENU menu, int depth) {
    if (depth > kMaxDepth) return false;
    for (size_t count = 0; count < 4096; ++count) {
      // The fixed part is three 32-bit values and one 16-bit value, 14 bytes.
      if (!Have(14)) return false;
      DWORD type = U32(pos_), state = U32(pos_ + 4), id = U32(pos_ + 8);
      WORD flags = U16(pos_ + 12);
      pos_ += 14;
      std::u16string text;
      if (!Text(&text)) return false;
      // Alignment is measured from the start of the template, not of the item. A first item at
      // byte 8 with the text "Pop" ends at 8 + 14 + 8 = 30, so reading goes on at 32.
      pos_ = (pos_ + 3) & ~static_cast<size_t>(3);
      MENUITEMINFOW mii{};
      mii.cbSize = sizeof mii;
      mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
      mii.fType = type;
      mii.fState = state;
      mii.wID = id;
      mii.dwTypeData = text.data();
      HMENU sub = nullptr;
      if (flags & 0x01) {
        if (!Have(4)) return false;
        pos_ += 4;  // help id
        sub = CreatePopupMenu();
        if (!Extended(sub, depth + 1)) {
          DestroyMenu(sub);
          return false;
        }
        mii.fMask |= MIIM_SUBMENU;
        mii.hSubMenu = sub;
      }
      // Position -1 lies past every item and is clamped to the end, so items keep the template's
      // order. The text is copied into the item, so the local string may go away afterwards.
      if (!InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &mii)) {
        // A pop-up becomes the menu's to destroy only once the insert has succeeded.
        if (sub) DestroyMenu(sub);
        return false;
      }
      if (flags & 0x80) return true;
    }
    return false;
  }

  const BYTE* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Is ID a command the user can choose in MENU (enabled, not a pop-up or
// separator)?
bool Choosable(HMENU menu, UINT id) {
  Where w;
  if (!Locate(menu, id, MF_BYCOMMAND, &w)) return false;
  const Item& it = w.menu->items[w.index];
  return !it.sub && !(it.type & MFT_SEPARATOR) && !(it.state & (MF_GRAYED | MF_DISABLED));
}

// Accelerator tables.
std::mutex g_accMu;
// Guarded by g_accMu, which is separate from the menus' lock and not recursive: no window message
// may be sent while it is held.
std::map<uintptr_t, std::vector<ACCEL>>& Accels() {
  static auto* m = new std::map<uintptr_t, std::vector<ACCEL>>;
  return *m;
}
uintptr_t g_nextAcc = 0x41000010;

}  // namespace

// Each successful call builds a new menu, so windows of one class don't share items or check
// marks. A class without a menu name gives nullptr.
HMENU LoadClassMenu(const WndClass& c) {
  if (c.menu.empty()) return nullptr;
  return LoadMenuW(c.inst, c.menu.c_str());
}

}  // namespace plat::user

using namespace plat;
using namespace plat::user;

extern "C" {

HMENU WINAPI CreateMenu() { return NewMenu(false); }
HMENU WINAPI CreatePopupMenu() { return NewMenu(true); }

// Takes all nested pop-ups along. To keep one, detach it with RemoveMenu first.
BOOL WINAPI DestroyMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  if (!Find(menu)) {
    SetLastError(1401);  // ERROR_INVALID_MENU_HANDLE
    return FALSE;
  }
  Destroy(menu, 0);
  return TRUE;
}

BOOL WINAPI IsMenu(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  return Find(menu) ? TRUE : FALSE;
}

// The size is unknown, so only the end marks show where the template stops. One that isn't
// complete within 0x10000 bytes (64 KiB) is rejected.
HMENU WINAPI LoadMenuIndirectW(const void* tmpl) {
  if (!tmpl) return nullptr;
  // Without a size the template is read up to a bound.
  return TemplateReader(static_cast<const BYTE*>(tmpl), 0x10000).Load();
}

HMENU WINAPI LoadMenuW(HINSTANCE inst, LPCWSTR name) {
  HMODULE mod = reinterpret_cast<HMODULE>(inst);
  HRSRC res = FindResourceW(mod, name, RT_MENU);
  if (!res) return nullptr;
  HGLOBAL g = LoadResource(mod, res);
  const void* p = g ? LockResource(g) : nullptr;
  DWORD n = SizeofResource(mod, res);
  if (!p) return nullptr;
  HMENU m = TemplateReader(static_cast<const BYTE*>(p), n).Load();
  // Set only for a template that was found but couldn't be read; a missing resource returns
  // earlier without touching the error here.
  if (!m) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return m;
}

// Inserts before the item that POSITION names. The new item is complete before anything is
// changed, so a failure leaves the menu as it was.
BOOL WINAPI InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Menu* m = Find(menu);
  if (!m) {
    SetLastError(1401);
    return FALSE;
  }
  Item it;
  if (!ItemFromFlags(flags, id, text, &it)) {
    SetLastError(1401);
    return FALSE;
  }
  // -1 means the end even in a lookup by command. A position past the last item is clamped: 9 in a
  // menu of four items inserts at 4.
  if ((flags & MF_BYPOSITION) || position == static_cast<UINT>(-1)) {
    m = Find(menu);
    size_t at = position < m->items.size() ? position : m->items.size();
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(it));
    return TRUE;
  }
  Where w;
  if (!Locate(menu, position, MF_BYCOMMAND, &w)) {
    SetLastError(1456);  // ERROR_MENU_ITEM_NOT_FOUND
    return FALSE;
  }
  // The named item may sit in a nested pop-up, and the new one joins it there, not in MENU.
  w.menu->items.insert(w.menu->items.begin() + static_cast<ptrdiff_t>(w.index), std::move(it));
  return TRUE;
}

BOOL WINAPI AppendMenuW(HMENU menu, UINT flags, UINT_PTR id, LPCWSTR text) {
  return InsertMenuW(menu, static_cast<UINT>(-1), (flags & ~static_cast<UINT>(MF_BYPOSITION)) | MF_BYPOSITION, id,
                     text);
}

// FLAGS serves twice, first to find the item and then to describe its replacement. The item is
// replaced as a whole: a check mark, text or data not given again is lost.
BOOL WINAPI ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR id, LPCWSTR text) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, position, flags, &w)) {
    SetLastError(1456);
    return FALSE;
  }
  Item it;
  if (!ItemFromFlags(flags, id, text, &it)) return FALSE;
  // Fetched before the assignment overwrites it. Passing the same pop-up again keeps that pop-up
  // alive.
  HMENU old = w.menu->items[w.index].sub;
  w.menu->items[w.index] = std::move(it);
  // A replaced pop-up is destroyed with the item that opened it.
  if (old && old != reinterpret_cast<HMENU>(id)) Destroy(old, 0);
  return TRUE;
}

// Shared by DeleteMenu and RemoveMenu, which differ only in what happens to an attached pop-up.
// After RemoveMenu the pop-up lives on, and the caller has to attach or destroy it.
static BOOL RemoveItem(HMENU menu, UINT position, UINT flags, bool destroySub) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, position, flags, &w)) {
    SetLastError(1456);
    return FALSE;
  }
  HMENU sub = w.menu->items[w.index].sub;
  w.menu->items.erase(w.menu->items.begin() + static_cast<ptrdiff_t>(w.index));
  if (destroySub && sub) Destroy(sub, 0);
  return TRUE;
}
BOOL WINAPI DeleteMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, true); }
BOOL WINAPI RemoveMenu(HMENU menu, UINT position, UINT flags) { return RemoveItem(menu, position, flags, false); }

// Looks in this menu only. Null may mean a bad handle, a position out of range or an item without
// a pop-up.
HMENU WINAPI GetSubMenu(HMENU menu, int pos) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Menu* m = Find(menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return nullptr;
  return m->items[static_cast<size_t>(pos)].sub;
}

// An empty menu gives 0 and a dead handle -1.
int WINAPI GetMenuItemCount(HMENU menu) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Menu* m = Find(menu);
  if (!m) {
    SetLastError(1401);
    return -1;
  }
  return static_cast<int>(m->items.size());
}

UINT WINAPI GetMenuItemID(HMENU menu, int pos) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Menu* m = Find(menu);
  if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size()) return static_cast<UINT>(-1);
  const Item& it = m->items[static_cast<size_t>(pos)];
  return it.sub ? static_cast<UINT>(-1) : it.id;
}

// For a pop-up, the item count is placed above the low byte: four items give MF_POPUP | 4 << 8 =
// 0x410. The count is capped at 255 to fit in eight bits and is 0 when the pop-up no longer
// exists.
UINT WINAPI GetMenuState(HMENU menu, UINT id, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, id, flags, &w)) return static_cast<UINT>(-1);
  const Item& it = w.menu->items[w.index];
  UINT r = it.type | it.state;
  if (it.sub) {
    Menu* s = Find(it.sub);
    r |= MF_POPUP | (static_cast<UINT>(s ? std::min<size_t>(s->items.size(), 255) : 0) << 8);
  }
  return r;
}

int WINAPI GetMenuStringW(HMENU menu, UINT id, LPWSTR buf, int cch, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  // Done before the lookup, so a missing item leaves an empty string rather than old buffer
  // contents.
  if (buf && cch > 0) buf[0] = 0;
  Where w;
  if (!Locate(menu, id, flags, &w)) return 0;
  const std::u16string& t = w.menu->items[w.index].text;
  // Without a buffer this is a size query; the length leaves out the terminator, so the caller
  // needs one more character.
  if (!buf || cch <= 0) return static_cast<int>(t.size());
  // One place is kept for the terminator: with cch 4, "Ansicht" becomes "Ans" and 3 is returned.
  size_t n = std::min(t.size(), static_cast<size_t>(cch - 1));
  std::memcpy(buf, t.data(), n * sizeof(WCHAR));
  buf[n] = 0;
  return static_cast<int>(n);
}

// CHECK carries both the lookup mode and the new mark, so only its MF_CHECKED bit may reach the
// state. The answer is the old mark, or -1 when there is no such item.
DWORD WINAPI CheckMenuItem(HMENU menu, UINT id, UINT check) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, id, check, &w)) return static_cast<DWORD>(-1);
  Item& it = w.menu->items[w.index];
  DWORD old = it.state & MF_CHECKED;
  it.state = (it.state & ~static_cast<UINT>(MF_CHECKED)) | (check & MF_CHECKED);
  return old;
}

// MF_ENABLED is zero, so enabling means clearing both bits. The result is the old pair of bits,
// not a success flag: 0 says the item was enabled, -1 that it is missing.
BOOL WINAPI EnableMenuItem(HMENU menu, UINT id, UINT enable) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, id, enable, &w)) return -1;
  Item& it = w.menu->items[w.index];
  UINT old = it.state & (MF_GRAYED | MF_DISABLED);
  it.state = (it.state & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return static_cast<BOOL>(old);
}

// CHECK is looked up first, and the group is then confined to the menu that holds it. With ids 10
// to 12 and CHECK 11, item 11 gets the mark and 10 and 12 lose theirs; pop-ups in the range are
// left alone.
BOOL WINAPI CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, check, flags, &w)) return FALSE;
  Menu* m = w.menu;
  bool found = false;
  for (size_t i = 0; i < m->items.size(); ++i) {
    Item& it = m->items[i];
    UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : it.id;
    if (it.sub || key < first || key > last) continue;
    if (key == check) {
      it.state |= MF_CHECKED;
      it.type |= MFT_RADIOCHECK;
      found = true;
    } else {
      it.state &= ~static_cast<UINT>(MF_CHECKED);
    }
  }
  return found ? TRUE : FALSE;
}

BOOL WINAPI GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW mii) {
  // Structures that end before hbmpItem are accepted, so callers built with the shorter layout
  // work; that member is never written here.
  if (!mii || mii->cbSize < offsetof(MENUITEMINFOW, hbmpItem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &w)) {
    SetLastError(1456);
    return FALSE;
  }
  const Item& it = w.menu->items[w.index];
  if (mii->fMask & (MIIM_FTYPE | MIIM_TYPE)) mii->fType = it.type;
  if (mii->fMask & MIIM_STATE) mii->fState = it.state;
  if (mii->fMask & MIIM_ID) mii->wID = it.id;
  if (mii->fMask & MIIM_SUBMENU) mii->hSubMenu = it.sub;
  if (mii->fMask & MIIM_DATA) mii->dwItemData = it.data;
  // MIIM_STRING asks for the text of whatever item it is. The older MIIM_TYPE asks for it only
  // when the type says the item shows text.
  bool wantsText = (mii->fMask & MIIM_STRING) || ((mii->fMask & MIIM_TYPE) && !(it.type & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW)));
  if (wantsText) {
    // A null buffer or zero cch asks for the length, without the terminator. Otherwise cch is both
    // input and output: with 4, "Ansicht" is cut to "Ans" and cch comes back as 3.
    if (!mii->dwTypeData || mii->cch == 0) {
      mii->cch = static_cast<UINT>(it.text.size());
    } else {
      size_t n = std::min(it.text.size(), static_cast<size_t>(mii->cch - 1));
      std::memcpy(mii->dwTypeData, it.text.data(), n * sizeof(WCHAR));
      mii->dwTypeData[n] = 0;
      mii->cch = static_cast<UINT>(n);
    }
  }
  return TRUE;
}

// Copies the members that fMask selects into IT. Pop-ups are left to the callers, which check the
// handle before they change anything.
static void ApplyInfo(Item& it, const MENUITEMINFOW* given) {
  // NT 4 and Windows 95 know only the first five members: the string, type
  // and bitmap members Windows 98/2000 added are ignored there.
  MENUITEMINFOW copy{};
  // Only as many bytes as the caller declares are read; members beyond a short structure stay
  // zero. Mask bits are then cleared in the copy, never in the caller's structure.
  std::memcpy(&copy, given, std::min<size_t>(given->cbSize, sizeof copy));
  const bool win98 = plat::settings::OsPlatform() == VER_PLATFORM_WIN32_WINDOWS && plat::settings::OsMinor() >= 10;
  if (plat::settings::OsMajor() < 5 && !win98) copy.fMask &= ~(MIIM_STRING | MIIM_FTYPE | MIIM_BITMAP);
  const MENUITEMINFOW* mii = &copy;
  if (mii->fMask & MIIM_TYPE) {
    it.type = mii->fType;
    // For these types dwTypeData is no string, so it isn't read and the item keeps its earlier
    // text.
    if (!(mii->fType & (MFT_BITMAP | MFT_SEPARATOR | MFT_OWNERDRAW))) it.text = std::u16string(WView(mii->dwTypeData));
  }
  // Bitmap and owner-draw bits survive this form; other type bits are replaced by those given.
  if (mii->fMask & MIIM_FTYPE) it.type = (it.type & (MFT_BITMAP | MFT_OWNERDRAW)) | mii->fType;
  if (mii->fMask & MIIM_STRING) it.text = std::u16string(WView(mii->dwTypeData));
  if (mii->fMask & MIIM_STATE) it.state = mii->fState;
  if (mii->fMask & MIIM_ID) it.id = mii->wID;
  if (mii->fMask & MIIM_DATA) it.data = mii->dwItemData;
}

BOOL WINAPI SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii) {
  if (!mii || mii->cbSize < offsetof(MENUITEMINFOW, hbmpItem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Where w;
  if (!Locate(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &w)) {
    SetLastError(1456);
    return FALSE;
  }
  // Checked before the item is touched, so a bad handle changes nothing. A null handle detaches
  // the pop-up. Unlike ModifyMenuW, this call doesn't destroy the pop-up it replaces.
  if ((mii->fMask & MIIM_SUBMENU) && mii->hSubMenu && !Find(mii->hSubMenu)) {
    SetLastError(1401);
    return FALSE;
  }
  Item& it = w.menu->items[w.index];
  ApplyInfo(it, mii);
  if (mii->fMask & MIIM_SUBMENU) it.sub = mii->hSubMenu;
  return TRUE;
}

BOOL WINAPI InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW mii) {
  if (!mii || mii->cbSize < offsetof(MENUITEMINFOW, hbmpItem)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::recursive_mutex> lock(g_mu);
  Menu* m = Find(menu);
  if (!m || ((mii->fMask & MIIM_SUBMENU) && mii->hSubMenu && !Find(mii->hSubMenu))) {
    SetLastError(1401);
    return FALSE;
  }
  // Members outside the mask keep the defaults of a new item: a string type, state 0, id 0 and no
  // pop-up.
  Item it;
  ApplyInfo(it, mii);
  if (mii->fMask & MIIM_SUBMENU) it.sub = mii->hSubMenu;
  if (byPosition || item == static_cast<UINT>(-1)) {
    size_t at = item < m->items.size() ? item : m->items.size();
    m->items.insert(m->items.begin() + static_cast<ptrdiff_t>(at), std::move(it));
    return TRUE;
  }
  Where w;
  if (!Locate(menu, item, MF_BYCOMMAND, &w)) {
    SetLastError(1456);
    return FALSE;
  }
  w.menu->items.insert(w.menu->items.begin() + static_cast<ptrdiff_t>(w.index), std::move(it));
  return TRUE;
}

// Child windows have no menu bar, so they give null whatever their menu member holds; SetMenu
// refuses them too.
HMENU WINAPI GetMenu(HWND hwnd) {
  WindowPtr w = Lookup(hwnd);
  return (w && !(w->style & WS_CHILD)) ? w->menu : nullptr;
}

BOOL WINAPI SetMenu(HWND hwnd, HMENU menu) {
  WindowPtr w = Lookup(hwnd);
  if (!w || (w->style & WS_CHILD)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (menu && !IsMenu(menu)) {
    SetLastError(1401);
    return FALSE;
  }
  // The old menu is not destroyed: it belongs to the caller again.
  w->menu = menu;
  return TRUE;
}

// Only the window handle is checked; nothing is drawn.
BOOL WINAPI DrawMenuBar(HWND hwnd) { return IsWindow(hwnd); }

// Runs in a fixed order: the owner prepares the menu, the hook chooses, the choice is checked, and
// the command is delivered. g_mu is not held across messages or the hook, because both run foreign
// code that may use menus from another thread.
BOOL WINAPI TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND hwnd, LPTPMPARAMS) {
  if (!IsMenu(menu)) {
    SetLastError(1401);
    return FALSE;
  }
  if (!IsWindow(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!(flags & TPM_NONOTIFY)) {
    SendMessageW(hwnd, WM_ENTERMENULOOP, TRUE, 0);
    SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, FALSE));
  }
  plat::ui::Modal m;
  m.kind = plat::ui::ModalKind::PopupMenu;
  m.hwnd = hwnd;
  m.owner = hwnd;
  m.data = menu;
  // 0 stands for a dismissed menu and remains the answer if no hook sets another.
  m.result = 0;
  m.type = flags;
  m.pt = POINT{x, y};
  CallModalHook(m);
  UINT chosen = static_cast<UINT>(m.result);
  {
    // Looked up afresh because the owner or the hook may have changed or destroyed the menu in the
    // meantime.
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    // Only an enabled command of this menu can be chosen.
    if (chosen && (!Find(menu) || !Choosable(menu, chosen))) chosen = 0;
  }
  if (!(flags & TPM_NONOTIFY) && IsWindow(hwnd)) SendMessageW(hwnd, WM_EXITMENULOOP, TRUE, 0);
  // The caller gets the id itself, 0 for none, and no WM_COMMAND is posted.
  if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
  // Posted, so the owner handles it after this call has returned. With TPM_NONOTIFY the choice
  // isn't reported this way.
  if (chosen && !(flags & TPM_NONOTIFY) && IsWindow(hwnd)) PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
  return TRUE;
}

BOOL WINAPI TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND hwnd, const RECT*) {
  return TrackPopupMenuEx(menu, flags, x, y, hwnd, nullptr);
}

// The entries are copied, so the caller's array may be freed at once.
HACCEL WINAPI CreateAcceleratorTableW(LPACCEL accel, int count) {
  if (!accel || count <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_accMu);
  uintptr_t h = g_nextAcc;
  g_nextAcc += 0x10;
  Accels()[h].assign(accel, accel + count);
  return reinterpret_cast<HACCEL>(h);
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL accel) {
  std::lock_guard<std::mutex> lock(g_accMu);
  return Accels().erase(reinterpret_cast<uintptr_t>(accel)) ? TRUE : FALSE;
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE inst, LPCWSTR name) {
  HMODULE mod = reinterpret_cast<HMODULE>(inst);
  HRSRC res = FindResourceW(mod, name, RT_ACCELERATOR);
  if (!res) return nullptr;
  HGLOBAL g = LoadResource(mod, res);
  auto* p = static_cast<const BYTE*>(g ? LockResource(g) : nullptr);
  DWORD n = SizeofResource(mod, res);
  if (!p) return nullptr;
  // Entries of 8 bytes: u16 flags (0x80 on the last), u16 key, u16 command, u16 padding.
  std::vector<ACCEL> table;
  // Entries are read field by field because an ACCEL in memory is 6 bytes and a stored entry 8. An
  // incomplete tail is ignored: 20 bytes hold at most two entries.
  for (DWORD off = 0; off + 8 <= n; off += 8) {
    WORD flags = static_cast<WORD>(p[off] | (p[off + 1] << 8));
    ACCEL a{};
    a.fVirt = static_cast<BYTE>(flags & 0x7F);
    a.key = static_cast<WORD>(p[off + 2] | (p[off + 3] << 8));
    a.cmd = static_cast<WORD>(p[off + 4] | (p[off + 5] << 8));
    table.push_back(a);
    if (flags & 0x80) break;
  }
  if (table.empty()) return nullptr;
  return CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

// A result of 1 means that the message has been used up, and the message loop should not translate
// or dispatch it as well.
int WINAPI TranslateAcceleratorW(HWND hwnd, HACCEL accel, LPMSG msg) {
  if (!msg || !IsWindow(hwnd)) return 0;
  bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
  bool chr = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
  if (!key && !chr) return 0;
  BYTE mods = 0;
  if (GetKeyState(VK_SHIFT) < 0) mods |= FSHIFT;
  if (GetKeyState(VK_CONTROL) < 0) mods |= FCONTROL;
  // The system variants of the messages count as Alt even if the key state doesn't show it.
  if (GetKeyState(VK_MENU) < 0 || msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSCHAR) mods |= FALT;
  WORD cmd = 0;
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(g_accMu);
    auto it = Accels().find(reinterpret_cast<uintptr_t>(accel));
    if (it == Accels().end()) return 0;
    // The first matching entry wins, so the order of the table matters.
    for (const ACCEL& a : it->second) {
      if (a.fVirt & FVIRTKEY) {
        if (!key || a.key != static_cast<WORD>(msg->wParam)) continue;
        // The modifiers must agree exactly: an entry for Ctrl+P ignores Ctrl+Shift+P.
        if ((a.fVirt & (FSHIFT | FCONTROL | FALT)) != mods) continue;
      } else {
        // Character entries match the character; Alt must agree.
        if (!chr || a.key != static_cast<WORD>(msg->wParam)) continue;
        // Shift and Ctrl aren't compared, since the character already reflects them; '+' needs
        // Shift on some keyboards and not on others.
        if (((a.fVirt & FALT) != 0) != ((mods & FALT) != 0)) continue;
      }
      cmd = a.cmd;
      found = true;
      break;
    }
  }
  if (!found) return 0;
  // Sent after the lock is released, because the handler may create or destroy tables. The high
  // word 1 tells an accelerator from a menu choice, which has 0: command 40004 arrives as 0x19C44.
  SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(cmd, 1), 0);
  return 1;
}

}  // extern "C"

namespace plat::ui {

// Plays a user's choice from the menu bar. True means that the command has been posted, not that
// it has been handled.
bool ChooseMenuItem(HWND hwnd, UINT id) {
  HMENU bar = GetMenu(hwnd);
  if (!bar) return false;
  int pos = -1;
  HMENU popup = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    Menu* m = Find(bar);
    if (!m) return false;
    // Finds the top-level pop-up that contains the item, at whatever depth. A command directly on
    // the bar has none, so only WM_INITMENU is sent for it.
    for (size_t i = 0; i < m->items.size() && !popup; ++i) {
      HMENU sub = m->items[i].sub;
      Where w;
      if (sub && Locate(sub, id, MF_BYCOMMAND, &w)) {
        pos = static_cast<int>(i);
        popup = sub;
      }
    }
  }
  SendMessageW(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
  if (popup) SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(popup), MAKELPARAM(pos, FALSE));
  bool ok;
  {
    std::lock_guard<std::recursive_mutex> lock(g_mu);
    // Judged only after the handlers have run, since they are where a window enables or grays its
    // items, and they may also destroy the menu.
    ok = Find(bar) && Choosable(bar, id);
  }
  if (!ok || !IsWindow(hwnd)) return false;
  PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
  return true;
}

}  // namespace plat::ui
