// The template numbers of the credential dialogs of the user-interface
// library, and what its middle-server popup, whose dialog window is not
// built, shows to the platform's modal hook (plat::ui::AskModal: kind
// Dialog, the template number below, `data` pointing at the fields): a host
// or a test answers through these fields as the user would, and sets the
// modal's result as the dialog would end.
#pragma once

#include "plat/types.h"

struct MiddleServerSetting;

// The Verify button of the middle-server popup, as a dialog result: the
// popup checks the entries on the device, shows the result in a message box
// and stays open.
inline constexpr INT_PTR kPopupVerify = 2177;

// The secure-print User Setting popup (ID and password at print time).
inline constexpr int kUserSettingTemplate = 199;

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

// The user authentication dialog (user and department credentials) and its
// authentication server dialog.
inline constexpr int kUserAuthenticTemplate = 2171;
inline constexpr int kAuthServerTemplate = 2178;
// The User Settings dialog of the document sheet (secure-print ID and
// password, document box file name and number).
inline constexpr int kUserSettingsTemplate = 132;
