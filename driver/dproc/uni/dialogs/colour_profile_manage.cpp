// The colour profile management dialog (template 218) and its page (126):
// for the list chosen in the dialog's tab (RGB source, simulation,
// destination), the profiles the printer holds on the left and the user's
// list on the right. Device profiles move into the list, profiles are typed
// in by hand, entries are deleted; OK stores the three lists in the sheet
// and in the user's registry. Also the owner-draw routines of the file
// lists, which the overlay form dialogs may share.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "constraints/constraints.h"
#include "constraints/hints.h"
#include "constraints/stop_icons.h"
#include "devsvc_api.h"
#include "devtalk/device_talk_pages.h"
#include "dialogs/colour_adjust.h"
#include "dialogs/colour_dialogs.h"
#include "dialogs/dialog_parts.h"
#include "dialogs/dialog_frame.h"
#include "model/disp_strings.h"
#include "model/library_state.h"
#include "model/model_table.h"
#include "model/number_text.h"
#include "model/option_lists.h"
#include "pages/page_shape.h"
#include "plat/commctrl.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/resource.h"
#include "printer_address.h"
#include "settings/colour_profile_lists.h"
#include "settings/device_library.h"
#include "settings/dialog_helpers.h"
#include "settings/sheet_context.h"
#include "settings/text_box_entry.h"
#include "settings/user_key.h"

namespace {

constexpr INT32 kDialogTemplate = 218, kPageTemplate = 126;
constexpr int kTab = 1531, kHelp = 9;
constexpr int kDeviceList = 1533, kAdd = 1534, kAddAll = 1535, kDelete = 1536, kUserList = 1538, kNew = 1540,
              kFileLabel = 1542, kFile = 1543, kNameLabel = 1544, kName = 1545, kLocationLabel = 1621,
              kLocation = 1624, kLocationStop = 1640, kHintIcon = 1015;
// The buttons stop at 10 entries although a working copy has room for more, so a longer list from
// the sheet is still shown but cannot grow. The 40 characters leave the last of a record field's
// 41 units for the terminator.
constexpr int kMaxEntries = 10, kTextChars = 40;
constexpr INT32 kHintEdit = 2286, kHintStart = 2287;
constexpr ULONG_PTR kHelpContext = 6900;
// Pairs of a control id and its help id, closed by a pair of zeros.
constexpr int kDialogHelpIds[] = {kTab, 6901, IDOK, 6902, IDCANCEL, 6903, kHelp, 6904, 0, 0};
constexpr int kPageHelpIds[] = {1532, 6910, kDeviceList, 6910, kAdd, 6911, kAddAll, 6912, kDelete, 6913,
                                1537, 6914, kUserList, 6914, kNew, 6915, kFileLabel, 6916, kFile, 6916,
                                kNameLabel, 6917, kName, 6917, kLocationLabel, 6918, kLocation, 6918,
                                kLocationStop, 6918, 1541, -1, kHintIcon, -1, 1016, -1, 0, 0};
// The page's controls that need the right to change settings.
constexpr int kPermissionIds[] = {1532, kDeviceList, kAdd, kAddAll, kDelete, 1537, kUserList, kNew, 1541,
                                  kFileLabel, kFile, kNameLabel, kName, kLocationLabel, kLocation, 0};

// A profile as the user's lists, the settings and the registry keep it.
struct ProfileRecord {
  WCHAR szProfileName[41];
  WCHAR szDownloadName[41];
  UINT32 dwSrcType;
  INT32 nColorSpace;
};
// Records are copied and compared as raw bytes, so the layout must not change: two texts of 82
// bytes and two 4-byte numbers make 172.
static_assert(sizeof(ProfileRecord) == kColourProfileRecordBytes);

// The device's profiles as the device library hands them over: three
// lists of a count and their entries.
struct ProfileInfoEntry {
  CHAR szProfileName[128];
  CHAR szFileName[128];
  CHAR szLocation[32];
  INT32 nColorSpace;
};
// The device library fills these entries itself, so the layout is fixed: 128 + 128 + 32 + 4 = 292
// bytes.
static_assert(sizeof(ProfileInfoEntry) == 292);
struct ProfileInfoList {
  UINT32 nCount;
  ProfileInfoEntry* pEntries;
};
struct ProfileInfoBlock {
  ProfileInfoList lists[3];
};
// Each list takes 16 bytes, a 4-byte count, 4 of padding and an 8-byte pointer, so this holds for
// 64-bit builds.
static_assert(sizeof(ProfileInfoBlock) == 48);
using IsModelOkFn = BOOL (*)(void*);
using ProfileRequestFn = ProfileInfoBlock* (*)(LPCSTR);
using FreeProfileInfoFn = void (*)(void*);

// The device web service's profile file list: an int16 count, then entries
// of 268 bytes from byte 4, with 8-bit texts at these offsets.
constexpr size_t kWsEntries = 4, kWsEntryBytes = 268, kWsMaxEntries = 20;
// Offsets within an entry; a text may run up to the offset of the next one, for example 32 bytes
// of status from 4 to 36 and 64 bytes of name from 36 to 100.
constexpr size_t kWsStatus = 4, kWsName = 36, kWsFile = 100, kWsStorage = 164, kWsClass = 196, kWsSpace = 228;
static_assert(kWsEntries + kWsMaxEntries * kWsEntryBytes == kDevsvcProfileBytes);

// Made in OnPageInit and deleted in OnPageDestroy. The shown tab's current entries live in the
// user list's rows, and StoreShown brings them into the working copy; the other tabs' entries live
// in their working copies.
struct PageState {
  const void* ctx = nullptr;
  HWND tooltip = nullptr;
  bool locationOpen = true;
  // How many locations the combo box was filled with; fewer than two leave nothing to choose, and
  // UpdateButtons then keeps the box off.
  int locations = 0;
  // Index of the shown list, used alike for the working copies, the device lists and kKinds.
  int tab = 0;
  // Local-heap blocks owned by the page; an entry is null when its allocation failed.
  BYTE* edit[3] = {};  // the working copies, 12 records each
  UINT32 editCount[3] = {};
  // Changed compares against this to decide whether the registry is written.
  std::vector<BYTE> start[3];  // each working copy as the page began
  // The device's full lists, including profiles the user has already taken over; ShowLists leaves
  // those out of the view.
  std::vector<ProfileRecord> device[3];
};

// Null before OnPageInit has run and again after OnPageDestroy, so the page procedure has to test
// it.
PageState* StateOf(HWND page) { return reinterpret_cast<PageState*>(GetWindowLongPtrW(page, GWLP_USERDATA)); }
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }
HWND DialogOf(HWND page) { return GetParent(page); }

