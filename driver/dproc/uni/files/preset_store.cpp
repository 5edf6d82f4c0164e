// The preset store.
#include "files/preset_store.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "files/settings_exports.h"
#include "model/disp_strings.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "settings/user_key.h"

namespace {

// Loads, saves and orders lists of preset records, kept either in a printer's data or in a
// per-user registry key. Loading joins numbered chunks into one byte run and cuts it into records,
// which go onto a doubly linked list tagged with the kind of store they came from. Saving gathers
// one kind back into a byte run, adds the bytes that loading could not parse, and splits the
// result into chunks again. The display order is stored separately in the user key as kind and
// name pairs, so it is applied after the records are loaded. Records can also be built from
// settings documents or from the printer's default settings.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// Views a fixed-size text field up to its first zero or, if it has none, up to units. The view
// points into the caller's buffer, so it must not outlive it.
std::u16string_view Field(const WCHAR* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return {field, n};
}

// "Software\<maker>\<driver>\<printer without leading backslashes>".
bool OpenPresetUserKey(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, HKEY* key) {
  if (!maker || !printerName || !driverName) return false;
  // Backslashes inside the name stay and become key levels: \\srv\p1 with maker M and driver D
  // opens Software\M\D\srv\p1.
  std::u16string_view printer(printerName);
  while (!printer.empty() && printer.front() == u'\\') printer.remove_prefix(1);
  const std::u16string path =
      std::u16string(u"Software\\") + maker + u"\\" + driverName + u"\\" + std::u16string(printer);
  return OpenUserRegistryKey(nullptr, nullptr, path.c_str(), key) == ERROR_SUCCESS;
}

// Four digits is a minimum width: 7 gives EasySetData0007, while 10000 gives five digits. The text
// is plain ASCII, so widening it byte by byte is exact.
std::u16string ChunkName(DWORD n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "EasySetData%04u", unsigned(n));
  return std::u16string(buf, buf + std::strlen(buf));
}

std::u16string OrderName(DWORD n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "EasySetOrder%02u", unsigned(n));
  return std::u16string(buf, buf + std::strlen(buf));
}

// The chunk source of one store: printer data or a registry key.
struct StoreIo {
  // A non-null printer selects printer data; otherwise key is used. Both handles are borrowed, and
  // whoever filled them in closes them.
  HANDLE printer = nullptr;
  HKEY key = nullptr;

  bool ReadDword(LPCWSTR name, DWORD* out) const {
    DWORD v = 0, size = 4, type = 0, got = 0;
    const DWORD rc = printer ? GetPrinterDataW(printer, name, &type, reinterpret_cast<BYTE*>(&v), 4, &got)
                             : DWORD(RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size));
    // The two calls report the value's length in different variables. A value that is not exactly
    // four bytes counts as unreadable, and out is left alone.
    if (rc != ERROR_SUCCESS || (printer ? got : size) != 4) return false;
    *out = v;
    return true;
  }
  // Fails when the value is larger than room. With a registry key, got is set on success alone, so
  // callers test the result before using it.
  bool Read(LPCWSTR name, BYTE* data, DWORD room, DWORD* got) const {
    DWORD type = 0, size = room;
    if (printer) return GetPrinterDataW(printer, name, &type, data, room, got) == ERROR_SUCCESS;
    if (RegQueryValueExW(key, name, nullptr, &type, data, &size) != ERROR_SUCCESS) return false;
    *got = size;
    return true;
  }
  bool Write(LPCWSTR name, DWORD type, const BYTE* data, DWORD length) const {
    return printer ? SetPrinterDataW(printer, name, type, const_cast<BYTE*>(data), length) == ERROR_SUCCESS
                   : RegSetValueExW(key, name, 0, type, data, length) == ERROR_SUCCESS;
  }
  bool Delete(LPCWSTR name) const {
    return printer ? DeletePrinterDataW(printer, name) == ERROR_SUCCESS : RegDeleteValueW(key, name) == ERROR_SUCCESS;
  }
};

