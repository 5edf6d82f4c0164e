// The fax driver's property sheets and DocumentProperties: the sheet state
// every page of ZEMRAS_U receives (a layout the page library reads by
// offset), which pages appear with their titles, the forwarders to the page
// procedures, and the results written back into the caller's DEVMODE or
// the printer's data.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "byte_fields.h"
#include "model/disp_strings.h"
#include "oemdev.h"
#include "plat/compstui.h"
#include "plat/drvui.h"
#include "plat/printoem.h"
#include "plat/prsht.h"
#include "plat/resource.h"
#include "plat/user.h"
#include "system_library.h"
#include "uicore.h"

// Printer initialisation (printer_event.cpp).
ZEMRA_EXPORT INT _UduPrinterEventInitialize(LPCWSTR name);

namespace uicore {
namespace {

// The sheet state's fields (a contract with the page library).
constexpr DWORD kStateSize = 131384;
constexpr DWORD kStateLayout = 0;  // 16-bit: 0 document sheets, 256 device sheets
// The page table starts at 32 and holds 20 rows of 128 bytes, so it ends at 2592, below the help
// file's name at 2624.
constexpr DWORD kStateSelf = 8, kStateSizeField = 16, kStatePageCount = 24, kStatePages = 32;
// The help path's room runs from 5240 to 5760, which is 260 characters with the terminator, and
// the change-allowed field follows directly.
constexpr DWORD kStateHelpName = 2624, kStatePrinter = 3152, kStatePrinterName = 3160, kStateHelpPath = 5240;
constexpr DWORD kStateChangeAllowed = 5760, kStateMode = 5764, kStateKind = 5768;
// The saved and the working settings each have 9136 bytes: 5816 to 14952 and 14952 to 24088. A
// context larger than that would run into the field behind it.
constexpr DWORD kStateWorkingPtr = 5776, kStateSavedPtr = 5784, kStateSaved = 5816, kStateWorking = 14952;
// One slot of 176 bytes for each possible page: 20 slots from 24088 end exactly at 27608, where
// the host's callback is kept.
constexpr DWORD kStatePageHandles = 24088, kStatePageHandleStep = 176;
constexpr DWORD kStateHostCallback = 27608, kStateHostSheet = 27616;
// The page library's two settings buffers (35440, 43080), its host mode
// (50728) and work area (50748, 78,906 bytes) start zeroed with the state.
constexpr DWORD kStatePrinterKinds = 50732, kStateDeviceTalkArea = 50910;
constexpr DWORD kStateMyTabShown = 58540, kStateStandardHidden = 58544;
constexpr DWORD kStateHeaderFooterSize = 63028, kStateHeaderFooter = 63032;
// The overlay pointer at 63052 and the block pointer at 121350 are not on 8-byte boundaries, so
// these fields are read and written through LoadField and StoreField rather than through a typed
// pointer.
constexpr DWORD kStateOverlaySize = 63048, kStateOverlay = 63052;
constexpr DWORD kStateComBlock = 121350, kStateDriverPassword = 121530, kStateSelf2 = 131376;
// This library's own fields, in bytes neither the page library nor the
// layout gives another use: the state's heap and the template library.
constexpr DWORD kStateHeap = 5792, kStateTemplates = 5800;
// Bounds both the page table and the page handle slots; raising it would push either one into the
// fields behind it.
constexpr int kMaxPages = 20;

// Stored at kStateKind. BuildSheetState also raises kStatePrinterKinds for the user-default and
// the device kind, the two that edit a printer's defaults rather than one document.
enum SheetKindValue : INT32 { kDocumentSheet = 0, kAdvancedSheet = 1, kUserDefaultSheet = 2, kDeviceSheet = 3 };

// One row of the page table.
#pragma pack(push, 1)
struct PageRow {
  DLGPROC proc;
  INT32 templateId;
  HMODULE module;
  INT32 iconId;
  DWORD flags;
  WCHAR title[50];
};
#pragma pack(pop)
// 8 + 4 + 8 + 4 + 4 bytes and 50 characters of 2 bytes make 128. Without the packing the module
// handle would move from offset 12 to 16 and the table would no longer fit its layout.
static_assert(sizeof(PageRow) == 128);
constexpr DWORD kRowHelp = 1, kRowModule = 4;  // and 2: an icon by its id (unused here)

constexpr WCHAR kHelpFile[] = u"ZEMRAS__.HLP";
constexpr DWORD kDriverPasswordBytes = 76;
constexpr INT32 kMyTabTemplate = 800;
constexpr INT32 kMyTabIcon = 920;
constexpr ULONG_PTR kStockIcon = 64062;
constexpr ULONG_PTR kDeviceSheetTitle = 64717;

// Points into the state itself, so the result is valid only until DestroySheetState.
FaxContext* Working(BYTE* state) { return reinterpret_cast<FaxContext*>(state + kStateWorking); }
HANDLE PrinterOf(BYTE* state) { return LoadField<HANDLE>(state, kStatePrinter); }
LPCWSTR PrinterNameOf(BYTE* state) { return reinterpret_cast<LPCWSTR>(state + kStatePrinterName); }

// A state this library made: its own address at both ends and its size.
bool IsSheetState(const BYTE* state) {
  return state && LoadField<const BYTE*>(state, kStateSelf) == state &&
         LoadField<const BYTE*>(state, kStateSelf2) == state && LoadField<DWORD>(state, kStateSizeField) == kStateSize;
}

// ---- Page procedures --------------------------------------------------------

BYTE* StateOfPage(HWND window) {
  // DWLP_USER holds the PROPSHEETPAGEW pointer that ForwardPage kept at WM_INITDIALOG; its lParam
  // is the state AddSheetPages put there. Messages that arrive before WM_INITDIALOG find nothing
  // here and give null.
  const auto* page = reinterpret_cast<const PROPSHEETPAGEW*>(GetWindowLongPtrW(window, DWLP_USER));
  BYTE* state = page ? reinterpret_cast<BYTE*>(page->lParam) : nullptr;
  return IsSheetState(state) ? state : nullptr;
}

// The forwarder of one page procedure of ZEMRAS_U, looked up at each
// message; without it every message is answered TRUE. The sheet's result
// is set on apply, and the public settings follow the private ones when a
// page is left.
template <const char* Name>
INT_PTR CALLBACK ForwardPage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto proc = UiProc<DLGPROC>(Name);
  if (!proc) return TRUE;
  // Stored before the page procedure runs, so that the state can already be found for any
  // notification the procedure causes while it initialises.
  if (message == WM_INITDIALOG) SetWindowLongPtrW(window, DWLP_USER, lParam);
  // The page procedure goes first: the steps below then work on the settings as the page left
  // them, and its own answer is returned unchanged.
  const INT_PTR result = proc(window, message, wParam, lParam);
  if (message != WM_NOTIFY || !lParam) return result;
  BYTE* state = StateOfPage(window);
  if (!state) return result;
  switch (reinterpret_cast<const NMHDR*>(lParam)->code) {
    case PSN_APPLY:
      // With no page on the sheet there is no first page handle to report the result for.
      if (LoadField<INT32>(state, kStatePageCount) > 0) {
        const auto callback = LoadField<PFNCOMPROPSHEET>(state, kStateHostCallback);
        const HANDLE first = LoadField<HANDLE>(state, kStatePageHandles);
        // The result is reported on the first page's handle, whichever page was applied. CPSUI_OK
        // here is what later reaches the sheet functions as PROPSHEETUI_REASON_SET_RESULT and lets
        // them store the settings.
        if (callback) callback(LoadField<HANDLE>(state, kStateHostSheet), CPSFUNC_SET_RESULT,
                               reinterpret_cast<LPARAM>(first), CPSUI_OK);
      }
      break;
    case PSN_KILLACTIVE:
      UpdatePublicDevmode(Working(state), PrinterOf(state), PrinterNameOf(state));
      break;
    default:
      break;
  }
  return result;
}

// Named arrays because a string literal cannot be a template argument; each name gives ForwardPage
// an instance of its own, with a plain DLGPROC address for the page table.
constexpr char kMyTabProc[] = "Prc_DocMyTabProc", kFaxProc[] = "Prc_DocFaxProc", kBasicProc[] = "Prc_DocPaper1Proc",
               kLayoutProc[] = "Prc_DocPaper2Proc", kStampProc[] = "Prc_DocWOProc",
               kQualityProc[] = "Prc_DocQualityMonoProc", kVersionProc[] = "Prc_DocVersionProc",
               kConfigureProc[] = "Prc_PrnDeviceOptionProc", kSettingsProc[] = "Prc_PrnSettingsProc";

// Ties a dialog template of the template library to the forwarder that serves it.
struct PageKind {
  INT32 templateId;
  DLGPROC forwarder;
};
constexpr PageKind kMyTabPage{kMyTabTemplate, ForwardPage<kMyTabProc>};
// The order here is the order of the tabs, as SelectSheetPages adds the rows from first to last.
constexpr PageKind kDocumentPages[] = {{100, ForwardPage<kBasicProc>},   {101, ForwardPage<kLayoutProc>},
                                       {104, ForwardPage<kStampProc>},   {196, ForwardPage<kQualityProc>},
                                       {106, ForwardPage<kVersionProc>}};
constexpr PageKind kFaxPage{171, ForwardPage<kFaxProc>};
constexpr PageKind kDevicePages[] = {{177, ForwardPage<kConfigureProc>}, {184, ForwardPage<kSettingsProc>}};

// ---- Pages and titles ---------------------------------------------------------

struct TitleKey {
  // Every template that shares this title; a page is matched by its template id alone.
  std::initializer_list<INT32> ids;
  const char* table;
  const char* key;
};
// LoadPageTitles takes the first row that lists the template: the quality page's 196 stands in the
// Property_6 row and so gets Prop_Quality. A template in no row keeps an empty title.
const TitleKey kTitleKeys[] = {
    {{100, 200}, "Property_1", "Prop_Basic"},
    {{101, 201}, "Property_2", "Prop_Layout"},
    {{112, 113, 203, 2288}, "Property_3", "Prop_CoverPage"},
    {{104, 190, 204}, "Property_4", "Prop_WatermarksForms"},
    {{105, 196, 205, 2531}, "Property_6", "Prop_Quality"},
    {{106}, "Property_7", "Prop_Version"},
    {{102, 156, 177, 207}, "Property_10", "Prop_Configure"},
    {{107, 157, 184, 208}, "Property_11", "Prop_Settings"},
    {{109, 110, 202}, "Property_12", "Prop_Finisher"},
    {{161}, "Property_13", "Prop_Initialize"},
    {{171}, "Property_FAX", "Prop_Fax"},
    {{800}, "Property_MT1", "Prop_MyTab1"},
};

// The pages' titles from the model data beside this library (through the
// page library's reader, loaded for the call); empty without it.
void LoadPageTitles(BYTE* state, int count) {
  const std::u16string path = SiblingPath(u"ZEMRAS_U.DLL");
  HMODULE ui = path.empty() ? nullptr : LoadLibraryW(path.c_str());
  // The titles then stay zeroed, and AddSheetPages leaves out PSP_USETITLE, so each page shows the
  // caption of its dialog template.
  if (!ui) return;
  if (auto text = GET_EXPORT(ui, SetDispStringSingle)) {
    for (int i = 0; i < count; ++i) {
      auto* row = reinterpret_cast<PageRow*>(state + kStatePages + i * sizeof(PageRow));
      for (const TitleKey& k : kTitleKeys) {
        if (std::find(k.ids.begin(), k.ids.end(), row->templateId) == k.ids.end()) continue;
        // The reader writes up to a message slot: read aside, then keep what
        // the row's title holds.
        WCHAR title[300] = {};
        if (text(OwnModule(), k.table, k.key, title)) {
          WCHAR kept[50] = {};
          // Copies at most 49 characters; the 50th stays zero from the initialiser, so a longer
          // text is cut but still terminated.
          for (size_t n = 0; n + 1 < 50 && title[n]; ++n) kept[n] = title[n];
          std::memcpy(row->title, kept, sizeof(kept));
        }
        // Only the first matching key is tried, even when the reader has no text for it.
        break;
      }
    }
  }
  FreeLibrary(ui);
}

}  // namespace