// Stops at the terminator or at the end of the field, so a text that fills its field completely is
// read without running on.
std::u16string Field(const WCHAR* text, size_t units) {
  size_t n = 0;
  while (n < units && text[n]) ++n;
  return std::u16string(text, n);
}
std::string AnsiField(const BYTE* at, size_t bytes) {
  const char* text = reinterpret_cast<const char*>(at);
  return std::string(text, strnlen(text, bytes));
}
// An 8-bit text of the system code page, at most CHARS characters.
std::u16string FromAnsi(const std::string& text, size_t chars) {
  // MultiByteToWideChar fails on a length of 0, so an empty text is answered first.
  if (text.empty()) return {};
  std::u16string out(text.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), out.data(), int(out.size()));
  out.resize(n > 0 ? size_t(n) : 0);
  if (out.size() > chars) out.resize(chars);
  return out;
}
void PutText(WCHAR (&field)[41], const std::u16string& text) {
  // The whole field is cleared, because Changed compares raw bytes: remains of a longer old name
  // behind the terminator would count as a change.
  std::memset(field, 0, sizeof field);
  std::memcpy(field, text.data(), std::min<size_t>(text.size(), kTextChars) * 2);
}

// The print job names the profile by its file name inside the printer's
// profile folder: a name holding a path separator or a drive would reach
// another place.
bool NamesAFolder(const std::u16string& file) { return file.find_first_of(u"\\/:") != std::u16string::npos; }

// --- The model's storage locations ---

const TextOption272* LocationRow(int i) {
  // Null past the last row, or without a model or list, which is what ends the loops that walk the
  // locations.
  const void* list = g_pModelTable ? g_pModelTable->pProfLocationList : nullptr;
  return i >= 0 && i < OptionListCount(list) ? OptionAt<TextOption272>(list, i) : nullptr;
}
std::u16string LocationName(const TextOption272* row) { return Field(row->szName, 48); }
std::u16string LocationText(UINT32 value) {
  WCHAR text[kColourProfileTextUnits] = {};
  GetProfileLocationText(value, text);
  return text;
}

}  // namespace

// Looks the key up in the model's location list. An empty or unknown key gives FALSE and leaves
// the value untouched; value may be null when just the presence matters.
BOOL FindProfileLocationValue(LPCSTR key, UINT32* value) {
  if (!key || !key[0]) return FALSE;
  for (int i = 0; const TextOption272* row = LocationRow(i); ++i)
    if (std::strncmp(row->szKey, key, sizeof row->szKey) == 0) {
      if (value) *value = UINT32(row->nValue);
      return TRUE;
    }
  return FALSE;
}

// Turns the web service's storage word into a key of the model's location list. An unknown word
// gives an empty text, which FindProfileLocationValue refuses, so that profile is later left out.
LPCSTR MapProfileLocationKeyword(LPCSTR keyword) {
  if (!keyword) return "";
  if (std::strcmp(keyword, "DownloadHdd") == 0) return "Prof_HDD";
  if (std::strcmp(keyword, "DownloadFlashRom") == 0) return "Prof_Flash";
  if (std::strcmp(keyword, "DownloadRam") == 0) return "Prof_Memory";
  return "";
}