// Reads the chunks from 1 upward until one does not read, then walks the
// records; a record that runs past the bytes read or that the list refuses
// ends the walk, so a damaged chunk costs only the records from it on.
void LoadChunkedStore(const StoreIo& io, PresetList* list, DWORD kind) {
  DWORD count = 0;
  if (!io.ReadDword(u"EasySetDataCnt", &count) || count == 0) return;
  // A damaged count must not ask for an absurd allocation: read the chunks
  // one at a time and grow the buffer only with what was really read.
  std::vector<BYTE> bytes;
  std::vector<BYTE> chunk(kPresetChunkBytes);
  for (DWORD n = 1; n <= count; ++n) {
    DWORD got = 0;
    // The second test keeps the insert below inside the chunk buffer, whatever length the store
    // reports.
    if (!io.Read(ChunkName(n).c_str(), chunk.data(), kPresetChunkBytes, &got) || got > kPresetChunkBytes) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  size_t at = 0;
  // at never passes bytes.size(), so the unsigned subtraction cannot wrap.
  while (bytes.size() - at >= sizeof(PresetHeader)) {
    PresetHeader h;
    // Bodies vary in length, so a header can start at an unaligned offset; copying it out avoids
    // reading it in place.
    std::memcpy(&h, bytes.data() + at, sizeof h);
    const size_t end = at + sizeof h + h.dwBodyLength;
    if (end > bytes.size()) break;
    PresetRecord* r = NewPresetRecord(&h, bytes.data() + at + sizeof h, h.dwBodyLength);
    if (!r) break;
    // A refused record was not linked, so it still belongs to this function and has to be freed
    // here.
    if (!AppendPresetRecord(list, r, kind)) {
      FreePresetRecord(r);
      break;
    }
    at = end;
  }
  // A damaged record ends what is shown; it and what follows stay stored.
  list->Unread[kind].assign(bytes.begin() + std::ptrdiff_t(at), bytes.end());
}

// Writes the store's records as chunks, then the count, then deletes the
// chunks past the count until a deletion fails.
bool WriteChunkedStore(const StoreIo& io, const BYTE* data, DWORD length) {
  if (length && !data) return false;
  DWORD count = 0;
  for (DWORD at = 0; at < length; at += kPresetChunkBytes) {
    // The last chunk holds the remainder: two full chunks plus 5 bytes give three writes, the
    // third of 5 bytes. A failed write returns before the count is changed.
    const DWORD n = std::min(kPresetChunkBytes, length - at);
    if (!io.Write(ChunkName(++count).c_str(), REG_BINARY, data + at, n)) return false;
  }
  if (!io.Write(u"EasySetDataCnt", REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4)) return false;
  // Deletion walks upward and stops at the first name that cannot be deleted, which is normally
  // the first one that does not exist. Its failure is the expected end, not an error.
  for (DWORD n = count + 1; io.Delete(ChunkName(n).c_str()); ++n) {
  }
  return true;
}

std::vector<BYTE> GatherStore(const PresetList* list, DWORD kind) {
  std::vector<BYTE> out;
  for (const PresetRecord* r = list->pHead; r; r = r->pNext) {
    // Records marked as default are left out, as are those of the other store, so one list can
    // hold both kinds and still be saved separately.
    if (r->dwDefault != 0 || r->dwStoreKind != kind) continue;
    const BYTE* h = reinterpret_cast<const BYTE*>(&r->Header);
    out.insert(out.end(), h, h + sizeof(PresetHeader));
    out.insert(out.end(), r->pBody, r->pBody + r->Header.dwBodyLength);
  }
  // Putting the unparsed tail back after the good records keeps a save from erasing data that the
  // load could not show.
  out.insert(out.end(), list->Unread[kind].begin(), list->Unread[kind].end());
  return out;
}

}  // namespace

PresetRecord* NewPresetRecord(const PresetHeader* header, const BYTE* body, DWORD length) {
  if (!header || (length && !body)) return nullptr;
  // Header and body share one allocation, with the body right behind the struct, so a single
  // LocalFree releases both. LPTR zeroes the memory, which leaves the links, dwDefault and
  // dwStoreKind at zero.
  auto* r = static_cast<PresetRecord*>(LocalAlloc(LPTR, sizeof(PresetRecord) + SIZE_T(length)));
  if (!r) return nullptr;
  r->Header = *header;
  // The length passed in replaces the one in the copied header, so the stored length matches the
  // bytes actually held.
  r->Header.dwBodyLength = length;
  r->pBody = reinterpret_cast<BYTE*>(r + 1);
  if (length) std::memcpy(r->pBody, body, length);
  return r;
}

void FreePresetRecord(PresetRecord* record) {
  if (record) LocalFree(record);
}