// Works out what each user class may see and edit of My Tab; the index is the class MyTabDisplay
// assigns. Without management the model's display values stand as they are. With it, a model of
// {1, 1, 0} and MT_MngOpen 2 gives {2, 2, 0} unshared and {2, 2, 2} shared.
MyTabRights ApplyMyTabManagement(const FaxModelSwitches& model, const DevOptionArea& area) {
  MyTabRights r;
  std::copy(std::begin(model.myTabOpen), std::end(model.myTabOpen), r.display);
  if (!model.myTabManagement) return r;
  // Only a class the model opens with 1 follows the managed value; 0 and 2 are kept.
  for (int& d : r.display)
    if (d == 1) d = area.MT_MngOpen;
  // Sharing overrides the model for classes 1 and 2, even where the loop above left a class
  // hidden.
  if (area.MT_MngShare) r.display[1] = r.display[2] = area.MT_MngOpen;
  // Class 0 takes the managed edit right either way. Classes 1 and 2 take it only when not shared;
  // when shared they keep the default of MyTabRights.
  r.edit[0] = area.MT_MngEdit;
  if (!area.MT_MngShare) r.edit[1] = r.edit[2] = area.MT_MngEdit;
  return r;
}

// Answers for a given class without finding out who the user is and without changing the state
// LastMyTabState returns. A class outside 0 to 2 counts as hidden.
int MyTabDisplayOfClass(const FaxModelSwitches& model, const DevOptionArea& area, int userClass) {
  if (userClass < 0 || userClass > 2) return 0;
  return ApplyMyTabManagement(model, area).display[userClass];
}