namespace {

// The web service's list as the device library's three lists: the
// profiles that are on, scanner and monitor RGB profiles as RGB sources,
// CMYK printer profiles as simulations and destinations. A local-heap block.
ProfileInfoBlock* SplitDeviceProfileList(const BYTE* list) {
  // The count comes from the device: a negative one is taken as 0 and one above 20 as 20, so the
  // loop stays inside the buffer.
  INT16 stated = 0;
  std::memcpy(&stated, list, 2);
  const size_t count = std::min<size_t>(stated > 0 ? size_t(stated) : 0, kWsMaxEntries);
  std::vector<ProfileInfoEntry> kinds[3];
  for (size_t i = 0; i < count; ++i) {
    const BYTE* e = list + kWsEntries + i * kWsEntryBytes;
    if (AnsiField(e + kWsStatus, kWsName - kWsStatus) != "On") continue;
    const std::string cls = AnsiField(e + kWsClass, kWsSpace - kWsClass);
    const std::string space = AnsiField(e + kWsSpace, kWsEntryBytes - kWsSpace);
    const bool rgbSource = (cls == "Scnr" || cls == "Mntr") && space == "RGB";
    const bool printer = cls == "Prtr" && space == "CMYK";
    if (!rgbSource && !printer) continue;
    ProfileInfoEntry out{};
    // The entry was zeroed and the source field is 64 bytes at most, so the 128-byte name keeps a
    // terminator even when the source has none. The file name below works the same way.
    std::memcpy(out.szProfileName, e + kWsName, strnlen(reinterpret_cast<const char*>(e + kWsName), kWsFile - kWsName));
    std::memcpy(out.szFileName, e + kWsFile, strnlen(reinterpret_cast<const char*>(e + kWsFile), kWsStorage - kWsFile));
    const std::string keyword = AnsiField(e + kWsStorage, kWsClass - kWsStorage);
    const char* key = MapProfileLocationKeyword(keyword.c_str());
    std::memcpy(out.szLocation, key, std::strlen(key));
    // A CMYK printer profile can serve as simulation and as destination, so it goes into both
    // lists.
    if (rgbSource) kinds[0].push_back(out);
    else kinds[1].push_back(out), kinds[2].push_back(out);
  }
  const size_t entries = kinds[0].size() + kinds[1].size() + kinds[2].size();
  // The entries follow the header in the same allocation, and the list pointers lead into it, so a
  // single LocalFree releases the whole.
  auto* block = static_cast<ProfileInfoBlock*>(LocalAlloc(LPTR, sizeof(ProfileInfoBlock) + entries * sizeof(ProfileInfoEntry)));
  if (!block) return nullptr;
  auto* at = reinterpret_cast<ProfileInfoEntry*>(block + 1);
  for (int k = 0; k < 3; ++k) {
    block->lists[k].nCount = UINT32(kinds[k].size());
    block->lists[k].pEntries = at;
    if (!kinds[k].empty()) std::memcpy(at, kinds[k].data(), kinds[k].size() * sizeof(ProfileInfoEntry));
    at += kinds[k].size();
  }
  return block;
}

// The device's profiles into the page's device lists; a list the device
// did not give stays as it was.
void FetchDeviceProfiles(HWND page, PageState& st) {
  // The model decides between the web service's list and the device library. Both paths end in the
  // same block layout, and a null release function marks the block that came from LocalAlloc here.
  ProfileInfoBlock* block = nullptr;
  FreeProfileInfoFn release = nullptr;
  if (g_pModelTable && g_pModelTable->bColorProfileFromDevice) {
    std::vector<BYTE> list(kDevsvcProfileBytes, 0);
    if (FetchSheetDeviceList(page, st.ctx, SheetDeviceList::kProfile, list.data()))
      block = SplitDeviceProfileList(list.data());
  } else {
    auto isModelOk = DeviceLibraryFunction<IsModelOkFn>(kMIB_IsModelOK);
    auto request = DeviceLibraryFunction<ProfileRequestFn>(kMIB_ProfileRequest);
    release = DeviceLibraryFunction<FreeProfileInfoFn>(kMIB_FreeProfileInfo);
    char address[64] = {};
    DWORD length = 0;
    const std::u16string printer = PrinterNameOf(GetSheetPrinterHandle(st.ctx));
    // The request is made just when the release function was found too, since the library's block
    // could not be given back otherwise. The printer also needs a host address, and the library
    // must accept the device there.
    if (isModelOk && request && release &&
        GetPrinterHostAddress(printer.c_str(), address, sizeof address, &length) && address[0] && isModelOk(address))
      block = request(address);
  }
  // On failure the device lists keep what they held; they are cleared below, once there is a block
  // to read.
  if (!block) return;
  for (int k = 0; k < 3; ++k) {
    st.device[k].clear();
    const ProfileInfoList& l = block->lists[k];
    // The upper limit ends the loop early if the library reports an absurd count.
    for (UINT32 i = 0; l.pEntries && i < l.nCount && i < 10000; ++i) {
      const ProfileInfoEntry& e = l.pEntries[i];
      const std::string key(e.szLocation, strnlen(e.szLocation, sizeof e.szLocation));
      UINT32 value = 0;
      // A location the model does not know could not be shown or chosen, so the profile is
      // dropped.
      if (!FindProfileLocationValue(key.c_str(), &value)) continue;
      const std::u16string file =
          FromAnsi(std::string(e.szFileName, strnlen(e.szFileName, sizeof e.szFileName)), kTextChars);
      if (file.empty() || NamesAFolder(file)) continue;
      ProfileRecord r{};
      PutText(r.szProfileName,
              FromAnsi(std::string(e.szProfileName, strnlen(e.szProfileName, sizeof e.szProfileName)), kTextChars));
      PutText(r.szDownloadName, file);
      r.dwSrcType = value;
      r.nColorSpace = e.nColorSpace;
      st.device[k].push_back(r);
    }
  }
  // The block must go back the way it was made: through the library's own function or, for the web
  // service's list, through LocalFree.
  if (release) release(block);
  else LocalFree(block);
}

// --- The sheet's lists ---

size_t SheetListAt(int kind) { return sheet::kUiColourProfileLists + sheet::kUiColourProfileListStride * size_t(kind); }
// The order must match the tabs and the lists of ProfileInfoBlock, since one index serves them.
constexpr ColourProfileKind kKinds[3] = {ColourProfileKind::RgbSource, ColourProfileKind::Simulation,
                                         ColourProfileKind::Destination};

ProfileRecord* WorkingRecord(PageState& st, int kind, UINT32 n) {
  return st.edit[kind] ? reinterpret_cast<ProfileRecord*>(st.edit[kind] + size_t(n) * kColourProfileRecordBytes)
                       : nullptr;
}

// Edits go into copies, so Cancel has nothing to undo in the sheet's lists. The blocks start
// zeroed, which keeps unused records empty, and a stored count above the capacity is cut to it
// before copying.
void MakeWorkingCopies(PageState& st) {
  const BYTE* ui = GetSheetUiState(st.ctx);
  for (int k = 0; k < 3; ++k) {
    st.edit[k] = static_cast<BYTE*>(LocalAlloc(LPTR, kColourProfileListBytes));
    st.editCount[k] = 0;
    if (!ui || !st.edit[k]) continue;
    const BYTE* list = LoadField<const BYTE*>(ui, SheetListAt(k));
    const UINT32 count = std::min(LoadField<UINT32>(ui, SheetListAt(k) + sizeof(void*)), kColourProfileListCapacity);
    if (!list) continue;
    std::memcpy(st.edit[k], list, size_t(count) * kColourProfileRecordBytes);
    st.editCount[k] = count;
  }
  for (int k = 0; k < 3; ++k)
    if (st.edit[k]) st.start[k].assign(st.edit[k], st.edit[k] + size_t(st.editCount[k]) * kColourProfileRecordBytes);
}

// Compares sizes first, then bytes. Renaming a profile and naming it back therefore counts as no
// change, whereas a new order of the same records does count. A kind without a working copy has
// count 0 and an empty start, so it is unchanged.
bool Changed(const PageState& st, int k) {
  const size_t bytes = size_t(st.editCount[k]) * kColourProfileRecordBytes;
  return bytes != st.start[k].size() || (bytes && std::memcmp(st.edit[k], st.start[k].data(), bytes) != 0);
}

// --- The list views ---

using dialog_parts::ListCount;
using dialog_parts::ListData;
using dialog_parts::ListHeaderMargin;
using dialog_parts::ListSelected;
using dialog_parts::ListText;
using dialog_parts::ListTextWidth;
using dialog_parts::SelectListRow;
using dialog_parts::SetListText;

// The three texts of a list row in column order.
struct Row {
  std::u16string file, profile, location;
};
Row RowAt(HWND list, int i) { return {ListText(list, i, 0), ListText(list, i, 1), ListText(list, i, 2)}; }
// Adds the row at the end and returns its index, or -1 when the list refuses it. The data is 1 for
// a profile that came from the device and 0 for one typed by hand; deleting and editing depend on
// it.
int Append(HWND list, const Row& row, LPARAM data) {
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_PARAM;
  item.iItem = ListCount(list);
  item.pszText = const_cast<LPWSTR>(row.file.c_str());
  item.lParam = data;
  const int at = int(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
  if (at < 0) return -1;
  SetListText(list, at, 1, row.profile);
  SetListText(list, at, 2, row.location);
  return at;
}
Row RowOf(const ProfileRecord& r) {
  return {Field(r.szDownloadName, 41), Field(r.szProfileName, 41), LocationText(r.dwSrcType)};
}

HWND HeaderOf(HWND list) { return reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0)); }

// The model's own wording goes first; a missing or empty label falls back to the built-in English
// text.
std::u16string Label(LPCSTR key, const char16_t* builtIn) {
  const WCHAR* label = GetDispLabel("Dlg_ManageProfile", key);
  return label && label[0] ? label : builtIn;
}

std::u16string ColumnTitle(int column) {
  switch (column) {
    case 0: return Label("Prof_FileNameList", u"File Name");
    case 1: return Label("Prof_ProfNameList", u"Profile Name");
    default: return Label("Prof_LocationList", u"Location");
  }
}

void InsertColumns(HWND list) {
  if (!list) return;
  // Without HDS_BUTTONS the headings do not react to clicks as buttons, which suits lists that are
  // not sorted by column.
  if (HWND header = HeaderOf(list))
    SetWindowLongW(header, GWL_STYLE, GetWindowLongW(header, GWL_STYLE) & ~LONG(HDS_BUTTONS));
  for (int i = 0; i < 3; ++i) {
    std::u16string title = ColumnTitle(i);
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    column.pszText = title.data();
    column.iSubItem = i;
    column.cx = ListTextWidth(list, title) + 2 * ListHeaderMargin(list);
    SendMessageW(list, LVM_INSERTCOLUMNW, WPARAM(i), reinterpret_cast<LPARAM>(&column));
  }
}