// The copy has its own body and is not linked into a list; besides header and body, the default
// flag and store kind are carried over.
PresetRecord* CopyPresetRecord(const PresetRecord* record) {
  if (!record) return nullptr;
  PresetRecord* r = NewPresetRecord(&record->Header, record->pBody, record->Header.dwBodyLength);
  if (!r) return nullptr;
  r->dwDefault = record->dwDefault;
  r->dwStoreKind = record->dwStoreKind;
  return r;
}

// Takes the header fields from the document's identity sections and the body from its full text.
// The document stays with the caller.
PresetRecord* PresetRecordFromDocument(IniDocument* doc) {
  if (!doc) return nullptr;
  PresetHeader h{};
  h.dwMagic = kPresetMagic;
  if (!SerializeIdentitySections(0, doc, nullptr, &h, nullptr)) return nullptr;
  return PresetRecordWithBody(h, doc);
}

PresetRecord* PresetRecordWithBody(const PresetHeader& header, IniDocument* doc) {
  DWORD bytes = 0;
  LPWSTR text = doc ? IniDocument_ToText(doc, &bytes) : nullptr;
  if (!text) return nullptr;
  PresetRecord* r = NewPresetRecord(&header, reinterpret_cast<const BYTE*>(text), bytes);
  // The record holds its own copy of the text, so the buffer can go whether or not the record was
  // created.
  GlobalFree(text);
  return r;
}

// header may be null when the caller just wants to know whether the file has a readable identity.
// On failure it is left unchanged.
BOOL ReadPresetIdentity(LPCWSTR path, PresetHeader* header) {
  if (!path) return FALSE;
  IniDocument* doc = IniDocument_LoadFile(path);
  if (!doc) return FALSE;
  PresetHeader h{};
  h.dwMagic = kPresetMagic;
  const BOOL ok = SerializeIdentitySections(0, doc, nullptr, &h, nullptr);
  IniDocument_Free(doc);
  if (ok && header) *header = h;
  return ok;
}

PresetRecord* ReadDefaultEasySet(HANDLE printer) {
  if (!printer) return nullptr;
  DWORD type = 0, size = 0;
  BYTE probe[1];
  // A zero-sized read is expected to fail with ERROR_MORE_DATA and report the size needed. Other
  // results, or less than one UTF-16 unit, mean there is no default to use.
  if (GetPrinterDataW(printer, u"DefaultEasySet", &type, probe, 0, &size) != ERROR_MORE_DATA || size < 2)
    return nullptr;
  std::vector<BYTE> raw(size);
  DWORD got = 0;
  if (GetPrinterDataW(printer, u"DefaultEasySet", &type, raw.data(), size, &got) != ERROR_SUCCESS) return nullptr;
  // Halving the byte count drops an odd trailing byte: 7 bytes give 3 units.
  std::u16string text(got / 2, u'\0');
  std::memcpy(text.data(), raw.data(), text.size() * 2);
  IniDocument* doc = IniDocument_Parse(text.c_str(), DWORD(text.size()));
  if (!doc) return nullptr;
  PresetHeader h;
  FillSettingsFileIdentity(printer, &h);
  std::memset(h.szName, 0, sizeof h.szName);
  // The display text wins if it is not empty. Limiting it to 31 units leaves a zero at the end of
  // the cleared name field.
  const std::u16string_view name = g_DispTexts.szEasySetDefaults[0]
                                       ? Field(g_DispTexts.szEasySetDefaults, 31)
                                       : std::u16string_view(u"Default");
  std::memcpy(h.szName, name.data(), name.size() * 2);
  h.wBuiltIn = 1;
  PresetRecord* r = nullptr;
  // Here the header goes into the document, the reverse of the calls that pass 0, so the body text
  // made next carries the same identity as the header.
  if (SerializeIdentitySections(1, doc, nullptr, &h, nullptr)) {
    DWORD bytes = 0;
    if (LPWSTR body = IniDocument_ToText(doc, &bytes)) {
      r = NewPresetRecord(&h, reinterpret_cast<const BYTE*>(body), bytes);
      GlobalFree(body);
    }
  }
  IniDocument_Free(doc);
  return r;
}