namespace {
// Guards g_myTab, which MyTabDisplay replaces whole and LastMyTabState copies, so a reader gets a
// class and rights that belong together.
std::mutex g_myTabLock;
MyTabSheetState g_myTab;
}  // namespace

// Returns a copy of what the latest document sheet found; a device sheet does not change it, and
// before the first document sheet it is the initial value.
MyTabSheetState LastMyTabState() {
  std::lock_guard<std::mutex> lock(g_myTabLock);
  return g_myTab;
}

// True only for OS code 103, one non-null buffer used as both input and output, a stated size of
// 0, and a process that is explorer.exe directly in the Windows directory. For example, the
// directory C:\WINNT matches the process c:/winnt/EXPLORER.EXE.
bool IsExplorerDefaultsRequest(int osCode, const std::u16string& processPath, const std::u16string& windowsDir,
                               const void* out, const void* in, LONG outSize) {
  if (osCode != 103 || !out || out != in || outSize != 0 || windowsDir.empty()) return false;
  // A directory that already ends in a separator, such as a drive's root, must not get a second
  // one, or the lengths would differ.
  const bool separated = windowsDir.back() == u'\\' || windowsDir.back() == u'/';
  const std::u16string explorer = windowsDir + (separated ? u"" : u"\\") + u"explorer.exe";
  // Equal lengths are required before the loop, which indexes both strings by the same position.
  if (explorer.size() != processPath.size()) return false;
  // Folds only ASCII letters and the slash, so the comparison does not depend on the user's
  // locale.
  auto fold = [](char16_t c) { return c == u'/' ? u'\\' : c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (size_t i = 0; i < explorer.size(); ++i)
    if (fold(explorer[i]) != fold(processPath[i])) return false;
  return true;
}

namespace {

// The My Tab display of the user's class (a printer without a local key, an
// administrator of the printer, another user): 0 hidden, 1 with the
// standard pages, 2 alone. The class and the rights of every class are kept
// for the process.
int MyTabDisplay(HANDLE printer, LPCWSTR name, const DevOptionArea& area) {
  // Class 1, the ordinary user, stands unless a test below changes it. IsRemoteJob is asked first
  // and gives 2, so an administrator of such a printer is still class 2; otherwise a successful
  // open with administer access gives 0.
  int userClass = 1;
  PRINTER_DEFAULTSW admin{nullptr, nullptr, PRINTER_ACCESS_ADMINISTER};
  HANDLE h = nullptr;
  if (IsRemoteJob(printer, 0)) {
    userClass = 2;
  } else if (name && name[0] && OpenPrinterW(const_cast<LPWSTR>(name), &h, &admin)) {
    userClass = 0;
    // The handle served only to test the access right.
    ClosePrinter(h);
  }
  const MyTabRights rights = ApplyMyTabManagement(ModelSwitches(), area);
  {
    // The rights are worked out before the lock is taken, so it covers just the assignment.
    std::lock_guard<std::mutex> lock(g_myTabLock);
    g_myTab = {userClass, rights};
  }
  return rights.display[userClass];
}

// The pages of the sheet, in order, into the page table.
int SelectSheetPages(BYTE* state, bool device) {
  // Needs the working settings in place, because My Tab depends on their device options. A device
  // sheet gets 2 pages; a document sheet gets 6 with My Tab hidden, 7 with it among the standard
  // pages, and 2 (My Tab and Fax) with it alone.
  int count = 0;
  auto add = [&](const PageKind& k) {
    // A page beyond the table's 20 rows is dropped rather than written into the fields behind the
    // table.
    if (count >= kMaxPages) return;
    auto* row = reinterpret_cast<PageRow*>(state + kStatePages + count * sizeof(PageRow));
    row->proc = k.forwarder;
    row->templateId = k.templateId;
    // The row's module and its flag are filled in later by AddSheetPages, once the template
    // library is loaded.
    row->flags = kRowHelp;
    ++count;
  };
  if (device) {
    for (const PageKind& k : kDevicePages) add(k);
  } else {
    const int myTab = MyTabDisplay(PrinterOf(state), PrinterNameOf(state), Working(state)->dev.DevOption);
    if (myTab) add(kMyTabPage);
    add(kFaxPage);
    if (myTab != 2)
      for (const PageKind& k : kDocumentPages) add(k);
    StoreField<INT32>(state, kStateMyTabShown, myTab ? 1 : 0);
    StoreField<INT32>(state, kStateStandardHidden, myTab == 2 ? 1 : 0);
  }
  StoreField<INT32>(state, kStatePageCount, count);
  // Titles are looked up by template id, so the rows must be filled first.
  LoadPageTitles(state, count);
  std::memcpy(state + kStateHelpName, kHelpFile, sizeof(kHelpFile));
  return count;
}

// ---- The sheet state ----------------------------------------------------------

void DestroySheetState(BYTE* state) {
  if (!state) return;
  // Read before the wipe below, since the handle is kept in the very block that is cleared and
  // then released.
  HANDLE heap = LoadField<HANDLE>(state, kStateHeap);
  if (BYTE* hf = LoadField<BYTE*>(state, kStateHeaderFooter)) HeapFree(heap, 0, hf);
  if (BYTE* ov = LoadField<BYTE*>(state, kStateOverlay)) HeapFree(heap, 0, ov);
  if (auto* block = LoadField<DeviceServiceComBlock*>(state, kStateComBlock)) {
    // The block came from the device talk's comCreate, not from the state's heap, so it goes back
    // through comDelete; HeapDestroy would not release it.
    const DeviceTalk talk = BoundDeviceTalk();
    if (talk.comDelete) talk.comDelete(block);
  }
  // The state held the settings and the stored driver password.
  SecureZeroMemory(state, kStateSize);
  // Releases the state itself with everything else in its heap, so no pointer into the state may
  // be used after this.
  HeapDestroy(heap);
}

// The state of a new sheet for the printer, with its working and saved
// settings; null when memory is short.
BYTE* BuildSheetState(HANDLE printer, LPCWSTR givenName, const DEVMODEW* in, DWORD mode, bool device, bool permitted,
                      bool explorerDefaults = false) {
  // Each sheet has a growable heap of its own, so one HeapDestroy ends the state and its buffers
  // together.
  HANDLE heap = HeapCreate(0, 0, 0);
  if (!heap) return nullptr;
  // Zeroed memory matters: null fields tell DestroySheetState what was never made, and the copied
  // strings below get their terminator from it.
  auto* state = static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, kStateSize));
  if (!state) {
    HeapDestroy(heap);
    return nullptr;
  }
  // The two addresses and the size are what IsSheetState checks. They also mean that a state
  // cannot be moved or copied to another address.
  StoreField<BYTE*>(state, kStateSelf, state);
  StoreField<BYTE*>(state, kStateSelf2, state);
  StoreField<DWORD>(state, kStateSizeField, kStateSize);
  // The heap's handle in the reserved bytes before the closing address.
  StoreField<HANDLE>(state, kStateHeap, heap);
  StoreField<HANDLE>(state, kStatePrinter, printer);
  std::u16string name = givenName ? std::u16string(givenName) : PrinterName(printer);
  // 259 characters leave the last of 260 as the terminator. The shortened name is also the one
  // BuildSettings receives.
  if (name.size() > 259) name.resize(259);
  std::memcpy(state + kStatePrinterName, name.c_str(), name.size() * sizeof(WCHAR));
  // The first match decides: device, then DM_ADVANCED, then user default. A request with both
  // DM_ADVANCED and DM_USER_DEFAULT is therefore an advanced sheet.
  INT32 kind = kDocumentSheet;
  if (device) {
    StoreField<WORD>(state, kStateLayout, 256);
    kind = kDeviceSheet;
  } else if (mode & DM_ADVANCED) {
    kind = kAdvancedSheet;
  } else if ((mode & DM_USER_DEFAULT) || explorerDefaults) {
    kind = kUserDefaultSheet;
  }
  StoreField<INT32>(state, kStateKind, kind);
  StoreField<INT32>(state, kStateMode, device ? 0 : INT32(mode));
  StoreField<INT32>(state, kStateChangeAllowed, permitted ? 1 : 0);
  StoreField<INT32>(state, kStatePrinterKinds, kind == kUserDefaultSheet || kind == kDeviceSheet ? 1 : 0);
  StoreField<FaxContext*>(state, kStateWorkingPtr, Working(state));
  StoreField<BYTE*>(state, kStateSavedPtr, state + kStateSaved);
  // The caller's DEVMODE is merged in only for a document sheet that was given one; a device sheet
  // starts from the printer's own settings.
  const int request = kCopyContext | (device || !in ? 0 : kMerge);
  if (!BuildSettings(Working(state), device ? nullptr : in, printer, name.c_str(), request)) {
    // Possible this early because the buffers and the block are still null and are skipped.
    DestroySheetState(state);
    return nullptr;
  }
  // Taken right after building, so the saved copy holds the settings as they were when the sheet
  // was opened.
  std::memcpy(state + kStateSaved, Working(state), kContextSize);
  SelectSheetPages(state, device);
  // The page library's buffers and the device's lists.
  for (const auto& [name, sizeAt, bufferAt] :
       {std::tuple{"PVRA_Sizeof_HeaderFooter", kStateHeaderFooterSize, kStateHeaderFooter},
        std::tuple{"PVRA_Sizeof_OverlayList", kStateOverlaySize, kStateOverlay}}) {
    // Both size functions are called through the one signature of PVRA_Sizeof_HeaderFooter. Here
    // name is the export's name and hides the printer's name above.
    const auto size = UiProc<decltype(&PVRA_Sizeof_HeaderFooter)>(name);
    if (!size) continue;
    const DWORD bytes = size();
    BYTE* buffer = bytes ? static_cast<BYTE*>(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes)) : nullptr;
    // Size and pointer agree: when the export gives 0 or memory is short, the size is stored as 0
    // beside a null buffer.
    StoreField<DWORD>(state, sizeAt, buffer ? bytes : 0);
    StoreField<BYTE*>(state, bufferAt, buffer);
  }
  const DeviceTalk talk = BoundDeviceTalk();
  if (talk.comCreate) StoreField<DeviceServiceComBlock*>(state, kStateComBlock, talk.comCreate());
  // The help file beside the driver.
  WCHAR dir[MAX_PATH] = {};
  DWORD needed = 0;
  if (GetPrinterDriverDirectoryW(nullptr, nullptr, 1, reinterpret_cast<BYTE*>(dir), sizeof(dir), &needed)) {
    // Version 3 printer drivers are installed in the subdirectory 3 of the driver directory.
    std::u16string help = std::u16string(dir) + u"\\3\\" + kHelpFile;
    // A path of 260 characters or more is not stored, which leaves the field empty instead of cut
    // short.
    if (help.size() < 260) std::memcpy(state + kStateHelpPath, help.c_str(), help.size() * sizeof(WCHAR));
  }
  return state;
}