// Each column as wide as its widest text (the file names with the row icon)
// where the rows draw it, at least 50 and never narrower than its heading.
void SizeColumns(HWND list) {
  if (!list) return;
  // The quarter of the base unit is the inset DrawCell puts before the text; without it the widest
  // text would be clipped.
  const int margin = ListHeaderMargin(list) + int(LOWORD(GetDialogBaseUnits())) / 4;
  int widest[3] = {0, 0, 0};
  for (int i = 0; i < ListCount(list); ++i)
    for (int c = 0; c < 3; ++c) widest[c] = std::max(widest[c], ListTextWidth(list, ListText(list, i, c)));
  for (int c = 0; c < 3; ++c) {
    const int heading = ListTextWidth(list, ColumnTitle(c)) + 2 * ListHeaderMargin(list);
    // With a file name 80 wide, a heading margin of 6 and a base unit of 8, the first column needs
    // 80 + 16 + 8 = 104. The 16 are the icon that DrawFileListName leaves room for.
    SendMessageW(list, LVM_SETCOLUMNWIDTH, WPARAM(c), std::max({50, widest[c] + (c == 0 ? 16 : 0) + margin, heading}));
  }
}

// A profile is identified by file name, without regard to case, and location. The profile name is
// just a label, so two entries may share it.
bool SameProfile(const ProfileRecord& r, const std::u16string& file, UINT32 location) {
  return lstrcmpiW(Field(r.szDownloadName, 41).c_str(), file.c_str()) == 0 && r.dwSrcType == location;
}
// Searches the shown tab's device list. The pointer leads into that vector and lasts until the
// list is filled again.
const ProfileRecord* FindDeviceRecord(const PageState& st, const std::u16string& file, UINT32 location) {
  for (const ProfileRecord& r : st.device[st.tab])
    if (SameProfile(r, file, location)) return &r;
  return nullptr;
}

// The device list holds the tab's device profiles that the working copy
// does not list; the user list the working copy, each row marked 1 when it
// came from the device.
void ShowLists(HWND page, PageState& st) {
  HWND device = Item(page, kDeviceList), user = Item(page, kUserList);
  SendMessageW(device, LVM_DELETEALLITEMS, 0, 0);
  SendMessageW(user, LVM_DELETEALLITEMS, 0, 0);
  const int k = st.tab;
  for (const ProfileRecord& r : st.device[k]) {
    bool listed = false;
    for (UINT32 n = 0; n < st.editCount[k] && !listed; ++n)
      listed = SameProfile(*WorkingRecord(st, k, n), Field(r.szDownloadName, 41), r.dwSrcType);
    if (!listed) Append(device, RowOf(r), 1);
  }
  for (UINT32 n = 0; n < st.editCount[k]; ++n) {
    const ProfileRecord& r = *WorkingRecord(st, k, n);
    // The mark is worked out anew on each showing, so a stored entry whose profile the device no
    // longer reports becomes editable like a typed one.
    Append(user, RowOf(r), FindDeviceRecord(st, Field(r.szDownloadName, 41), r.dwSrcType) ? 1 : 0);
  }
  {
    // Clearing the edits sends EN_CHANGE; inside the scope OnNameEdited ignores it instead of
    // treating it as typing.
    dialog_frame::RefreshScope scope(page);
    SetDlgItemTextW(page, kFile, u"");
    SetDlgItemTextW(page, kName, u"");
  }
  SizeColumns(device);
  SizeColumns(user);
}

// The user list's rows into the tab's working copy: names and the location
// whose text the row shows; a record keeps the colour space code of the
// device's profile (or of the record it was) and 0 when typed in new.
void StoreShown(HWND page, PageState& st) {
  HWND user = Item(page, kUserList);
  const int k = st.tab;
  if (!st.edit[k]) return;
  // The records are overwritten in place while rows may have moved up after a deletion, so the old
  // colour space codes are looked up in this copy.
  std::vector<ProfileRecord> before(st.editCount[k]);
  for (UINT32 n = 0; n < st.editCount[k]; ++n) before[n] = *WorkingRecord(st, k, n);
  const int rows = std::min(ListCount(user), int(kColourProfileListCapacity));
  for (int i = 0; i < rows; ++i) {
    const Row row = RowAt(user, i);
    ProfileRecord* r = WorkingRecord(st, k, UINT32(i));
    PutText(r->szDownloadName, row.file);
    PutText(r->szProfileName, row.profile);
    for (int l = 0; const TextOption272* loc = LocationRow(l); ++l)
      if (LocationName(loc) == row.location) {
        r->dwSrcType = UINT32(loc->nValue);
        break;
      }
    // The device's record goes first, since its code is the current one; the earlier record serves
    // when the device does not report the profile.
    const ProfileRecord* known = FindDeviceRecord(st, row.file, r->dwSrcType);
    for (size_t b = 0; !known && b < before.size(); ++b)
      if (SameProfile(before[b], row.file, r->dwSrcType)) known = &before[b];
    r->nColorSpace = known ? known->nColorSpace : 0;
  }
  // Records behind the last row are cleared, because Commit copies the full capacity into the
  // sheet and deleted entries would travel along.
  std::memset(st.edit[k] + size_t(rows) * kColourProfileRecordBytes, 0,
              size_t(kColourProfileListCapacity - UINT32(rows)) * kColourProfileRecordBytes);
  st.editCount[k] = UINT32(rows);
}

// --- Buttons and the check of the selected entry ---

void UpdateButtons(HWND page, const PageState& st) {
  HWND device = Item(page, kDeviceList), user = Item(page, kUserList);
  const int users = ListCount(user), devices = ListCount(device), chosen = ListSelected(user);
  dialog_parts::EnableVisible(page, kAdd, ListSelected(device) >= 0 && users < kMaxEntries);
  dialog_parts::EnableVisible(page, kNew, users < kMaxEntries);
  // Adding all goes in one step or not at all: 4 device profiles and 6 entries fit the limit of
  // 10, 5 and 6 do not.
  dialog_parts::EnableVisible(page, kAddAll, devices > 0 && devices + users <= kMaxEntries);
  for (int id : {kDelete, kNameLabel, kName}) dialog_parts::EnableVisible(page, id, chosen >= 0);
  // The file name and location of a device profile say where it lies in the printer, so they can
  // be edited for typed entries alone; the profile name can be edited for both.
  const bool typed = chosen >= 0 && ListData(user, chosen) == 0;
  dialog_parts::EnableVisible(page, kFileLabel, typed);
  dialog_parts::EnableVisible(page, kFile, typed);
  // The box opens when no constraint closes it, there are at least two locations to choose from
  // and the entry was typed by hand.
  const bool location = st.locationOpen && st.locations >= 2 && typed;
  dialog_parts::EnableVisible(page, kLocationLabel, location);
  dialog_parts::EnableVisible(page, kLocation, location);
  // This must come last, since the calls above would switch controls on again that the missing
  // permission closes.
  dialog_frame::DisablePermissionList(page, st.ctx, kPermissionIds);
}

