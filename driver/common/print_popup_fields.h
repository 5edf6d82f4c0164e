// What the print-start popups of the user-interface library show to the
// platform's modal hook (plat::ui::AskModal: kind Dialog, the template
// number below, `data` pointing at the fields) while their dialog windows
// are not built: a host or a test answers through these fields as the user
// would, and sets the modal's result as the dialog would end.
#pragma once

#include "plat/types.h"

struct MiddleServerSetting;

// The Verify button of the authentication popups, as a dialog result: the
// popup checks the entries on the device, shows the result in a message box
// and stays open.
inline constexpr INT_PTR kPopupVerify = 2177;

// The secure-print User Setting dialog.
inline constexpr int kUserSettingTemplate = 199;
// Its Default button, as a dialog result: the ID of the opening settings
// comes back and the password is emptied; the dialog stays open.
inline constexpr INT_PTR kUserSettingDefault = 1032;

struct SecurePrintDialogFields {
  WCHAR szId[17];         // the secure-print ID
  WCHAR szPassword[73];   // the password (always empty when shown)
  BOOL bPasswordEnabled;  // 0 while the device's hard security mode applies
  BOOL bIdMissing;        // the stop icon over the ID box and its tooltip are shown
};

// The middle-server authentication dialog (built in memory; its hook sees
// this number).
inline constexpr int kMiddleServerAuthTemplate = 2172;
inline constexpr int kMiddleServerFieldItems = 10;
inline constexpr int kMiddleServerFieldTexts = 7;
inline constexpr int kMiddleServerFieldBytes = 65;  // 64 bytes of UTF-8 and a terminator

// One row per item of the setting, in item order, as UTF-8: kinds 1, 2, 9
// and 10 the entered text in Texts[0]; kind 3 "1" for the first choice and
// "0" for the second; kind 4 year, month, day, hour, minute, zone hours and
// zone minutes in Texts[0..6] (zone hours "-0" for minus zero); kind 6 the
// key of the chosen list entry (empty for none). Password entries start
// empty.
struct MiddleServerDialogFields {
  const MiddleServerSetting* pSetting;  // the device's entries; null when none is stored
  BOOL bPublicUser;
  BOOL bPublicUserEnabled;
  CHAR szTexts[kMiddleServerFieldItems][kMiddleServerFieldTexts][kMiddleServerFieldBytes];
  INT32 nFailedItem;  // the item the last answer failed on, -1 when none
};

// The user authentication dialog (user and department credentials).
inline constexpr int kUserAuthenticTemplate = 2171;

struct UserAuthDialogFields {
  BYTE nUserKind;              // 0 public user, 1 registered user
  BOOL bPublicUserOffered;     // 0: the registered user is the only choice
  BOOL bUserEnabled;           // the device authenticates users
  BOOL bDepartmentEnabled;     // the device tracks departments
  BOOL bPasswordsEnabled;      // 0 while the device's hard security mode applies
  WCHAR szUserName[81];
  WCHAR szPassword[65];        // always empty when shown
  WCHAR szDepartment[13];
  WCHAR szDepartmentPassword[9];  // always empty when shown
};

// The user authentication dialog's "Authentication Server Setting..."
// button, as a dialog result: the entries are stored, the authentication
// server dialog opens, and the user authentication dialog stays open.
inline constexpr INT_PTR kUserAuthServerButton = 2174;
inline constexpr int kAuthServerTemplate = 2178;
inline constexpr int kAuthServerEntries = 20;

struct AuthServerDialogFields {
  WCHAR szServers[kAuthServerEntries][50];  // the list's texts; an empty one is left out
  INT32 nSelected;             // the chosen entry (0 to 19), -1 for none
  BOOL bTreeDomainShown;       // the model asks for the pair
  BOOL bExpenseCodeShown;
  BOOL bExpensePasswordShown;
  BOOL bExtrasEnabled;         // the device authenticates through a middle server
  WCHAR szTreeDomain[81];
  WCHAR szExpenseCode[9];
  WCHAR szExpensePassword[9];
};

// The User Settings dialog of the document sheet (secure-print ID and
// password, document box file name and number); Default is
// kUserSettingDefault as in the User Setting popup.
inline constexpr int kUserSettingsTemplate = 132;

struct UserSettingsDialogFields {
  WCHAR szId[17];
  WCHAR szPassword[73];      // empty while the password is asked at printing
  WCHAR szBoxFileName[31];
  WCHAR szBoxNumber[17];
  BOOL bBoxShown;            // the model saves jobs in document boxes
  BOOL bSecureEnabled;       // the secure-print group can be edited
  BOOL bBoxEnabled;          // the box group can be edited
  BOOL bPasswordEnabled;
};