// The sheet's copy of the printer's stored driver password, kept as stored
// (enciphered); the device talk deciphers it where it needs it.
void TakeDriverPassword(BYTE* state) {
  // Only a value of exactly 76 bytes is taken; a missing, shorter or longer one leaves the state's
  // field zeroed.
  BYTE stored[kDriverPasswordBytes] = {};
  DWORD type = 0, got = 0;
  if (GetPrinterDataW(PrinterOf(state), const_cast<LPWSTR>(u"PivotraDrvUserPass"), &type, stored, sizeof(stored),
                      &got) == ERROR_SUCCESS &&
      got == sizeof(stored))
    std::memcpy(state + kStateDriverPassword, stored, sizeof(stored));
  // The stack copy is wiped here, the state's copy by DestroySheetState.
  SecureZeroMemory(stored, sizeof(stored));
}

// A page whose template the template library lacks is left off the sheet
// (the others move up in the page table), with a line to the debugger.
void LeaveOffPagesWithoutTemplate(BYTE* state, HMODULE templates) {
  // Without the library no template can be looked up, so every page is kept.
  if (!templates) return;
  const int count = std::min(LoadField<INT32>(state, kStatePageCount), kMaxPages);
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    auto* row = reinterpret_cast<PageRow*>(state + kStatePages + i * sizeof(PageRow));
    if (!FindResourceW(templates, MAKEINTRESOURCEW(row->templateId), RT_DIALOG)) {
      WCHAR line[160] = {};
      wsprintfW(line, u"ZEMRAS_C: page %d left off the sheet: ZEMRAS_S.DLL has no such template\n", row->templateId);
      OutputDebugStringW(line);
      continue;
    }
    // Rows only move towards the front. If a device sheet lacks template 177, row 1 is copied to
    // row 0, row 1 is zeroed below and the count becomes 1.
    if (kept != i) std::memcpy(state + kStatePages + kept * sizeof(PageRow), row, sizeof(PageRow));
    ++kept;
  }
  std::memset(state + kStatePages + kept * sizeof(PageRow), 0, (count - kept) * sizeof(PageRow));
  StoreField<INT32>(state, kStatePageCount, kept);
}