// The selected user entry: a file name, not shared with its location by
// another entry or a device profile, and a short name where the model asks.
bool SelectedEntryValid(HWND page) {
  // Just the selected entry is checked. That is enough because AfterEdit disables the lists, the
  // tab and OK while it is wrong, so the user cannot move on from a bad entry. With nothing
  // selected there is nothing to check.
  HWND user = Item(page, kUserList);
  const int chosen = ListSelected(user);
  if (chosen < 0) return true;
  WCHAR file[kTextChars + 2] = {};
  GetDlgItemTextW(page, kFile, file, kTextChars + 1);
  if (!file[0] || NamesAFolder(file) || !IsProfileFileNameUnique(page)) return false;
  return !(g_pModelTable && g_pModelTable->nColorProfileFileNameType == 2 && !IsValidShortFileName(file));
}

// Runs after a change to the selected entry. A wrong entry locks both lists, their buttons, the
// tab and OK, leaving the edits and Cancel; a correct one opens them again.
void AfterEdit(HWND page, const PageState& st) {
  const bool valid = SelectedEntryValid(page);
  HWND dialog = DialogOf(page);
  for (int id : {kDeviceList, kAdd, kAddAll, kDelete, kUserList, kNew})
    if (HWND c = Item(page, id)) EnableWindow(c, valid);
  for (HWND c : {GetDlgItem(dialog, IDOK), GetDlgItem(dialog, kTab)})
    if (c) EnableWindow(c, valid);
  // The loop above enabled the buttons without regard to counts and selection, so UpdateButtons
  // has to narrow them afterwards.
  if (valid) UpdateButtons(page, st);
  DispHint(page, st.ctx, kHintEdit, TRUE);
}

// --- Commands ---

void FocusAfterMove(HWND page, HWND from, int at) {
  // Called after a row was removed. The selection goes to the row that moved up into its place, or
  // to the last one: removing index 3 of 4 rows selects index 2. An emptied list passes the focus
  // to OK.
  if (ListCount(from) == 0) {
    SetFocus(GetDlgItem(DialogOf(page), IDOK));
    return;
  }
  SetFocus(from);
  SelectListRow(from, std::min(at, ListCount(from) - 1));
}

// Moves the selected device row to the user list. The working copy is not touched here; StoreShown
// picks the row up later.
void OnAdd(HWND page, PageState& st) {
  HWND device = Item(page, kDeviceList), user = Item(page, kUserList);
  SelectListRow(user, -1);
  const int from = ListSelected(device);
  if (from >= 0 && ListCount(user) < kMaxEntries) {
    // The texts must be read before the row is deleted, as they exist nowhere else in this shape.
    const Row row = RowAt(device, from);
    SendMessageW(device, LVM_DELETEITEM, WPARAM(from), 0);
    SelectListRow(user, Append(user, row, 1));
    SizeColumns(user);
    FocusAfterMove(page, device, from);
  }
  UpdateButtons(page, st);
}

// Moves rows from the top until the device list is empty, which keeps their order. Nothing moves
// when the sum would pass the limit, even if some rows would fit.
void OnAddAll(HWND page, PageState& st) {
  HWND device = Item(page, kDeviceList), user = Item(page, kUserList);
  SelectListRow(user, -1);
  if (ListCount(device) + ListCount(user) <= kMaxEntries) {
    // Drawing is held back during the loop and has to be switched on again on both lists
    // afterwards, or they would stay frozen.
    SendMessageW(device, WM_SETREDRAW, FALSE, 0);
    SendMessageW(user, WM_SETREDRAW, FALSE, 0);
    while (ListCount(device) > 0) {
      const Row row = RowAt(device, 0);
      SendMessageW(device, LVM_DELETEITEM, 0, 0);
      SelectListRow(user, Append(user, row, 1));
    }
    SizeColumns(user);
    SendMessageW(device, WM_SETREDRAW, TRUE, 0);
    SendMessageW(user, WM_SETREDRAW, TRUE, 0);
  }
  UpdateButtons(page, st);
}

void OnDelete(HWND page, PageState& st) {
  HWND device = Item(page, kDeviceList), user = Item(page, kUserList);
  SelectListRow(device, -1);
  const int chosen = ListSelected(user);
  if (chosen < 0) return;
  WCHAR file[kTextChars + 2] = {}, name[kTextChars + 2] = {};
  GetDlgItemTextW(page, kFile, file, kTextChars + 1);
  GetDlgItemTextW(page, kName, name, kTextChars + 1);
  // Asked before anything changes, with both names in the question, so No leaves the lists as they
  // were.
  if (ShowModelMessageBoxText(page, 5, 6, 325, MB_YESNO | MB_ICONQUESTION, file, name) == IDNO) return;
  // Row and mark are read while the row still exists; both are needed below to return a device
  // profile.
  const Row row = RowAt(user, chosen);
  const bool fromDevice = ListData(user, chosen) != 0;
  SendMessageW(user, LVM_DELETEITEM, WPARAM(chosen), 0);
  {
    dialog_frame::RefreshScope scope(page);
    SetDlgItemTextW(page, kFile, u"");
    SetDlgItemTextW(page, kName, u"");
  }
  // A device profile goes back to the left list, where it can be added again. A typed entry exists
  // nowhere else and is gone.
  if (fromDevice) {
    SelectListRow(device, Append(device, row, 1));
    SizeColumns(device);
  }
  FocusAfterMove(page, user, chosen);
  UpdateButtons(page, st);
}

// A value the combo box does not hold leaves -1, which clears its selection.
void SelectLocation(HWND page, UINT32 value) {
  HWND combo = Item(page, kLocation);
  int row = -1;
  for (int i = 0; i < int(SendMessageW(combo, CB_GETCOUNT, 0, 0)); ++i)
    if (UINT32(SendMessageW(combo, CB_GETITEMDATA, WPARAM(i), 0)) == value) row = i;
  SendMessageW(combo, CB_SETCURSEL, WPARAM(row), 0);
}

// The location that OnPageInit copied from the defaults into the sheet's settings, or 0 when there
// are no settings.
UINT32 DefaultLocation(const PageState& st) {
  const OEMDEV* s = GetSheetDocSettings(st.ctx);
  return s ? UINT32(s->dwProfSrcType) : 0;
}

// Adds an empty typed row with the default location and selects it. Its missing file name fails
// the check in AfterEdit, so the lists, the tab and OK stay locked until a valid name is typed.
void OnNew(HWND page, PageState& st) {
  HWND user = Item(page, kUserList);
  SelectListRow(Item(page, kDeviceList), -1);
  if (ListCount(user) >= kMaxEntries) return;
  SelectLocation(page, DefaultLocation(st));
  SelectListRow(user, Append(user, {u"", u"", LocationText(DefaultLocation(st))}, 0));
  AfterEdit(page, st);
  SetFocus(Item(page, kFile));
  DispHint(page, st.ctx, kHintEdit, TRUE);
}

// Copies the typed text into the selected row as it changes. The row is what StoreShown reads, so
// the edits need no saving of their own.
void OnNameEdited(HWND page, const PageState& st, int edit) {
  // Texts set by the page itself must not be written back to a row as if the user had typed them.
  if (dialog_frame::Refreshing(page)) return;
  HWND user = Item(page, kUserList);
  SelectListRow(Item(page, kDeviceList), -1);
  WCHAR text[kTextChars + 2] = {};
  GetDlgItemTextW(page, edit, text, kTextChars + 1);
  const int chosen = ListSelected(user);
  if (chosen >= 0) SetListText(user, chosen, edit == kFile ? 0 : 1, text);
  AfterEdit(page, st);
}

