// The fax driver's printer-interface library ZEMRAS_C: what its parts share.
// The library draws nothing itself: settings logic lives in the fax build of
// the user-interface procedure library (ZEMRAS_U, bound by export name), and
// the job is rendered by ZEMRAS_X, reached only through private printer
// escapes on the job's device context.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "dev_settings.h"
#include "devtalk/bidi_exports.h"
#include "inter_sheet_entry.h"
#include "oemdev.h"
#include "overlay_form_file.h"
#include "pages/form_file_dialog.h"
#include "plat/gdi.h"
#include "plat/exports.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"
#include "stored_cipher.h"

struct ModelDataFile;

namespace uicore {

// ---- The fax DEVMODE and the settings context --------------------------------

inline constexpr DWORD kFaxDevmodeSize = 7872;
inline constexpr WORD kFaxDriverExtra = 7652;
inline constexpr WORD kFaxSpecVersion = 0x0401;
inline constexpr DWORD kOemdevOffset = 224;
inline constexpr DWORD kMarkerOffset = 7864;
inline constexpr DWORD kFaxMarker = 0x28116119;
inline constexpr DWORD kContextSize = 9136;
inline constexpr DWORD kDevSettingsOffset = 7880;
inline constexpr DWORD kDevSettingsChunk1 = 1024;  // "Private DevMode01"; the rest in "02"
// The model identifier and page description language every fax DEVMODE of
// this driver carries.
inline constexpr char kModelId[] = "R58FA";
inline constexpr char kPdlName[] = "PCLXL";

#pragma pack(push, 1)
struct FaxContext {
  BYTE dmPublic[220];
  BYTE reserved220[4];
  OEMDEV_FAX oemdev;
  DWORD marker;
  BYTE reserved7868[4];
  BYTE reserved7872[8];
  DevSettings dev;
  BYTE reserved9132[4];
  DEVMODEW* Public() { return reinterpret_cast<DEVMODEW*>(dmPublic); }
};
#pragma pack(pop)
static_assert(sizeof(FaxContext) == kContextSize);
static_assert(offsetof(FaxContext, oemdev) == kOemdevOffset && offsetof(FaxContext, marker) == kMarkerOffset);
static_assert(offsetof(FaxContext, dev) == kDevSettingsOffset);

// ---- Library entry (process-wide state) -------------------------------------

HMODULE OwnModule();
// The full path of a sibling library or file: this library's own path with
// its last 12 characters ("ZEMRAS_C.DLL") replaced by `file`.
std::u16string SiblingPath(const char16_t* file);
// ZEMRAS_U, loaded at the first need and kept; null when it cannot be loaded.
HMODULE GetUiLibrary();
// An export of ZEMRAS_U looked up by name at the moment of use; null when the
// library or the export is missing.
template <class F>
F UiProc(const char* name) {
  HMODULE m = GetUiLibrary();
  return m ? reinterpret_cast<F>(GetProcAddress(m, name)) : nullptr;
}
// An export of ZEMRAS_U looked up through the declaration its library
// defines it by (see GET_EXPORT).
#define UI_EXPORT(name) (::uicore::UiProc<decltype(&name)>(#name))
// The platform code compared by the Parts: 102 NT 4.0, 103 2000, 104 XP,
// 105 5.2, -1 anything later.
int GetOsVersionCode();
// The maker name of the per-user registry paths.
const char16_t* VendorName();
// Takes the maker name from the model data's "RegistryKeySetting" item
// "VendorName" (at most 127 characters), the built-in one when there is none.
void ReadVendorName(ModelDataFile* f);
// The model's maximum copy count (table "Copies"); 0 when unknown.
int ModelMaxCopies();

// Switches of the fax model (its "FeatureSetting" pairs), read at attach;
// all off without model data.
struct FaxModelSwitches {
  bool bookletByDriver = false;   // "BookletPrint" = "Driver"
  int tabPaperSetting = 0;        // "PPS_TabPaperSetting": Disable 0, Enable 1, TYPEn n
  int overlayDialogType = 0;      // "Overlay_DlgType": PrinterOverlay 0, SoftOverlay 1 (default), SoftAndPrinter2Overlay 2
  int copyProtectType = 0;        // "CopyProtect": 2 for TYPE2
  bool emfSpool = false;          // "EMFSpool" = "Enable"
  bool middleServerAuth = false;  // "UserAuthentication_M" other than "Disable" (default on)
  bool useLoginUserName = false;  // "UseDefaultLoginUserName" = "Enable"
  bool userAuthentication = false;  // "UserAuthentication" = "Enable"
  bool accountTrack = false;        // "AccountTrackSetting" = "Enable"
  bool interimAuth = false;         // "InterimAuthenticSetting" = "Enable"
  // My Tab display by the user's class (administrator, other user, printer
  // without a local key): "MyTab_Open", "MyTab_Open_User",
  // "MyTab_Open_Client"; "on" 1 (with the standard pages), "only" 2, else 0.
  int myTabOpen[3] = {0, 0, 0};
  bool myTabManagement = false;  // "MyTab_Management" = "Enable"
};
const FaxModelSwitches& ModelSwitches();

// The device-talk entry points of ZEMRAS_U bound at attach; each is null
// when the library or the export is missing.
struct DeviceTalk {
  decltype(&PVRACom_Create) comCreate = nullptr;
  decltype(&PVRACom_Delete) comDelete = nullptr;
  decltype(&Bidi_PrintStart_GetAuthCapability) getAuthCapability = nullptr;
  fax_bidi::VerifyAndEncryptKey* verifyAndEncryptKey = nullptr;
  fax_bidi::GetEncryptionKey* getEncryptionKey = nullptr;
  decltype(&Bidi_PrintStart_IsCommunicate) isCommunicate = nullptr;
};
DeviceTalk BoundDeviceTalk();

// ---- Model data read at attach (model_data.cpp) -------------------------------

// The UTF-16 value (at most 47 characters) of the first entry of `table`,
// along its chain, whose key equals `key` without regard to case; 1 when
// the text is not empty, else 0 (also for a missing table or key).
int ReadModelItemText(ModelDataFile* f, LPCSTR table, LPCSTR key, char16_t text[48]);

// The six lists of the tray media: an item per entry of the model's source
// table, then the list's closing "unknown" item when the model names its
// text.
enum FaxMediaList { kFaxMediaSizes, kFaxMediaOrientations, kFaxMediaTypes, kFaxMediaWeights, kFaxMediaColors,
                    kFaxMediaHoles };
struct MediaTypeItem {
  CHAR key[32];
  INT32 value;  // the entry's option value; -1 for an unknown item (255 for holes)
  char16_t name[48];
};
using MediaTypeList = std::vector<MediaTypeItem>;
using MediaTypeLists = std::array<MediaTypeList, 6>;
MediaTypeLists BuildFaxMediaTypeLists(ModelDataFile* f);
// The defaults of the tables "PaperSize" (its default paper's id),
// "MediaType", "MediaWeight", "MediaColor" and "MediaPrePunched": each that
// is not 0 goes into all ten tray media records; then the defaults of
// "AutoAcquisition", "EMFSpool", "EncryptionKey" and "ConfirmFaxNumber" into
// their fields. A missing table leaves what is there.
void LoadFaxMediaDefaults(ModelDataFile* f, DevOptionArea* area);

struct FaxModelData {
  DevOptionArea defaults{};  // the media and device-side defaults
  MediaTypeLists mediaTypes;
  cipher::CipherConfig cipher = cipher::kDefaultCipherConfig;  // "UI_Encryption"
  char16_t messages[2][290] = {};                               // "MessageStr" messages 7 and 281
  std::vector<std::u16string> noCheckCreateDC;                  // applications of "NoCheckCreateDC"
};
// Reads all of the above from the open model data (null: nothing, every
// value its default) and drops what a previous read left.
void ReadFaxModelData(ModelDataFile* f);
void FreeFaxModelData();
const FaxModelData& FaxModel();
// "MessageStr" message 7 or 281; null when the model has none.
const char16_t* GeneralMessage(int n);

// ---- Settings (fax_devmode.cpp) ---------------------------------------------

bool IsValidFaxDevmode(const DEVMODEW* dm);
DWORD ResetSelfDMode(FaxContext* c, HANDLE printer, LPCWSTR name);
// Brings the public part in line with the private settings after they
// changed: the header fields and dmFields are set over what is there (nothing
// else of the public part is cleared), then the settings library derives the
// public fields from the private ones. Without the settings library or its
// entry only the header is set.
void UpdatePublicDevmode(FaxContext* c, HANDLE printer, LPCWSTR name);
void SealDevmode(FaxContext* c);
void LoadPrinterDevMode(FaxContext* c, HANDLE printer, LPCWSTR name);
enum BuildRequest { kCopyDevmode = 1, kCopyContext = 2, kMerge = 4 };
bool BuildSettings(void* out, const DEVMODEW* in, HANDLE printer, LPCWSTR name, int request);
bool WritePrivateDevSettings(const FaxContext* c, HANDLE printer);
// Tells every top-level window that the printer's settings changed
// (WM_DEVMODECHANGE with the printer's name), giving up on a hung window
// after 5 s. Follows each write of the device settings by the sheets and
// the printer initialisation.
void AnnounceDevmodeChange(LPCWSTR printerName);
// The product major version of a file's version resource (the high word of
// its fixed information's product version); 0 without one. A DEVMODE handed
// out carries the calling program's.
DWORD ProductMajorVersion(LPCWSTR path);

// ---- Property sheets (sheets.cpp) ---------------------------------------------

// My Tab by user class (0 an administrator of the printer, 1 another user,
// 2 a printer without a local key). Display: 0 hidden, 1 with the standard
// pages, 2 alone; it is the model's value, and with the model's My Tab
// management on, a class whose value is "on" takes the device settings' My
// Tab choice (byte 972), other users and printers without a local key take
// it in any case when the device settings share it (byte 973). Editing:
// with management on, every class takes the device settings' edit switch
// (byte 974), except other users and printers without a local key when the
// settings are shared (they stay 0); without management all stay 0 (the fax
// model names no edit values).
struct MyTabRights {
  int display[3] = {0, 0, 0};
  int edit[3] = {0, 0, 0};
};
MyTabRights ApplyMyTabManagement(const FaxModelSwitches& model, const DevOptionArea& area);
int MyTabDisplayOfClass(const FaxModelSwitches& model, const DevOptionArea& area, int userClass);
// What the last document sheet of the process decided: the user's class and
// the rights of every class (kept with the model's values, as the page
// library's My Tab keeps them); class -1 before any sheet.
struct MyTabSheetState {
  int userClass = -1;
  MyTabRights rights;
};
MyTabSheetState LastMyTabState();
// Windows 2000's shell asks for a printer's default settings through a plain
// document sheet: the process is explorer.exe of the Windows folder
// (compared without case), the output DEVMODE is the input one and the
// output size is 0.
bool IsExplorerDefaultsRequest(int osCode, const std::u16string& processPath, const std::u16string& windowsDir,
                               const void* out, const void* in, LONG outSize);

// ---- Printer events (printer_event.cpp) -------------------------------------

BOOL SetInitializeDataFlag(LPCWSTR name);
BOOL IsPrinterInitialized(LPCWSTR name);

// ---- Per-user keys (user_keys.cpp) -------------------------------------------

// Opens (creating it) `path` under the calling user's root: HKEY_USERS\<SID of
// the thread's token, else the process's>, HKEY_CURRENT_USER when no SID is
// found.
LONG OpenTokenUserRegistryKey(const std::u16string& path, HKEY* out, bool create = true);
// The printer's driver name (level-1 driver information); empty when unknown.
std::u16string PrinterDriverName(HANDLE printer);
// The printer's name as the spooler reports it; empty when unknown.
std::u16string PrinterName(HANDLE printer);
// "Software\<maker>\<driver>\<printer key name>": the per-user job key path.
std::u16string JobKeyPath(HANDLE printer, const std::u16string& maker);
// The maker name ZEMRAS_U reports (GetCompanyName); empty when missing.
std::u16string UiCompanyName();
// "Software\<maker>\<driver>\<printer name>": the user's credential base
// path, the name as the spooler reports it; empty when unknown.
std::u16string PrinterUserKeyPath(HANDLE printer, const std::u16string& maker);
// Fills the 636-byte credential record from the user's stored credentials
// under the base path (authentication, account track, secure print, output
// method with its box, pass copy). A value missing, of the wrong size or
// longer than its field is not taken; 1 when every part was read. Without a
// stored user name, the login name (at most 80 characters) is taken when
// `loginNameSwitch` is set and `interimRule` is not.
int ReadStoredCredentials(HANDLE printer, const std::u16string& maker, BYTE* record, bool interimRule,
                          bool loginNameSwitch);
// Whether the device option `option` of the area selects the value `value`
// (names of the model's DeviceOption table and of the option's own table).
bool IsDevOptionSetTo(const DevOptionArea& area, const char* option, const char* value);
// Asks the device for its installed options into the context's device
// option area, when the area's device talk is on and the settings library
// offers it; the device settings are then written as printer data. The
// device's answer code (0 when it answered), or -1 when nothing was asked.
int InitDeviceOptionsFromDevice(HANDLE printer, LPCWSTR name, FaxContext* c);
// An inter-sheet (tab and per-page) list of the user's job key, list 0 to
// 10 (0 is the per-page dialog's own): the 82-byte block (name, entry count, tab settings; the entry pointer
// left 0) followed by its 574-byte entries. Entries are read in order up to
// the first that cannot be read; entries marked as skipped are left out. A
// list that cannot be opened, or a number out of range, gives the empty
// block; a stored count beyond the 256 rows a list holds reads as none.
inline constexpr int kInterSheetLists = 10;
std::vector<BYTE> ReadInterSheetList(HANDLE printer, const std::u16string& maker, int list);
// The watermark lists: the printer's ("WMInfoCnt", "WaterMark<n>" of its
// printer data) and the user's (the same values under the user's job key,
// which is not created), each whole or empty; and their order ("WMOrder<nn>"
// of the job key's "WMOrder"): the stored entries that name a watermark of
// their list, then every watermark of the printer, then of the user, that
// none names.
#pragma pack(push, 1)
struct WatermarkOrderEntry {
  char key[32];
  INT32 isPublic;  // 1 the printer's list, 0 the user's
  char16_t title[32];
};
#pragma pack(pop)
static_assert(sizeof(WatermarkOrderEntry) == 100);
// Two UTF-16 fields (of na and nb units, at any alignment) hold the same text.
bool SameWideText(const void* a, size_t na, const void* b, size_t nb);
std::vector<OemDev_WmkInfo> ReadPrinterWatermarks(HANDLE printer);
std::vector<OemDev_WmkInfo> ReadUserWatermarks(HANDLE printer, const std::u16string& maker);
std::vector<WatermarkOrderEntry> ReadWatermarkOrder(HANDLE printer, const std::u16string& maker,
                                                    const std::vector<OemDev_WmkInfo>& printerList,
                                                    const std::vector<OemDev_WmkInfo>& userList);
// The watermark at the settings' list position (of the first 30 printer and
// 20 user watermarks and 50 places of their order) into `out` when one is
// there; a position past the watermarks goes back to 0 in the settings.
bool FindJobWatermark(HANDLE printer, const std::u16string& maker, OEMDEV_FAX* s, OemDev_WmkInfo* out);
// The position of the model's device option "DevUserAuthentication" in the
// option selections; -1 when the model has none.
int UserAuthOptionIndex();


// ---- Document events (document_event.cpp) -----------------------------------

INT HandleDocumentEvent(HANDLE printer, HDC dc, INT event, ULONG cjIn, const void* in);
// A printer of another computer (no printer key of its name on this one),
// or a job (when it can be read) sent from another computer than the
// printer's.
bool IsRemoteJob(HANDLE printer, DWORD jobId);
// On Windows NT before version 6, the core is told to drop the job's
// authentication values when the job is remote. True when it was told.
bool ClearAuthForRemoteJob(HANDLE printer, HDC dc, DWORD jobId);
// On the same systems, a remote job spooled as a metafile on a model whose
// copy protection is of the second kind loses its copy protection when the
// settings ask for the device's protection mode 2. True when the core took
// the settings without it.
bool ClearCopyProtectForRemoteJob(HANDLE printer, HDC dc, const FaxModelSwitches& model);

// The overlay form file a form job writes to. The chooser is the UI
// library's GetFormFileName: it fills a 684-byte request (mode at 0, 0 for
// a new file; maker, printer and driver name pointers at 4, 12, 20; owner
// window at 28; the path, UTF-16[260], at 36; the form name, UTF-16[64], at
// 556) and answers non-zero when the user chose a file.
using FormFileChooser = decltype(&GetFormFileName);
inline constexpr DWORD kFormRequestSize = overlay_form::kRequestSize;
inline constexpr DWORD kFormHeaderSize = overlay_form::kHeaderSize;
// The user's "FormLastAccessed" is dropped; then the user chooses the file,
// which is created empty, put in the user's form list ("FormCount",
// "Form<n>"; a path already listed, compared without case, keeps its
// number) and remembered as "FormLastAccessed"; the form header is written
// when the list took it. False when no file was chosen (or no chooser,
// when only "FormLastAccessed" is dropped).
bool CreateJobFormFile(HANDLE printer, const OEMDEV_FAX& s, FormFileChooser choose);
// The 224-byte header of a form file made from the job's settings.
void BuildFormFileHeader(const OEMDEV_FAX& s, const char16_t* name, BYTE* header);

}  // namespace uicore