// Creates the sheet's pages and hands them to the host: 1, or -1 when the
// host refuses a page (the state is then destroyed).
LONG AddSheetPages(PPROPSHEETUI_INFO info, BYTE* state) {
  const std::u16string path = SiblingPath(u"ZEMRAS_S.DLL");
  HMODULE templates = path.empty() ? nullptr : LoadLibraryW(path.c_str());
  // Kept in the state so that FreeSheet can release the library when the sheet ends; the pages
  // need it loaded until then.
  StoreField<HMODULE>(state, kStateTemplates, templates);
  // The callback and the sheet handle must be in the state before a page is shown, as ForwardPage
  // reports through them on apply.
  StoreField<PFNCOMPROPSHEET>(state, kStateHostCallback, info->pfnComPropSheet);
  StoreField<HANDLE>(state, kStateHostSheet, info->hComPropSheet);
  LeaveOffPagesWithoutTemplate(state, templates);
  // Read again, since LeaveOffPagesWithoutTemplate may have lowered the count.
  const int count = std::min(LoadField<INT32>(state, kStatePageCount), kMaxPages);
  for (int i = 0; i < count; ++i) {
    auto* row = reinterpret_cast<PageRow*>(state + kStatePages + i * sizeof(PageRow));
    if (templates) {
      row->module = templates;
      row->flags |= kRowModule;
    }
    PROPSHEETPAGEW page{};
    page.dwSize = PROPSHEETPAGEW_V3_SIZE;
    // PSP_USETITLE is set only for a row with a title; otherwise the dialog template's caption is
    // shown.
    page.dwFlags = (row->flags & kRowHelp ? PSP_HASHELP : 0) | (row->title[0] ? PSP_USETITLE : 0);
    page.hInstance = row->module;
    page.pszTemplate = MAKEINTRESOURCEW(row->templateId);
    page.pszTitle = row->title;
    page.pfnDlgProc = row->proc;
    // This is how each page finds the shared state: StateOfPage reads it back from the page
    // structure.
    page.lParam = reinterpret_cast<LPARAM>(state);
    if (row->templateId == kMyTabTemplate && templates) {
      page.dwFlags |= PSP_USEHICON;
      page.hIcon = LoadIconW(templates, MAKEINTRESOURCEW(kMyTabIcon));
    }
    HPROPSHEETPAGE h = CreatePropertySheetPageW(&page);
    const LONG_PTR added =
        h ? info->pfnComPropSheet(info->hComPropSheet, CPSFUNC_ADD_HPROPSHEETPAGE, reinterpret_cast<LPARAM>(h), 0) : 0;
    if (!added) {
      // A page the host did not accept still belongs to this code; an accepted one belongs to the
      // host.
      if (h) DestroyPropertySheetPage(h);
      if (templates) FreeLibrary(templates);
      DestroySheetState(state);
      return -1;
    }
    // Slot i belongs to row i. The handle in slot 0 is the one ForwardPage names when it reports
    // the result.
    StoreField<LONG_PTR>(state, kStatePageHandles + i * kStatePageHandleStep, added);
  }
  // Set only after every page was accepted; the host passes it back with the later reasons, where
  // the sheet functions take the state from it.
  info->UserData = reinterpret_cast<ULONG_PTR>(state);
  return 1;
}