void OnLocationChosen(HWND page, const PageState& st) {
  // The row takes the location's display text; StoreShown finds the value again from that text.
  HWND user = Item(page, kUserList), combo = Item(page, kLocation);
  SelectListRow(Item(page, kDeviceList), -1);
  const LRESULT sel = SendMessageW(combo, CB_GETCURSEL, 0, 0);
  const int chosen = ListSelected(user);
  if (sel >= 0 && chosen >= 0)
    SetListText(user, chosen, 2, LocationText(UINT32(SendMessageW(combo, CB_GETITEMDATA, WPARAM(sel), 0))));
  AfterEdit(page, st);
}

// A user row became selected: its names into the edits, its location in
// the combo box.
void ShowChosen(HWND page, const PageState& st) {
  HWND user = Item(page, kUserList), combo = Item(page, kLocation);
  const int chosen = ListSelected(user);
  if (chosen >= 0) {
    const Row row = RowAt(user, chosen);
    // Filling the edits raises EN_CHANGE; without the scope that would run AfterEdit in the middle
    // of a selection, with one edit still showing the former entry.
    dialog_frame::RefreshScope scope(page);
    SetDlgItemTextW(page, kFile, row.file.substr(0, kTextChars).c_str());
    SetDlgItemTextW(page, kName, row.profile.substr(0, kTextChars).c_str());
    for (int i = 0; i < int(SendMessageW(combo, CB_GETCOUNT, 0, 0)); ++i) {
      WCHAR text[64] = {};
      SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
      // Rows hold the location as text, so the combo box entry is found by its text as well.
      if (lstrcmpiW(text, row.location.c_str()) == 0) {
        SendMessageW(combo, CB_SETCURSEL, WPARAM(i), 0);
        break;
      }
    }
  }
  UpdateButtons(page, st);
}

// OK: the shown list into its working copy, the working copies into the
// sheet and the user's registry. A list the user left as it was is not
// written again: a stored list the sheet could not read (damaged) stays for
// the user to mend rather than being replaced by an empty one.
void Commit(HWND page, PageState& st) {
  // Other tabs were stored when they were left; the shown one still exists just in the list rows,
  // so it has to be stored before the loop.
  StoreShown(page, st);
  BYTE* ui = GetSheetUiState(st.ctx);
  const HANDLE printer = GetSheetPrinterHandle(st.ctx);
  for (int k = 0; k < 3; ++k) {
    if (!st.edit[k]) continue;
    if (ui) {
      BYTE* list = LoadField<BYTE*>(ui, SheetListAt(k));
      // A sheet without a list of this kind gets a block here. Its pointer is kept in the sheet's
      // state, so the block outlives the page and is not freed by it.
      if (!list) {
        list = static_cast<BYTE*>(LocalAlloc(LPTR, kColourProfileListBytes));
        StoreField(ui, SheetListAt(k), list);
      }
      if (list) {
        // The full capacity is copied, so records the user deleted are overwritten with zeros.
        std::memcpy(list, st.edit[k], kColourProfileListBytes);
        StoreField<UINT32>(ui, SheetListAt(k) + sizeof(void*), st.editCount[k]);
      }
    }
    if (Changed(st, k)) WriteColourProfileList(kKinds[k], printer, st.edit[k], st.editCount[k]);
  }
}

// --- Drawing ---

void DrawCell(const DRAWITEMSTRUCT* item, RECT cell, const std::u16string& text) {
  HWND list = item->hwndItem;
  const COLORREF colour = GetSysColor(!IsWindowEnabled(list)               ? COLOR_GRAYTEXT
                                      : (item->itemState & ODS_SELECTED) ? COLOR_HIGHLIGHTTEXT
                                                                         : COLOR_WINDOWTEXT);
  const COLORREF oldColour = SetTextColor(item->hDC, colour);
  // Transparent text leaves the row background, which DrawRow has painted before, visible behind
  // the letters.
  const int oldMode = SetBkMode(item->hDC, TRANSPARENT);
  SIZE size{};
  GetTextExtentPoint32W(item->hDC, text.c_str(), int(text.size()), &size);
  const int x = cell.left + int(LOWORD(GetDialogBaseUnits())) / 4;
  const int y = (cell.top + cell.bottom - size.cy) / 2;
  ExtTextOutW(item->hDC, x, y, ETO_CLIPPED, &cell, text.c_str(), UINT(text.size()), nullptr);
  SetBkMode(item->hDC, oldMode);
  SetTextColor(item->hDC, oldColour);
}

int ColumnWidth(HWND list, int column) { return int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(column), 0)); }

// The rectangle of a column of the row (column 0 from the row's left edge).
RECT ColumnRect(const DRAWITEMSTRUCT* item, int column) {
  // With columns 100 and 80 wide, column 1 runs from the row's left edge + 100 to + 180.
  RECT r = item->rcItem;
  for (int c = 0; c < column; ++c) r.left += ColumnWidth(item->hwndItem, c);
  r.right = r.left + ColumnWidth(item->hwndItem, column);
  return r;
}