// On 1 the list takes over the record; on 0 the record is unchanged and still the caller's. The
// links are overwritten, so a record must be unlinked from its old list first.
int AppendPresetRecord(PresetList* list, PresetRecord* record, DWORD kind) {
  if (!list || !record || record->Header.dwMagic != kPresetMagic || record->Header.dwVersion != 1) return 0;
  record->dwStoreKind = kind;
  record->pNext = nullptr;
  record->pPrev = list->pTail;
  if (list->pTail)
    list->pTail->pNext = record;
  else
    list->pHead = record;
  list->pTail = record;
  return 1;
}

// Compares names exactly, including case, and returns the first match. The same name may exist
// once in each store, hence the kind.
PresetRecord* FindPreset(PresetList* list, LPCWSTR name, DWORD kind) {
  if (!list || !name) return nullptr;
  const std::u16string_view want(name);
  for (PresetRecord* r = list->pHead; r; r = r->pNext)
    if (r->dwStoreKind == kind && Field(r->Header.szName, 32) == want) return r;
  return nullptr;
}

void FreePresetList(PresetList* list) {
  if (!list) return;
  for (PresetRecord* r = list->pHead; r;) {
    // The next pointer has to be read before the record that holds it is freed.
    PresetRecord* next = r->pNext;
    FreePresetRecord(r);
    r = next;
  }
  list->pHead = list->pTail = list->pSelected = nullptr;
}

// TRUE means the arguments were usable, not that records were found: an empty or damaged store
// also gives TRUE. Records are appended to what the list already holds.
BOOL LoadSharedPresetStore(HANDLE printer, PresetList* list) {
  if (!printer || !list) return FALSE;
  StoreIo io;
  io.printer = printer;
  LoadChunkedStore(io, list, kPresetStoreShared);
  return TRUE;
}

BOOL LoadPresetStore(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, PresetList* list) {
  Key k;
  if (!list || !OpenPresetUserKey(maker, printerName, driverName, &k.h)) return FALSE;
  StoreIo io;
  io.key = k.h;
  LoadChunkedStore(io, list, kPresetStoreUser);
  return TRUE;
}

BOOL WriteSharedPresetStore(HANDLE printer, const BYTE* data, DWORD length) {
  if (!printer) return FALSE;
  StoreIo io;
  io.printer = printer;
  return WriteChunkedStore(io, data, length);
}

BOOL SaveSharedPresets(PresetList* list, HANDLE printer) {
  if (!list) return FALSE;
  const std::vector<BYTE> data = GatherStore(list, kPresetStoreShared);
  return WriteSharedPresetStore(printer, data.data(), DWORD(data.size()));
}

BOOL SaveSharedPresetsByName(PresetList* list, LPCWSTR printerName) {
  if (!list || !printerName) return FALSE;
  PRINTER_DEFAULTSW pd{};
  // Writing printer data needs administer rights, which a handle opened with default access does
  // not have.
  pd.DesiredAccess = PRINTER_ACCESS_ADMINISTER;
  HANDLE printer = nullptr;
  if (!OpenPrinterW(const_cast<LPWSTR>(printerName), &printer, &pd)) return FALSE;
  const BOOL ok = SaveSharedPresets(list, printer);
  ClosePrinter(printer);
  return ok;
}

BOOL WriteUserPresetStore(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const BYTE* data, DWORD length) {
  Key k;
  if (!OpenPresetUserKey(maker, printerName, driverName, &k.h)) return FALSE;
  StoreIo io;
  io.key = k.h;
  return WriteChunkedStore(io, data, length);
}

BOOL SaveUserPresets(PresetList* list, LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName) {
  if (!list) return FALSE;
  const std::vector<BYTE> data = GatherStore(list, kPresetStoreUser);
  return WriteUserPresetStore(maker, printerName, driverName, data.data(), DWORD(data.size()));
}