void FreeSheet(BYTE* state) {
  // The library's handle is read from the state, so it must be released before the state is wiped.
  if (HMODULE templates = LoadField<HMODULE>(state, kStateTemplates)) FreeLibrary(templates);
  DestroySheetState(state);
}

// The working settings' public part, private part and envelope into the
// caller's DEVMODE, sealed with a fresh checksum.
void CopySheetResult(BYTE* state, DEVMODEW* out) {
  FaxContext* c = Working(state);
  // Brings the public part in line with the private settings first, so that the two halves copied
  // below agree.
  UpdatePublicDevmode(c, PrinterOf(state), PrinterNameOf(state));
  BYTE* o = reinterpret_cast<BYTE*>(out);
  std::memcpy(o, c->dmPublic, sizeof(c->dmPublic));
  std::memcpy(o + kOemdevOffset, &c->oemdev, sizeof(c->oemdev));
  std::memcpy(o + kMarkerOffset, &c->marker, 8);
  auto* s = reinterpret_cast<OEMDEV_FAX*>(o + kOemdevOffset);
  // Summed over the caller's copy and only after the private part is in place; a later change to
  // the covered bytes would make the checksum stale.
  s->dwChecksum = oemdev::SumWords(s, oemdev::kFrameFax.checksumSpan);
}

// Without an output buffer the answer is the size the caller must allocate. With one, it is filled
// only when the mode asks for DM_UPDATE or DM_COPY; any other mode returns 1 and leaves it
// untouched.
LONG DocumentPropertiesNoUI(DOCUMENTPROPERTYHEADER* h) {
  if (!h->pdmOut) return LONG(kFaxDevmodeSize);
  if (h->fMode & (DM_UPDATE | DM_COPY))
    BuildSettings(h->pdmOut, h->pdmIn, h->hPrinter, h->pszPrinterName, kCopyDevmode | kMerge);
  return 1;
}

// Returns -1 when the library or its export is missing, the same as a failed sheet.
// CommonPropertySheetUIW returns after the sheet is closed, so the library can be released right
// behind it.
LONG RunCommonPropertySheet(HWND window, PFNPROPSHEETUI sheet, LPARAM header, DWORD* result) {
  HMODULE ui = zemra::LoadSystemLibrary(u"compstui.dll");
  if (!ui) return -1;
  const auto show = GET_EXPORT(ui, CommonPropertySheetUIW);
  const LONG shown = show ? show(window, sheet, header, result) : -1;
  FreeLibrary(ui);
  return shown;
}