void DrawRow(const DRAWITEMSTRUCT* item) {
  HWND list = item->hwndItem;
  const bool enabled = IsWindowEnabled(list), selected = (item->itemState & ODS_SELECTED) != 0;
  if (item->itemAction == ODA_DRAWENTIRE || item->itemAction == ODA_SELECT) {
    const int back = selected ? (enabled ? COLOR_HIGHLIGHT : COLOR_INACTIVECAPTION)
                              : (enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    // The background wipes the old row, so it must come before the icon and the texts.
    FillRect(item->hDC, &item->rcItem, GetSysColorBrush(back));
    DrawFileListIcon(nullptr, item);
    DrawFileListName(nullptr, item);
    DrawFileListColumns(nullptr, item);
    DrawCell(item, ColumnRect(item, 2), ListText(list, int(item->itemID), 2));
  }
  // DrawFocusRect inverts, so a second call at the same place removes the frame. A pure focus
  // change therefore just toggles it, while a full redraw adds it again over the fresh background
  // when the list has the focus.
  if (item->itemAction == ODA_FOCUS || ((item->itemState & ODS_FOCUS) && GetFocus() == list))
    DrawFocusRect(item->hDC, &item->rcItem);
}

// --- Page start ---

void InsertTabs(HWND tab) {
  const std::u16string captions[3] = {Label("Prof_RGBColor", u"RGB Color"), Label("Prof_Simulation", u"Simulation"),
                                      Label("Prof_Destination", u"Destination")};
  for (int i = 0; i < 3; ++i) {
    std::u16string text = captions[i];
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text.data();
    SendMessageW(tab, TCM_INSERTITEMW, WPARAM(i), reinterpret_cast<LPARAM>(&item));
  }
}

// The order matters: the state is attached before controls are filled, since their notifications
// need it, and the working copies and device profiles are loaded before ShowLists compares them.
BOOL OnPageInit(HWND page, const void* ctx) {
  auto* st = new PageState;
  st->ctx = ctx;
  SetWindowLongPtrW(page, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(st));
  SetWindowLongPtrW(page, DWLP_USER, reinterpret_cast<LONG_PTR>(ctx));
  ReplaceDlgDispStringCmn(page, GetCommonDispStringTable());
  if (const DlgDispString* table = FindDispStringTable("Dlg_ManageProfile")) ReplaceDlgDispString(page, table);
  CreateToolWindows(page);
  st->tooltip = CreateTooltipWindow(page);
  StoreStopIconRect(page, StopIconTable);
  // Entries typed by hand start in the model's default location.
  OEMDEV* s = GetSheetDocSettings(ctx);
  const OEMDEV* defaults = GetSheetDefaultDocSettings(ctx);
  if (s && defaults) s->dwProfSrcType = defaults->dwProfSrcType;
  DoConstraints(0, page, st->tooltip, 0, -1);
  // Read after DoConstraints has run, because the stop state of the location is a result of it.
  st->locationOpen = IsCtrlNotStopped(page, kLocationStop) != FALSE;
  HWND tab = GetDlgItem(DialogOf(page), kTab);
  InsertTabs(tab);
  // A tab control without a selection answers -1, which is taken as the first list.
  st->tab = std::max(0, int(SendMessageW(tab, TCM_GETCURSEL, 0, 0)));
  InsertColumns(Item(page, kDeviceList));
  InsertColumns(Item(page, kUserList));
  MakeWorkingCopies(*st);
  FetchDeviceProfiles(page, *st);
  SendDlgItemMessageW(page, kFile, EM_LIMITTEXT, kTextChars, 0);
  SendDlgItemMessageW(page, kName, EM_LIMITTEXT, kTextChars, 0);
  ShowLists(page, *st);
  HWND combo = Item(page, kLocation);
  SendMessageW(combo, CB_SETITEMHEIGHT, 0, 16);
  for (int i = 0; const TextOption272* row = LocationRow(i); ++i) {
    const std::u16string name = LocationName(row);
    const LRESULT at = SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    // The value travels with the item, so it can be found whatever position the combo box gave the
    // text.
    if (at >= 0) SendMessageW(combo, CB_SETITEMDATA, WPARAM(at), LPARAM(row->nValue));
    ++st->locations;
  }
  SelectLocation(page, DefaultLocation(*st));
  // Needs the number of locations counted just above; called earlier it would keep the location
  // box off.
  UpdateButtons(page, *st);
  DispHint(page, ctx, kHintStart, TRUE);
  return FALSE;
}

// Runs for OK and Cancel alike and frees what the page owns; the sheet's blocks are separate and
// stay. The pointer is cleared before the delete so that later messages find no state.
void OnPageDestroy(HWND page, PageState* st) {
  for (int k = 0; k < 3; ++k) {
    if (st->edit[k]) LocalFree(st->edit[k]);
    st->edit[k] = nullptr;
    st->editCount[k] = 0;
    st->device[k].clear();
  }
  if (st->tooltip) DestroyWindow(st->tooltip);
  SetWindowLongPtrW(page, GWLP_USERDATA, 0);
  delete st;
}

// A dialog procedure's return value just says that the message was handled; the sender of the
// WM_PAGE messages gets its result from DWLP_MSGRESULT.
INT_PTR Answer(HWND page, LONG_PTR result) {
  SetWindowLongPtrW(page, DWLP_MSGRESULT, result);
  return TRUE;
}

BOOL OnPageNotify(HWND page, PageState& st, const NMHDR* header) {
  if (!header || header->code != UINT(LVN_ITEMCHANGED)) return FALSE;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  if (header->idFrom == UINT(kUserList)) {
    // A change of selection is reported for the row that loses it and for the one that gains it.
    // Reacting to the gain alone fills the edits once, from the new row.
    if ((change->uNewState & LVIS_SELECTED) && !(change->uOldState & LVIS_SELECTED)) ShowChosen(page, st);
  } else if (header->idFrom == UINT(kDeviceList)) {
    UpdateButtons(page, st);
  }
  return TRUE;
}

BOOL OnPageCommand(HWND page, PageState& st, WPARAM wParam) {
  switch (wParam) {
    case MAKEWPARAM(kAdd, BN_CLICKED): OnAdd(page, st); return TRUE;
    case MAKEWPARAM(kAddAll, BN_CLICKED): OnAddAll(page, st); return TRUE;
    case MAKEWPARAM(kDelete, BN_CLICKED): OnDelete(page, st); return TRUE;
    case MAKEWPARAM(kNew, BN_CLICKED): OnNew(page, st); return TRUE;
    case MAKEWPARAM(kFile, EN_CHANGE): OnNameEdited(page, st, kFile); return TRUE;
    case MAKEWPARAM(kName, EN_CHANGE): OnNameEdited(page, st, kName); return TRUE;
    // EN_UPDATE comes before EN_CHANGE, so the text is checked before OnNameEdited copies it into
    // the row.
    case MAKEWPARAM(kFile, EN_UPDATE):
    case MAKEWPARAM(kName, EN_UPDATE):
      if (!dialog_frame::Refreshing(page)) CheckTextBoxChange(page, st.ctx, LOWORD(wParam), kTextChars);
      return TRUE;
    case MAKEWPARAM(kFile, EN_KILLFOCUS): return TRUE;
    case MAKEWPARAM(kLocation, CBN_SELENDOK): OnLocationChosen(page, st); return TRUE;
    default: return FALSE;
  }
}

}  // namespace

void DrawFileListIcon(void*, const DRAWITEMSTRUCT* item) {
  if (!item) return;
  // Centres the 16-pixel icon in the height of the row.
  const int y = item->rcItem.top + (item->rcItem.bottom - item->rcItem.top - 16) / 2;
  dialog_parts::DrawMaskedPicture(item->hDC, item->rcItem.left, y, 188, 189);
}

void DrawFileListName(void*, const DRAWITEMSTRUCT* item) {
  if (!item) return;
  RECT cell = ColumnRect(item, 0);
  // Starts 16 pixels in, leaving the space where DrawFileListIcon has drawn.
  cell.left = item->rcItem.left + 16;
  DrawCell(item, cell, ListText(item->hwndItem, int(item->itemID), 0));
}

void DrawFileListColumns(void*, const DRAWITEMSTRUCT* item) {
  if (!item) return;
  DrawCell(item, ColumnRect(item, 1), ListText(item->hwndItem, int(item->itemID), 1));
}