// The order is cleared before the key is opened, so a failure leaves an empty order, not a stale
// one.
BOOL ReadPresetOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, PresetOrder* order) {
  if (!order) return FALSE;
  *order = PresetOrder{};
  Key k;
  if (!OpenPresetUserKey(maker, printerName, driverName, &k.h)) return FALSE;
  StoreIo io;
  io.key = k.h;
  DWORD count = 0;
  if (!io.ReadDword(u"EasySetOrderCnt", &count)) return FALSE;
  count = std::min(count, kPresetOrderMax);
  for (DWORD n = 1; n <= count; ++n) {
    WCHAR text[64] = {};
    DWORD got = 0;
    // The buffer is zeroed and the read stops one unit short, so the text stays terminated even if
    // the stored value is not. An unreadable entry is skipped without leaving a gap.
    if (!io.Read(OrderName(n).c_str(), reinterpret_cast<BYTE*>(text), sizeof text - 2, &got)) continue;
    const std::u16string_view t = Field(text, 63);
    const size_t comma = t.find(u',');
    if (comma == std::u16string_view::npos) continue;
    // A nonzero digit before the first comma means the user store: "1,Draft" is user and "0,Draft"
    // is shared. Later commas belong to the name, so "1,A,B" names "A,B".
    bool nonZero = false;
    for (char16_t c : t.substr(0, comma))
      if (c >= u'1' && c <= u'9') nonZero = true;
    PresetOrderEntry& e = order->Entries[order->nCount++];
    e.dwKind = nonZero ? kPresetStoreUser : kPresetStoreShared;
    const std::u16string_view name = t.substr(comma + 1, 31);
    std::memcpy(e.szName, name.data(), name.size() * 2);
  }
  return TRUE;
}

// Moves records from list to a second list in the stored order, then hands the chain back. The
// records themselves are reused, so pointers to them, such as the selection, stay valid. Entries
// that match no record are ignored.
void ApplyPresetOrder(const PresetOrder* order, PresetList* list) {
  if (!order || !list) return;
  PresetList ordered;
  // Fixes the neighbours, or the list's head or tail at the ends. The record's own links stay
  // stale until AppendPresetRecord resets them.
  auto unlink = [list](PresetRecord* r) {
    (r->pPrev ? r->pPrev->pNext : list->pHead) = r->pNext;
    (r->pNext ? r->pNext->pPrev : list->pTail) = r->pPrev;
  };
  for (DWORD i = 0; i < std::min(order->nCount, kPresetOrderMax); ++i) {
    const PresetOrderEntry& e = order->Entries[i];
    WCHAR name[32] = {};
    std::memcpy(name, e.szName, 31 * 2);
    PresetRecord* r = FindPreset(list, name, e.dwKind);
    if (!r) continue;
    // Unlinking also keeps a duplicate entry from finding the same record twice.
    unlink(r);
    AppendPresetRecord(&ordered, r, r->dwStoreKind);
  }
  // The records no entry names follow in their previous order.
  while (PresetRecord* r = list->pHead) {
    unlink(r);
    AppendPresetRecord(&ordered, r, r->dwStoreKind);
  }
  list->pHead = ordered.pHead;
  list->pTail = ordered.pTail;
}

BOOL WritePresetOrder(LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName, const PresetOrder* order) {
  if (!order) return FALSE;
  Key k;
  if (!OpenPresetUserKey(maker, printerName, driverName, &k.h)) return FALSE;
  StoreIo io;
  io.key = k.h;
  const DWORD count = std::min(order->nCount, kPresetOrderMax);
  for (DWORD n = 1; n <= count; ++n) {
    const PresetOrderEntry& e = order->Entries[n - 1];
    char kind[16];
    std::snprintf(kind, sizeof kind, "%u,", unsigned(e.dwKind));
    const std::u16string text = std::u16string(kind, kind + std::strlen(kind)) + std::u16string(Field(e.szName, 31));
    // The byte length includes the terminating zero: "1,Draft" is 7 units, so 16 bytes are
    // written.
    if (!io.Write(OrderName(n).c_str(), REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                  DWORD(text.size() + 1) * 2))
      return FALSE;
  }
  for (DWORD n = count + 1; io.Delete(OrderName(n).c_str()); ++n) {
  }
  // The count goes last, so an entry that fails to write leaves the old count in place.
  return io.Write(u"EasySetOrderCnt", REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
}

// Records of both kinds go into the order, default ones included, unlike in GatherStore. Those
// past kPresetOrderMax are not stored, and ApplyPresetOrder puts them after the named ones.
BOOL SavePresetOrder(PresetList* list, LPCWSTR maker, LPCWSTR printerName, LPCWSTR driverName) {
  if (!list) return FALSE;
  PresetOrder order;
  for (const PresetRecord* r = list->pHead; r && order.nCount < kPresetOrderMax; r = r->pNext) {
    PresetOrderEntry& e = order.Entries[order.nCount++];
    e.dwKind = r->dwStoreKind;
    std::memcpy(e.szName, r->Header.szName, 31 * 2);
  }
  return WritePresetOrder(maker, printerName, driverName, &order);
}