// The device sheet's printer: its stored DEVMODE made present, and the
// printer initialised when it never was.
void PrepareDevicePrinter(BYTE* state) {
  HANDLE printer = PrinterOf(state);
  DWORD needed = 0;
  // The first call, with no buffer, only obtains the size needed.
  GetPrinterW(printer, 8, nullptr, 0, &needed);
  std::vector<BYTE> info(needed ? needed : sizeof(PRINTER_INFO_8W));
  if (needed && GetPrinterW(printer, 8, info.data(), needed, &needed) &&
      !reinterpret_cast<PRINTER_INFO_8W*>(info.data())->pDevMode) {
    // Level 8 holds the printer's global default DEVMODE; it is set from the working settings only
    // when the printer has none, so an existing one is not replaced.
    PRINTER_INFO_8W set{Working(state)->Public()};
    SetPrinterW(printer, 8, reinterpret_cast<BYTE*>(&set), 0);
  }
  const LPCWSTR name = PrinterNameOf(state);
  // IsPrinterInitialized also answers TRUE when the printer cannot be opened or its flag cannot be
  // read, so initialisation runs only for a printer known to lack it.
  if (name[0] && !IsPrinterInitialized(name)) {
    ::_UduPrinterEventInitialize(name);
    // Marks the printer, so that the next device sheet does not initialise it again.
    SetInitializeDataFlag(name);
  }
}

// The device's options asked at the opening of a device sheet, when its
// device talk is on; a changed answer is taken into the settings, which are
// then written for the printer.
void AskDeviceAtOpening(BYTE* state) {
  FaxContext* c = Working(state);
  if (!c->dev.DevOption.AutoAcquisition) return;
  const auto init = UiProc<fax_bidi::DevicePropertySheetsInit*>("Bidi_DevicePropertySheets_Init");
  if (!init) return;
  // The device options are collected in a copy, so the working options stay as they were when the
  // call fails or reports no change.
  DevOptionArea area = c->dev.DevOption;
  BOOL options = FALSE, trays = FALSE, key = FALSE;
  if (init(PrinterOf(state), PrinterNameOf(state), LoadField<DeviceServiceComBlock*>(state, kStateComBlock), &area,
           state + kStateDeviceTalkArea, &c->oemdev, &options, &trays, &key) != 0)
    return;
  if (!options && !trays && !key) return;
  c->dev.DevOption = area;
  // The public settings are refreshed before writing, and the windows are told last, when the new
  // settings are already stored.
  UpdatePublicDevmode(c, PrinterOf(state), PrinterNameOf(state));
  WritePrivateDevSettings(c, PrinterOf(state));
  AnnounceDevmodeChange(PrinterNameOf(state));
}

}  // namespace
}  // namespace uicore

using namespace uicore;

// One entry for two uses: without info it is a plain request on the header in lParam, otherwise a
// step in the life of a sheet chosen by info->Reason. INIT builds the state and keeps it in
// UserData, SET_RESULT writes to the caller, and DESTROY releases the state.
ZEMRA_EXPORT LONG WINAPI DrvDocumentPropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) {
    auto* h = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(lParam);
    if (!h) return -1;
    h->cbOut = kFaxDevmodeSize;
    if (h->fMode == 0) return LONG(kFaxDevmodeSize);
    return DocumentPropertiesNoUI(h);
  }
  auto* h = reinterpret_cast<DOCUMENTPROPERTYHEADER*>(info->lParamInit);
  BYTE* state = reinterpret_cast<BYTE*>(info->UserData);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      if (!h) return -1;
      // Windows 2000's shell edits a printer's default settings through a
      // plain document sheet: it counts as a user-default sheet.
      WCHAR process[MAX_PATH] = {}, windows[MAX_PATH] = {};
      // A path that fails or does not fit becomes an empty string below, and
      // IsExplorerDefaultsRequest then says no.
      const DWORD n = GetModuleFileNameW(nullptr, process, MAX_PATH);
      const UINT w = GetWindowsDirectoryW(windows, MAX_PATH);
      const bool explorer =
          IsExplorerDefaultsRequest(GetOsVersionCode(), std::u16string(process, n < MAX_PATH ? n : 0),
                                    std::u16string(windows, w < MAX_PATH ? w : 0), h->pdmOut, h->pdmIn, h->cbOut);
      state = BuildSheetState(h->hPrinter, h->pszPrinterName, h->pdmIn, h->fMode, false,
                              !(h->fMode & DM_NOPERMISSION), explorer);
      if (!state) return -1;
      TakeDriverPassword(state);
      return AddSheetPages(info, state);
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      if (!header) return -1;
      // The sheet has no Apply button, so settings are taken when it is closed with OK.
      header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      header->pTitle = const_cast<LPWSTR>(u"");
      header->hInst = reinterpret_cast<HINSTANCE>(OwnModule());
      header->IconID = kStockIcon;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      // UserData is cleared after the release, so a second call finds null and gets -1 instead of
      // freeing twice.
      if (!IsSheetState(state)) return -1;
      FreeSheet(state);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* r = reinterpret_cast<SETRESULT_INFO*>(lParam);
      if (!IsSheetState(state) || !r) return -1;
      // The caller's DEVMODE is written only on OK and only when the mode asks for output; a
      // cancelled sheet leaves it as it was.
      if (h && h->pdmOut && r->Result == CPSUI_OK && (h->fMode & (DM_UPDATE | DM_COPY))) CopySheetResult(state, h->pdmOut);
      // Becomes the result RunCommonPropertySheet hands back, which DrvDocumentProperties returns
      // to its caller.
      info->Result = ULONG_PTR(r->Result);
      return 1;
    }
    default:
      return -1;
  }
}