INT_PTR ManageProfilePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  // The device side sees the message first and may answer it in place of this procedure.
  if (dialog_frame::OfferToDevice(kPageTemplate, page, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(page, message, wParam, lParam);
  if (message == WM_INITDIALOG) return OnPageInit(page, reinterpret_cast<const void*>(lParam));
  PageState* st = StateOf(page);
  if (!st) return FALSE;
  switch (message) {
    // Asked while the old tab is still current: st->tab still names the old list, so the rows go
    // into the right working copy. An answer of 1 keeps the user on the tab.
    case WM_PAGE_QUERYLEAVE:
      if (!SelectedEntryValid(page)) return Answer(page, 1);
      StoreShown(page, *st);
      return Answer(page, 0);
    // Sent after the tab has changed. The lists are rebuilt from the working copy of the new tab,
    // which relies on the leave message having stored the old one.
    case WM_PAGE_ENTER:
      st->tab = std::max(0, int(SendMessageW(GetDlgItem(DialogOf(page), kTab), TCM_GETCURSEL, 0, 0)));
      ShowLists(page, *st);
      UpdateButtons(page, *st);
      return Answer(page, 0);
    // The answer tells the dialog whether it may close: 0 keeps it open, 1 follows a finished
    // Commit.
    case WM_PAGE_COMMIT:
      // An entry that does not pass its check is never stored.
      if (!SelectedEntryValid(page)) return Answer(page, 0);
      Commit(page, *st);
      return Answer(page, 1);
    case WM_PAGE_REFRESH: {
      HWND focus = GetFocus();
      if (focus && (focus == Item(page, kDeviceList) || focus == Item(page, kUserList))) InvalidateRect(page, nullptr, TRUE);
      return TRUE;
    }
    case WM_NOTIFY: return OnPageNotify(page, *st, reinterpret_cast<const NMHDR*>(lParam));
    case WM_COMMAND: return OnPageCommand(page, *st, wParam);
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      if (!item) return FALSE;
      if (item->CtlID == UINT(kHintIcon)) DrawHintIcon(page, item);
      else if (item->CtlID == UINT(kLocationStop)) ReqDrawStopInfoIcon(page, kLocationStop, item, StopIconTable);
      else if (item->CtlID == UINT(kDeviceList) || item->CtlID == UINT(kUserList)) DrawRow(item);
      else return FALSE;
      return TRUE;
    }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kPageHelpIds); return TRUE;
    case WM_DESTROY: OnPageDestroy(page, st); return FALSE;
    default: return FALSE;
  }
}

namespace {

// The child page, or null when it could not be made or the dialog is being destroyed.
HWND PageOf(HWND dialog) { return reinterpret_cast<HWND>(GetWindowLongPtrW(dialog, GWLP_USERDATA)); }

// The page over the tab control's display area, at its top-left corner.
void PlacePage(HWND dialog, HWND page) {
  HWND tab = GetDlgItem(dialog, kTab);
  RECT area{};
  GetWindowRect(tab, &area);
  // With FALSE the message turns the tab's window rectangle into its display area. Both are in
  // screen coordinates, so they are mapped to the dialog before the page is moved.
  SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&area), 2);
  SetWindowPos(page, HWND_TOP, area.left, area.top, 0, 0, SWP_NOSIZE);
  ShowWindow(page, SW_SHOW);
  EnableWindow(page, TRUE);
}

// Dialogs keep the look of the tab they sit in where the system can.
void ThemePage(HWND page) {
  OSVERSIONINFOW v{};
  v.dwOSVersionInfoSize = sizeof v;
  // The theme library exists from Windows XP, version 5.1, on. It is loaded by name so that the
  // driver still starts on older systems.
  if (!GetVersionExW(&v) || v.dwPlatformId != VER_PLATFORM_WIN32_NT ||
      (v.dwMajorVersion < 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion < 1)))
    return;
  HMODULE theme = LoadLibraryW(u"uxtheme.dll");
  if (!theme) return;
  using EnableTextureFn = HRESULT(WINAPI*)(HWND, DWORD);
  if (auto enable = reinterpret_cast<EnableTextureFn>(GetProcAddress(theme, "EnableThemeDialogTexture")))
    enable(page, 6);
  FreeLibrary(theme);
}

}  // namespace

INT_PTR ManageProfileDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  INT_PTR hooked = 0;
  if (dialog_frame::OfferToDevice(kDialogTemplate, dialog, message, wParam, lParam, &hooked)) return hooked;
  ComboTipDlgHook(dialog, message, wParam, lParam);
  switch (message) {
    case WM_INITDIALOG: {
      const auto* ctx = reinterpret_cast<const void*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      ReplaceDlgDispStringCmn(dialog, GetCommonDispStringTable());
      if (const DlgDispString* table = FindDispStringTable("Dlg_ManageProfile")) ReplaceDlgDispString(dialog, table);
      HWND page = CreateChildPage(dialog, kPageTemplate, ManageProfilePageProc, ctx);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(page));
      if (page) ThemePage(page);
      // Posted so that it runs once the dialog has finished its setup; FALSE below keeps the
      // system from choosing a focus itself.
      PostMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, kTab)), TRUE);
      return FALSE;
    }
    case WM_SHOWWINDOW:
      // The page is placed when the dialog is being shown, not when it is hidden.
      if (wParam)
        if (HWND page = PageOf(dialog)) PlacePage(dialog, page);
      return FALSE;
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE)
        if (HWND page = PageOf(dialog)) PostMessageW(page, WM_PAGE_REFRESH, 0, 0);
      return FALSE;
    case WM_NOTIFY: {
      const auto* header = reinterpret_cast<const NMHDR*>(lParam);
      HWND page = PageOf(dialog);
      if (!header || header->idFrom != UINT(kTab) || !page) return FALSE;
      if (header->code == UINT(TCN_SELCHANGING)) {
        // The page's answer becomes the answer to the notification, and a nonzero one makes the
        // tab control refuse the change.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, SendMessageW(page, WM_PAGE_QUERYLEAVE, 0, 0));
        return TRUE;
      }
      if (header->code == UINT(TCN_SELCHANGE)) SendMessageW(page, WM_PAGE_ENTER, 0, 0);
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDOK:
          // OK closes when the page has stored its lists, or at once when there is no page; a
          // refused commit leaves the dialog open.
          if (HWND page = PageOf(dialog); !page || SendMessageW(page, WM_PAGE_COMMIT, 0, 0)) EndDialog(dialog, IDOK);
          return TRUE;
        // Nothing is written to the sheet's lists or the registry; the working copies go with the
        // page.
        case IDCANCEL: EndDialog(dialog, IDCANCEL); return TRUE;
        case kHelp: ShowDriverHelp(dialog, HELP_CONTEXT, kHelpContext); return TRUE;
        default: return FALSE;
      }
    case WM_HELP:
    case WM_CONTEXTMENU: dialog_frame::HelpMessage(message, wParam, lParam, kDialogHelpIds); return TRUE;
    case WM_DESTROY:
      // Destroying the page runs OnPageDestroy; the handle is cleared afterwards so that later
      // messages do not reach a dead window.
      if (HWND page = PageOf(dialog)) DestroyWindow(page);
      SetWindowLongPtrW(dialog, GWLP_USERDATA, 0);
      return FALSE;
    default: return FALSE;
  }
}
