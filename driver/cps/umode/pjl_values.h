// Values of the PJL job header's placeholders: keyword resolution over the
// values of one job, and the rule that keeps user and document texts inside
// their PJL value.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "color_setting_commands.h"
#include "pjl_text.h"
#include "oemdev.h"
#include "template_expand.h"

// One option of a model list: its key, its value and its PJL text.
struct PjlOption {
  std::string key;
  INT32 value = 0;
  std::string text;
};

// A colour-setting command list of the model: section name to command name.
using PjlColorList = ColorSettingList;

// What the header's section rules and keywords read of the device model:
// the FeatureSetting items as stored, and the model's option lists. Filled
// once at attach from the model data; tests fill it by hand.
struct PjlModel {
  std::vector<std::pair<std::string, std::string>> features;
  std::vector<PjlOption> inTrays, outputTrays, mediaTypes, mediaWeights, mediaColors, resolutions, paperArrangements;
  // The lists the begin-setup commands choose from.
  std::vector<PjlOption> selectColors, doubleSides, staples, collates;
  // The paper-source rows: key, paper-source id and PJL tray name.
  std::vector<PjlOption> trayNames;
  std::vector<PjlColorList> colorLists;
  // The user paper range in tenths of a millimetre.
  INT32 userWidthMin = 0, userWidthMax = 0, userLengthMin = 0, userLengthMax = 0;
  // The long-length paper range and its switch (tenths of a millimetre).
  bool longPaper = false;
  INT32 longWidthMin = 0, longWidthMax = 0, longLengthMin = 0, longLengthMax = 0;
  // How the per-page list counts the sheets the device inserts (0, 1 or 2),
  // the punch unit and the per-page punch capability.
  int insertCountingMode = 0;
  bool punchUnit = false, perPagePunch = false;

  // The item's value, empty when the model does not carry it.
  std::string_view Feature(std::string_view key) const;
  // True when the item carries this value (letter case ignored, as the
  // model's other readers compare).
  bool FeatureIs(std::string_view key, std::string_view value) const;
  // The number of the item's value ("QZPJLVer"); 0 when absent.
  int FeatureNumber(std::string_view key) const;
  // The paper-source id of a row of the tray-name table; -1 when absent.
  INT32 TrayId(std::string_view key) const;
};

struct PjlInterimRecord;

// A password as the settings or a hand-off store it: enciphered by the
// settings cipher, width bytes of which length are used. It is deciphered
// only to be enciphered again for the device.
struct PjlStoredPassword {
  BYTE bytes[81] = {};
  DWORD width = 0;
  INT32 length = 0;
};

struct PjlJobCipher;

// The job values that the header's keywords read. Texts are UTF-8.
struct PjlJobValues {
  // System family (source "API").
  std::string userName;
  std::string jobName;   // the document name
  std::string date;      // "YYYYMMDD", local date of the job
  // Settings family.
  std::string hostName;
  std::string securePrintId;
  std::string boxFileName;
  std::string emailAddress;
  std::string departmentName;
  std::string recipientUserName;
  std::string driverJobId;
  std::string boxNumber;
  std::string treeDomainName;
  std::string expenseCode;
  std::string accessNumber;
  int serverSetting = 0;
  // The job's copy count: the private settings' (which the public DEVMODE's
  // copies field sets only when its fields name it).
  int copies = 1;
  int duplex = 1;  // 1 off, 2 and up on
  int outputMethod = 0;  // the settings' output method code

  // The job's private settings and the model; without them only the job
  // identity and the output method above are written.
  const OEMDEV* settings = nullptr;
  const PjlModel* model = nullptr;
  // Facts about the job that the host works out from the model's paper and
  // sheet rules: the paper identifier in effect (0 when none), its printer
  // paper name, whether it takes the print-position setting, the binding
  // edge in force (automatic resolved) and the e-mail notification switch.
  INT32 outPaperId = 0;
  std::string outPaperName;
  // The size of that paper's model entry (tenths of a millimetre; 0 when
  // the entry gives none).
  INT32 outPaperWidth = 0, outPaperLength = 0;
  bool printPositionAllowed = true;
  int bindingEdge = 15;
  bool emailNotify = false;
  // The job's inter-sheet list holds a tab entry (kind 1, tab flag set), and
  // the list's tab paper kind (1 letter tab paper, otherwise A4).
  bool hasTabEntry = false;
  int tabPaperKind = 0;
  // The device options of the printer the sections test (option key to the
  // key of the value set), empty when the printer has none.
  std::vector<std::pair<std::string, std::string>> devOptions;
  // The hardened-security mode is on: no password command is written.
  bool hardSecurity = false;
  // The device's own hardened-security switch, whatever the model says.
  bool hardSecuritySwitch = false;
  // The user of the job is a registered user of the device's authentication.
  bool registeredUser = false;
  // The job's per-page list as the plug-in holds it (block and entries), or
  // null; the interim input record of the authentication server, or null.
  const BYTE* interSheetList = nullptr;
  const PjlInterimRecord* interim = nullptr;
  // The value cipher of the job (pjl_cipher.h); without it a ciphered
  // placeholder and a password fail.
  const PjlJobCipher* cipher = nullptr;
  // The passwords, as stored (PjlPasswordsFromSettings).
  PjlStoredPassword secPassword, recipientPassword, departmentPassword, csePassword, expenseCodePassword;
};

// The user's hand-offs for the job, as the UI plug-in leaves them under the
// user's key at print start: the user-authentication record (604 bytes) and
// the secure-print part of the credential record (636 bytes). Each is null
// when it was not written for the job.
inline constexpr size_t kUserAuthRecordBytes = 604;
inline constexpr size_t kUserSettingRecordBytes = 636;
struct PjlHandoffs {
  const BYTE* userAuth = nullptr;
  const BYTE* userSetting = nullptr;
};

// Fills the job's identity texts that the private settings carry (secure
// print id, box number and file name, user and department names, the
// registered-user flag and the authentication server setting). A loaded
// user-authentication hand-off replaces the user's part, a loaded
// secure-print hand-off the secure print id.
void PjlIdentityFromSettings(const OEMDEV& s, const PjlHandoffs& handoffs, PjlJobValues* job);

// Fills the job's stored passwords: secure print, recipient, department,
// copy security and expense code, each from the private settings or, for the
// passwords a loaded hand-off carries, from the hand-off.
void PjlPasswordsFromSettings(const OEMDEV& s, const PjlHandoffs& handoffs, PjlJobValues* job);

// The user name of the job header: the calling user's name, or the job's
// owner when the caller is the system account ("system" or "SYSTEM") or has
// no name, as when the spooler renders the job for its owner.
std::u16string PjlUserName(const std::u16string& caller, const std::u16string& jobOwner);
bool IsSystemAccountName(const std::u16string& name);

// Resolves one placeholder against the job's values: false when the keyword
// belongs to the other family or when a user text cannot be written. A
// placeholder with a cipher gets the value enciphered by the job's value
// cipher (pjl_cipher.h), and fails when it cannot be; a password is written
// only enciphered, never in the clear. A keyword that is not known gives an
// empty value.
bool ResolvePjlKeyword(const PjlJobValues& job, const PjlPlaceholder& p, std::string* value);