// Follows the same steps as the document sheet, but works on the printer: there is no caller's
// DEVMODE, and OK writes the settings as the printer's own.
ZEMRA_EXPORT LONG WINAPI DrvDevicePropertySheets(PPROPSHEETUI_INFO info, LPARAM lParam) {
  if (!info) return -1;
  auto* h = reinterpret_cast<DEVICEPROPERTYHEADER*>(info->lParamInit);
  BYTE* state = reinterpret_cast<BYTE*>(info->UserData);
  switch (info->Reason) {
    case PROPSHEETUI_REASON_INIT: {
      if (!h) return -1;
      state = BuildSheetState(h->hPrinter, h->pszPrinterName, nullptr, 0, true, !(h->Flags & DPS_NOPERMISSION));
      if (!state) return -1;
      // Runs first, so that the printer has a DEVMODE and its initial data before the password is
      // read and the device is asked.
      PrepareDevicePrinter(state);
      // Puts the password into the state before AskDeviceAtOpening hands the state's device talk
      // area to the page library.
      TakeDriverPassword(state);
      AskDeviceAtOpening(state);
      return AddSheetPages(info, state);
    }
    case PROPSHEETUI_REASON_GET_INFO_HEADER: {
      auto* header = reinterpret_cast<PROPSHEETUI_INFO_HEADER*>(lParam);
      if (!header) return -1;
      header->Flags = PSUIHDRF_NOAPPLYNOW | PSUIHDRF_PROPTITLE;
      // An integer below 65536 in place of a pointer is the Windows form for a resource id, not
      // the address of a string.
      header->pTitle = reinterpret_cast<LPWSTR>(kDeviceSheetTitle);
      header->hInst = reinterpret_cast<HINSTANCE>(OwnModule());
      header->IconID = kStockIcon;
      return 1;
    }
    case PROPSHEETUI_REASON_DESTROY:
      if (!IsSheetState(state)) return -1;
      FreeSheet(state);
      info->UserData = 0;
      return 1;
    case PROPSHEETUI_REASON_SET_RESULT: {
      auto* r = reinterpret_cast<SETRESULT_INFO*>(lParam);
      if (!IsSheetState(state) || !r) return -1;
      if (r->Result == CPSUI_OK) {
        FaxContext* c = Working(state);
        UpdatePublicDevmode(c, PrinterOf(state), PrinterNameOf(state));
        // The public part was refreshed just above, and the announcement comes after the write, so
        // a window that reloads the settings finds the new ones.
        WritePrivateDevSettings(c, PrinterOf(state));
        AnnounceDevmodeChange(PrinterNameOf(state));
        // Level 7 with DSPRINT_UPDATE asks the spooler to renew the printer's published entry in
        // the directory service.
        PRINTER_INFO_7W publish{nullptr, DSPRINT_UPDATE};
        SetPrinterW(PrinterOf(state), 7, reinterpret_cast<BYTE*>(&publish), 0);
      }
      info->Result = ULONG_PTR(r->Result);
      return 1;
    }
    default:
      return -1;
  }
}

// Mode 0 asks for the DEVMODE's size. With DM_IN_PROMPT the property sheet is run and its result
// returned; otherwise the settings are built without a window. Both ways share one header, so
// input, output and mode mean the same in each.
ZEMRA_EXPORT LONG WINAPI DrvDocumentProperties(HWND window, HANDLE printer, LPWSTR device, DEVMODEW* out, DEVMODEW* in,
                                               DWORD mode) {
  if (mode == 0) return LONG(kFaxDevmodeSize);
  // A mode that names a buffer must come with it; this is checked before any sheet is opened.
  if (((mode & DM_OUT_BUFFER) && !out) || ((mode & DM_IN_BUFFER) && !in)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return -1;
  }
  DOCUMENTPROPERTYHEADER h{};
  h.cbSize = sizeof(h);
  h.hPrinter = printer;
  h.pszPrinterName = device;
  h.pdmIn = in;
  h.pdmOut = out;
  h.cbOut = kFaxDevmodeSize;
  h.fMode = mode;
  if (mode & DM_IN_PROMPT) {
    DWORD result = 0;
    if (RunCommonPropertySheet(window, DrvDocumentPropertySheets, reinterpret_cast<LPARAM>(&h), &result) < 0)
      return -1;
    return LONG(result);
  }
  return DocumentPropertiesNoUI(&h);
}

ZEMRA_EXPORT LONG WINAPI DrvAdvancedDocumentProperties(HWND window, HANDLE printer, LPWSTR device, DEVMODEW* out,
                                                       DEVMODEW* in) {
  // DM_IN_BUFFER is not set, so the input may be null and the sheet then starts without a merge.
  // The output is required: null fails with ERROR_INVALID_PARAMETER.
  return DrvDocumentProperties(window, printer, device, out, in, DM_ADVANCED | DM_IN_PROMPT | DM_OUT_BUFFER);
}

ZEMRA_EXPORT BOOL WINAPI PrinterProperties(HWND window, HANDLE printer) {
  // The printer's name stays null in the header, so BuildSheetState obtains it from the handle.
  DEVICEPROPERTYHEADER h{};
  h.cbSize = sizeof(h);
  h.hPrinter = printer;
  const DWORD one = 1;
  // The write serves as the test of rights: when the spooler refuses it, the sheet opens with its
  // change-allowed field at 0.
  if (SetPrinterDataW(printer, const_cast<LPWSTR>(u"Permission"), REG_DWORD,
                      reinterpret_cast<BYTE*>(const_cast<DWORD*>(&one)), 4) != ERROR_SUCCESS)
    h.Flags |= DPS_NOPERMISSION;
  DWORD result = 0;
  if (RunCommonPropertySheet(window, DrvDevicePropertySheets, reinterpret_cast<LPARAM>(&h), &result) < 0) return FALSE;
  // A cancelled sheet gives CPSUI_CANCEL, which is 0, and so returns FALSE just as a failed one
  // does.
  return result != 0;
}
