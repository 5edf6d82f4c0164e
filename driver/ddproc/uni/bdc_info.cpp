/*
 * Binds a device-communication library for the length of one request, asks it about a device, and
 * turns the raw answer bytes into option values and tray media keys. BdcContext carries the state
 * between the steps: the bound entry points, the device address and the answer buffers. The order
 * matters, since the address must be complete before the list calls, the name must be fetched
 * before the model check, and the groups before the two Fill functions match them against the rule
 * tables. A list group that fails stays empty, so its options fall through to the last rule of
 * their key.
 */
#include "bdc_info.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "ddproc.h"
#include "ddproc_build_data.h"
#include "plat/kernel.h"
#include "plat/netwait.h"

// Joined by literal concatenation: the enterprise macro must be a string without a trailing dot,
// because the table rows start with one.
#define BDC_P "1.3.6.1.4.1." ZEMRA_SNMP_ENTERPRISE

namespace {

// The values are positions in kBdcEntryNames and therefore in BdcBinding::proc, so they must
// follow the order of that table.
enum Entry {
  kLibVersion = 0, kCommInfo = 2, kNameEx = 4, kMemory = 5, kFirmware = 6, kOption = 7, kInputTrayEx = 9,
  kOutputTray = 10, kMediaPath = 11, kFinisher = 12
};

constexpr char16_t kBdcFile[] = ZEMRA_DD_KIT u"_B.DLL";

// A list group the library answered: its entries, each SIZE bytes.
struct BdcList {
  // With size still 0, count() is 0, so loops over a group that was not fetched do nothing and
  // at() is not reached. The index passed to at() must be below count().
  std::vector<BYTE> bytes;
  size_t size = 0;
  size_t count() const { return size ? bytes.size() / size : 0; }
  const BYTE* at(size_t i) const { return bytes.data() + i * size; }
};

// Entry counts come from outside: a group with more is treated as missing.
constexpr INT32 kMaxBdcEntries = 256;

// Everything one request gathers. The buffers start zeroed, so an answer that was not asked for
// reads as zeros instead of leftover bytes.
struct BdcContext {
  BdcBinding binding{};
  INT32 status = 1;
  BdcDeviceAddress address{};
  BYTE version[16] = {};
  BYTE comm[336] = {};
  BYTE name[836] = {};
  BdcList firmware, memory, options, inTrays, outTrays, finisher;
  // A separate flag is needed because the zeroed mediaPath buffer would otherwise match the pair
  // {0, 0x1}.
  bool hasMediaPath = false;
  BYTE mediaPath[8] = {};

  // The cast is unchecked: F must be the function type that belongs to entry i, and the library
  // must be bound.
  template <typename F>
  F Proc(int i) const {
    return reinterpret_cast<F>(binding.proc[i]);
  }
};

// Copies the bytes instead of casting the pointer, because the answers lie in byte buffers at
// offsets with no promised alignment.
INT32 ReadInt(const BYTE* p) {
  INT32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// One list group: a counting call, then the call that fills the entries.
void FetchBdcList(BdcContext& c, int entry, size_t entrySize, BdcList* list, bool inputTray) {
  INT32 count = 0;
  INT32 r = inputTray ? c.Proc<PFN_BdcGetInputTrayInfoEx>(entry)(&c.address, &count, 2, &c.status, nullptr)
                      : c.Proc<PFN_BdcGetList>(entry)(&c.address, &count, &c.status, nullptr);
  // The count is checked before it sizes the buffer, so a negative or huge number cannot drive the
  // allocation. A plain result of 1 is accepted here but not from the second call.
  if (r < 0 || count <= 0 || count > kMaxBdcEntries) return;
  std::vector<BYTE> bytes(size_t(count) * entrySize);
  // The second call gets its own copy of the count. The list keeps the counted length, and an
  // entry the call leaves unwritten stays zero.
  INT32 filled = count;
  r = inputTray ? c.Proc<PFN_BdcGetInputTrayInfoEx>(entry)(&c.address, &filled, 2, &c.status, bytes.data())
                : c.Proc<PFN_BdcGetList>(entry)(&c.address, &filled, &c.status, bytes.data());
  if (r < 0 || r == 1) return;
  // The list is set only after both calls succeeded, so a failure leaves it empty and not half
  // filled.
  list->bytes = std::move(bytes);
  list->size = entrySize;
}

// ---- Rule tables -------------------------------------------------------------

struct ModelRow {
  const char* oid;
  UINT bit;
};
// Two identifiers share each model bit. An identifier ending in 64.3.1 gives 0x20000, which the
// OpMachine rules turn into OpMachine2.
const ModelRow kModelRows[] = {{BDC_P ".1.1.1.2.1.63.2.1", 0x10000}, {BDC_P ".1.1.1.2.1.63.3.1", 0x10000},
                               {BDC_P ".1.1.1.2.1.64.2.1", 0x20000}, {BDC_P ".1.1.1.2.1.64.3.1", 0x20000},
                               {BDC_P ".1.1.1.2.1.65.2.1", 0x40000}, {BDC_P ".1.1.1.2.1.65.3.1", 0x40000},
                               {BDC_P ".1.1.1.2.1.66.2.1", 0x80000}, {BDC_P ".1.1.1.2.1.66.3.1", 0x80000}};

struct UnitRow {
  INT32 category;
  const char* name;
  // The exact number of matching entries, not a minimum: two ZEMRA_DD_UNIT_FEED2 entries give a
  // count of 2, and bit 0x2 stays clear.
  INT32 required;
  UINT bit;
};
const UnitRow kUnitRows[] = {{3, ZEMRA_DD_UNIT_FEED1, 1, 0x1},      {3, ZEMRA_DD_UNIT_FEED2, 1, 0x2},
                             {3, ZEMRA_DD_UNIT_FEED3, 1, 0x4},      {5, ZEMRA_DD_UNIT_OUT_D, 1, 0x8},
                             {5, ZEMRA_DD_UNIT_OUT_C, 1, 0x10},     {5, ZEMRA_DD_UNIT_OUT_A, 1, 0x20},
                             {6, ZEMRA_DD_UNIT_OUT_B, 1, 0x100},    {6, ZEMRA_DD_UNIT_PUNCH, 1, 0x40},
                             {6, ZEMRA_DD_UNIT_SADDLE, 1, 0x80},    {1000, "Bdc_Function_Fax", 1, 0x200},
                             {1000, "Bdc_Function_SecurePrint", 1, 0x800}};

// Each pair is {bits that must all be set, result bit}. A value of 0x30 also contains 0x10 and so
// gives 0x2 and 0x1 together; the order of the OpPunchKit rules then decides for OpPunchKit2.
const UINT kFinisherPairs[][2] = {{0x30, 0x2}, {0x100000, 0x8}, {0x40, 0x4}, {0x10, 0x1}};
// Each pair is {value, result bit}. These are compared for equality, unlike the masks above.
const INT32 kMediaPathPairs[][2] = {{0, 0x1}, {1, 0x2}};

// A zero field means "do not care"; a nonzero field needs at least one bit in common with the
// device. A rule with zeros throughout therefore fits any device and has to stand last.
struct OptionRule {
  UINT model, option, finisher, hdd, mediaPath;
  const char* value;
};
struct OptionRules {
  const char* key;
  std::vector<OptionRule> rules;
};
// The first rule that fits wins, so the order within a key is part of the meaning. With units for
// both 0x100 and 0x20 present, OpOutTrayUnit gives OpOutTrayUnit2, as 0x100 is tested first.
// OpMachine has no catch-all rule, so an unknown model gets an empty value.
const std::vector<OptionRules>& BdcOptionRules() {
  static const std::vector<OptionRules> rows = {
      {"OpMachine",
       {{0x10000, 0, 0, 0, 0, "OpMachine1"}, {0x20000, 0, 0, 0, 0, "OpMachine2"}, {0x40000, 0, 0, 0, 0, "OpMachine3"},
        {0x80000, 0, 0, 0, 0, "OpMachine4"}}},
      {"OpInTrayUnit",
       {{0, 0x1, 0, 0, 0, "OpInTrayUnit1"}, {0, 0x2, 0, 0, 0, "OpInTrayUnit2"}, {0, 0x4, 0, 0, 0, "OpInTrayUnit3"},
        {0, 0, 0, 0, 0, "DisOpInTrayUnit"}}},
      {"OpOutTrayUnit",
       {{0, 0x100, 0, 0, 0, "OpOutTrayUnit2"}, {0, 0x20, 0, 0, 0, "OpOutTrayUnit1"}, {0, 0x10, 0, 0, 0, "OpOutTrayUnit3"},
        {0, 0x8, 0, 0, 0, "OpOutTrayUnit4"}, {0, 0, 0, 0, 0, "DisOpOutTrayUnit"}}},
      {"OpPunchKit",
       {{0, 0x40, 0x2, 0, 0, "OpPunchKit2"}, {0, 0x40, 0x8, 0, 0, "OpPunchKit4"}, {0, 0x40, 0x4, 0, 0, "OpPunchKit3"},
        {0, 0x40, 0x1, 0, 0, "OpPunchKit1"}, {0, 0, 0, 0, 0, "DisOpPunchKit"}}},
      {"OpSaddleKit", {{0, 0x80, 0, 0, 0, "SaddleKit1"}, {0, 0, 0, 0, 0, "DisSaddleKit"}}},
      {"OpFAXUnit", {{0, 0x200, 0, 0, 0, "EnaOpFAXKit"}, {0, 0, 0, 0, 0, "DisOpFAXKit"}}},
      {"OpHDD", {{0, 0, 0, 0x1, 0, "EnaOpHDD"}, {0, 0, 0, 0, 0, "DisOpHDD"}}},
      {"OpFixSecurePrint", {{0, 0x800, 0, 0, 0, "EnaOpFixSecurePrint"}, {0, 0, 0, 0, 0, "DisOpFixSecurePrint"}}},
  };
  return rows;
}

const std::pair<INT32, const char*> kTrayIds[] = {{1, "InTray1"}, {2, "InTray2"}, {3, "InTray3"},
                                                  {4, "InTray4"}, {5, "InTrayLCT"}, {6, "InTrayManual"}};
const std::pair<INT32, const char*> kPaperCodes[] = {
    {259, "OutA3"}, {260, "OutA4"}, {261, "OutA5"}, {262, "OutA6"}, {516, "OutB4_JIS"}, {517, "OutB5_JIS"},
    {518, "OutB6"}, {1540, "Out12x18inch"}, {1541, "Out11x17inch"}, {1547, "Out8half14"}, {1551, "Out8half11"},
    {1559, "Out7qtr10half"}, {1560, "Out5half8half"}, {2051, "Out8K"}, {2052, "Out16K"}, {773, "OutB5_ISO"},
    {1029, "OutEnvelopeC5"}, {2826, "OutEnvelopeDL"}, {3073, "OutEnvelopeMonarch"}, {3074, "OutEnvelope10"},
    {3587, "OutJpnPostcard"}, {3602, "Out4x6PostCard"}, {1556, "Out8x13"}, {1553, "Out8qtr13"},
    {1548, "OutOficioMexico"}, {1549, "Out8half13"}, {1285, "Out220330mm"}, {1554, "Out8hq13qtr"},
    {1, "OutUserPaper"}};
const std::pair<INT32, const char*> kOrientations[] = {{2, "MediaTypeList_Portrait"}, {3, "MediaTypeList_Landscape"}};

struct MediaRow {
  INT32 fields;  // 1 media type, 2 colour, 4 second side
  INT32 media, color, second;
  const char* key;
};
// The first fitting row wins, so narrower rows come before wider ones. Media 1 with colour 0 and
// second side 1 gives PlainPaper2nd, with second side 0 it gives Plain; 0x71 with second side 1
// must meet User1_Plain_2nd before User1_Plain, which ignores the side.
const MediaRow kMediaRows[] = {
    {3, 1, 15, 0, "Color"},          {5, 1, 0, 1, "PlainPaper2nd"},   {3, 1, 0, 0, "Plain"},
    {1, 0xB1, 0, 0, "Special"},      {1, 0x28, 0, 0, "Envelope"},     {1, 0xA2, 0, 0, "Letterhead"},
    {1, 0xB8, 0, 0, "SingleSided"},  {1, 0xE1, 0, 0, "Thick1"},       {1, 0xE2, 0, 0, "Thick2"},
    {1, 0xE4, 0, 0, "Thick4"},       {1, 0x41, 0, 0, "OHP"},          {1, 0xEA, 0, 0, "Thick1Plus"},
    {5, 0x71, 0, 1, "User1_Plain_2nd"}, {1, 0x71, 0, 0, "User1_Plain"}, {5, 0x72, 0, 1, "User2_Plain_2nd"},
    {1, 0x72, 0, 0, "User2_Plain"},  {1, 0x73, 0, 0, "User3_Thick1"}, {1, 0x75, 0, 0, "User5_Thick2"}};

// Returns null for a code outside the table; CopyKey then writes an empty string.
template <size_t N>
const char* Lookup(const std::pair<INT32, const char*> (&table)[N], INT32 code) {
  for (auto& p : table)
    if (p.first == code) return p.second;
  return nullptr;
}

// DST must have room for 32 bytes. They are all cleared first and at most 31 are copied, so the
// result is terminated even for a longer text, and a null TEXT gives an empty string.
void CopyKey(char* dst, const char* text) {
  std::memset(dst, 0, 32);
  if (text) std::strncpy(dst, text, 31);
}

// Compares the numeric identifier in the name answer with the rows, number by number, and returns
// the bits of the rows that agree over the whole length.
UINT MatchBdcModelBits(const BdcContext& c) {
  UINT16 arcs[256];
  // The identifier is 256 numbers of 16 bits: 324 + 512 = 836, exactly the size of the name
  // buffer. A zero number ends it.
  std::memcpy(arcs, c.name + 324, sizeof arcs);
  size_t n = 0;
  while (n < 256 && arcs[n]) ++n;
  // A name that was not fetched is all zeros and ends here, which the caller takes as a model
  // outside the family.
  if (n == 0) return 0;
  UINT bits = 0;
  for (const ModelRow& row : kModelRows) {
    const char* p = row.oid;
    if (*p == '.') ++p;
    bool match = true;
    for (size_t i = 0; i < n && match; ++i) {
      char* end;
      unsigned long v = std::strtoul(p, &end, 10);
      // A row may end only at the device's last number. For ...64.3.1.9 the row ...64.3.1 runs out
      // one number early, so there is no match.
      match = end != p && v == arcs[i] && (*end == '.' || (*end == 0 && i + 1 == n));
      // Steps over the dot but stays on the terminator, so that the check after the loop can see
      // whether the row was used up.
      p = *end ? end + 1 : end;
    }
    if (match && *p == 0) bits |= row.bit;
  }
  return bits;
}

UINT CollectBdcOptionBits(const BdcContext& c) {
  UINT bits = 0;
  for (const UnitRow& row : kUnitRows) {
    INT32 count = 0;
    for (size_t i = 0; i < c.options.count(); ++i) {
      const BYTE* e = c.options.at(i);
      // One byte more than the 64 copied, so a name that fills its field is still terminated.
      char name[65] = {};
      std::memcpy(name, e + 8, 64);
      if (ReadInt(e + 4) == row.category && lstrcmpiA(name, row.name) == 0) ++count;
    }
    if (count == row.required) bits |= row.bit;
  }
  return bits;
}

// Reduces the answers to four bit sets plus the model, then walks the rules of each requested key.
void FillBdcOptionItems(const BdcContext& c, DWORD count, MibOptionItem* items) {
  const UINT model = MatchBdcModelBits(c), option = CollectBdcOptionBits(c);
  UINT finisher = 0, mediaPath = 0;
  for (auto& pair : kFinisherPairs)
    for (size_t i = 0; i < c.finisher.count(); ++i)
      if ((UINT(ReadInt(c.finisher.at(i) + 136)) & pair[0]) == pair[0]) finisher |= pair[1];
  size_t disks = 0;
  for (size_t i = 0; i < c.memory.count(); ++i)
    if (ReadInt(c.memory.at(i) + 8) == 3) ++disks;
  // Exactly one memory entry of kind 3 sets the bit; with two of them OpHDD falls through to
  // DisOpHDD.
  const UINT hdd = disks == 1 ? 1 : 0;
  if (c.hasMediaPath)
    for (auto& pair : kMediaPathPairs)
      if (ReadInt(c.mediaPath + 4) == pair[0]) mediaPath |= UINT(pair[1]);
  for (DWORD i = 0; i < count; ++i) {
    MibOptionItem& item = items[i];
    // Cleared before the search, so a key without rules, or one where no rule fits, yields an
    // empty string and not the caller's old text.
    std::memset(item.szValue, 0, sizeof item.szValue);
    // The zeroed extra byte ends a key that fills a field of up to 32 bytes without a terminator.
    char key[33] = {};
    std::memcpy(key, item.szKey, sizeof item.szKey);
    for (const OptionRules& row : BdcOptionRules()) {
      if (lstrcmpiA(row.key, key) != 0) continue;
      for (const OptionRule& r : row.rules) {
        if ((r.model && !(r.model & model)) || (r.option && !(r.option & option)) ||
            (r.finisher && !(r.finisher & finisher)) || (r.hdd && !(r.hdd & hdd)) ||
            (r.mediaPath && !(r.mediaPath & mediaPath)))
          continue;
        CopyKey(item.szValue, r.value);
        break;
      }
      break;
    }
  }
}

void FillBdcInputTrayItems(const BdcContext& c, DWORD count, TrayMediaItem* items) {
  for (DWORD i = 0; i < count; ++i) {
    TrayMediaItem& item = items[i];
    // The "Unknown" keys are set first and remain when the device reports no such tray. A tray
    // that is found but carries an unlisted code gets empty strings instead, so the two cases can
    // be told apart.
    CopyKey(item.szSize, "MediaTypeList_Size_Unknown");
    CopyKey(item.szOrientation, "MediaTypeList_Orient_Unknown");
    CopyKey(item.szMediaType, "MediaTypeList_Type_Unknown");
    CopyKey(item.szWeight, "MediaTypeList_Weight_Unknown");
    CopyKey(item.szColor, "MediaTypeList_Color_Unknown");
    CopyKey(item.szHole, "MediaTypeList_Hole_Unknown");
    char key[33] = {};
    std::memcpy(key, item.szTrayKey, sizeof item.szTrayKey);
    for (size_t t = 0; t < c.inTrays.count(); ++t) {
      // Entries are 108 bytes long, and the last number read below, at offset 104, ends exactly
      // there.
      const BYTE* e = c.inTrays.at(t);
      const char* trayKey = Lookup(kTrayIds, ReadInt(e + 4));
      if (!trayKey || lstrcmpiA(trayKey, key) != 0) continue;
      UINT16 size, value;
      std::memcpy(&size, e + 12, 2);
      std::memcpy(&value, e + 20, 2);
      CopyKey(item.szSize, Lookup(kPaperCodes, size));
      CopyKey(item.szOrientation, Lookup(kOrientations, ReadInt(e + 88)));
      const char* media = nullptr;
      for (const MediaRow& m : kMediaRows) {
        if ((m.fields & 1) && ReadInt(e + 16) != m.media) continue;
        if ((m.fields & 2) && ReadInt(e + 96) != m.color) continue;
        if ((m.fields & 4) && ReadInt(e + 104) != m.second) continue;
        media = m.key;
        break;
      }
      CopyKey(item.szMediaType, media);
      // Weight, colour and hole are not worked out from the answer, so they become empty to
      // replace the "Unknown" keys of a missing tray.
      CopyKey(item.szWeight, nullptr);
      CopyKey(item.szColor, nullptr);
      CopyKey(item.szHole, nullptr);
      item.nValue = value;
      break;
    }
  }
}

}  // namespace

// All or nothing: a single missing entry point frees the library and zeroes the binding, so after
// TRUE every proc slot can be called and after FALSE nothing is left to release.
BOOL BindBdcLibrary(LPCWSTR path, BdcBinding* binding) {
  std::memset(binding, 0, sizeof *binding);
  binding->hModule = LoadLibraryW(path);
  if (!binding->hModule) return FALSE;
  for (int i = 0; i < kBdcEntryPoints; ++i) {
    binding->proc[i] = reinterpret_cast<void*>(GetProcAddress(binding->hModule, kBdcEntryNames[i]));
    if (!binding->proc[i]) {
      FreeLibrary(binding->hModule);
      std::memset(binding, 0, sizeof *binding);
      return FALSE;
    }
  }
  return TRUE;
}

// Zeroing the handle makes a second call, or a call after a failed bind, harmless.
void UnbindBdcLibrary(BdcBinding* binding) {
  if (binding->hModule) FreeLibrary(binding->hModule);
  std::memset(binding, 0, sizeof *binding);
}

std::u16string GetModuleFolder() {
  WCHAR path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(g_hDDInstance, path, MAX_PATH);
  // A result of MAX_PATH means the name was cut off; it is dropped, and the folder comes back
  // empty.
  std::u16string dir(path, n < MAX_PATH ? n : 0);
  const size_t cut = dir.find_last_of(u"/\\");
  return cut == std::u16string::npos ? std::u16string() : dir.substr(0, cut + 1);
}

// The library is loaded only by its full path in the given folder, never
// through a search path.
BOOL IsBdcLibraryUsable(LPCWSTR folder) {
  if (!folder) return FALSE;
  std::u16string path(folder);
  // Checks the folder's length before the separator and the file name are added.
  if (path.size() > 259) return FALSE;
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += kBdcFile;
  BdcBinding b;
  if (!BindBdcLibrary(path.c_str(), &b)) return FALSE;
  BOOL usable = TRUE;
  // Loading each system library only proves that it can be loaded; the reference is given back at
  // once.
  for (const char16_t* lib : {u"KERNEL32.DLL", u"WS2_32.DLL", u"WSOCK32.DLL"}) {
    HMODULE h = LoadLibraryW(lib);
    if (!h) usable = FALSE;
    else FreeLibrary(h);
  }
  UnbindBdcLibrary(&b);
  return usable;
}

ZEMRA_EXPORT BOOL DDProc_IsEnableBdcLib() { return IsBdcLibraryUsable(GetModuleFolder().c_str()); }

ZEMRA_EXPORT BOOL DDProc_GetPrinterInfo_MIB2(INT32 mask, INT32 skipModelCheck, LPCSTR host, INT32* supported,
                                             DWORD optionCount, MibOptionItem* options, DWORD trayCount,
                                             TrayMediaItem* trays) {
  // Set to 0 before anything can fail, so each early exit reports "not supported".
  if (supported) *supported = 0;
  if (!host) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // One time-out of the device ends the rest of the request.
  plat::net::WaitBudget talk(INFINITE);
  BdcContext c;
  if (!BindBdcLibrary((GetModuleFolder() + kBdcFile).c_str(), &c.binding)) return FALSE;
  c.address.nOne1 = c.address.nOne2 = 1;
  // The address was zero-initialised and the copy stops one byte short, so host and community stay
  // terminated.
  std::strncpy(c.address.szHost, host, sizeof c.address.szHost - 1);
  std::strncpy(c.address.szCommunity, ZEMRA_SNMP_COMMUNITY, sizeof c.address.szCommunity - 1);
  // For the calls tested with this, 1 is a failure just like a negative result. The version call
  // below fails on negative results only.
  auto failed = [](INT32 r) { return r < 0 || r == 1; };
  BOOL result = FALSE;
  // Runs once; each break leads to the single UnbindBdcLibrary at the end, so no path keeps the
  // library loaded.
  do {
    if ((mask & 0x1) && c.Proc<PFN_BdcGetLibVersion>(kLibVersion)(&c.status, c.version) < 0) break;
    if (mask & 0x2) {
      if (failed(c.Proc<PFN_BdcGetDevCommInfo>(kCommInfo)(c.address.szHost, &c.status, c.comm))) break;
      // Must precede the name and list calls, which receive the address with this value in it.
      c.address.nCommValue = ReadInt(c.comm + 72);
    }
    if ((mask & 0x4) && failed(c.Proc<PFN_BdcGetDevNameEx>(kNameEx)(&c.address, 2, &c.status, c.name))) break;
    // Needs the name of mask bit 0x4. Without that bit the name is empty, no model fits, and the
    // request ends here with TRUE and supported 0 unless the check is skipped.
    if (!skipModelCheck && MatchBdcModelBits(c) == 0) {
      result = TRUE;  // answered, but not a model of the family
      break;
    }
    // From here on a failed group does not end the request. The entry sizes must agree with the
    // offsets the Fill functions read.
    if (mask & 0x8) FetchBdcList(c, kFirmware, 132, &c.firmware, false);
    if (mask & 0x10) FetchBdcList(c, kMemory, 12, &c.memory, false);
    if (mask & 0x20) FetchBdcList(c, kOption, 72, &c.options, false);
    if (mask & 0x40) FetchBdcList(c, kInputTrayEx, 108, &c.inTrays, true);
    if (mask & 0x80) FetchBdcList(c, kOutputTray, 144, &c.outTrays, false);
    if ((mask & 0x100) && !failed(c.Proc<PFN_BdcGetMediaPathInfo>(kMediaPath)(&c.address, &c.status, c.mediaPath)))
      c.hasMediaPath = true;
    if (mask & 0x200) FetchBdcList(c, kFinisher, 140, &c.finisher, false);
    if (options) FillBdcOptionItems(c, optionCount, options);
    if (trays) FillBdcInputTrayItems(c, trayCount, trays);
    if (supported) *supported = 1;
    result = TRUE;
  } while (false);
  UnbindBdcLibrary(&c.binding);
  return result;
}

ZEMRA_EXPORT BOOL DDProc_GetPrinterInfo_MIB(LPCSTR host, INT32* supported, DWORD optionCount, MibOptionItem* options,
                                            DWORD trayCount, TrayMediaItem* trays) {
  // 1023 is 0x3FF, the ten mask bits from 0x1 to 0x200, so everything is fetched, with the model
  // check on.
  return DDProc_GetPrinterInfo_MIB2(1023, 0, host, supported, optionCount, options, trayCount, trays);
}
