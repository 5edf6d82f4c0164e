// The middle-server authentication dialog: the entries the device's
// middle-server setting asks for, one row of controls per entry, in a dialog
// whose template is built in memory from that setting (the number, kinds and
// texts of the entries are known only from the device). It runs as the
// print-start popup (Popup_MiddleServerAuthenticDlg) over records of its own,
// or from the Basic page over the sheet's copy of the answers. OK stores the
// answers enciphered as "InterimUITmp" and sets the user type; Cancel puts
// the settings (and the sheet's answers) back. Texts typed into the dialog
// are held only in its controls and in buffers that are wiped.
#pragma once

#include <cstddef>
#include <vector>

#include "dev_settings.h"
#include "devtalk/device_service.h"
#include "files/middle_server.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"
#include "print_popup_fields.h"

// Fixed controls of the dialog. A modal hook recognises the dialog by its
// group box kMiddleServerGroupBox.
inline constexpr int kMiddleServerPublicUser = 999, kMiddleServerGroupBox = kMiddleServerAuthGroupBox, kMiddleServerVerify = 2177,
                     kMiddleServerSeparator = 1069;

// The first ids of the counters that number the item controls afresh for
// each dialog.
inline constexpr int kMsLabelIds = 1000, kMsTextIds = 1500, kMsNumberIds = 2000, kMsChoiceIds = 2500,
                     kMsDateIds = 3000, kMsListIds = 3500, kMsText9Ids = 4500, kMsText10Ids = 5000;

// The entries as the user left them, one row per item of the setting, in
// item order, as UTF-8: kinds 1, 2, 9 and 10 the entered text in texts[0];
// kind 3 "1" for the first choice and "0" for the second; kind 4 year,
// month, day, hour, minute, zone hours and zone minutes in texts[0..6] (zone
// hours "-0" for minus zero); kind 6 the key of the chosen list entry (empty
// for none). The holder wipes it.
inline constexpr int kMsEntryTexts = 7, kMsEntryBytes = 65;  // 64 bytes of UTF-8 and a terminator
struct MiddleServerEntries {
  BOOL bPublicUser;
  CHAR szTexts[kMiddleServerMaxItems][kMsEntryTexts][kMsEntryBytes];
};

// Checks ENTRIES against the items of SETTING: the index of the first item
// that fails, or -1 (always -1 for the public user). Hidden and disabled
// items are skipped. FIELD, when given, receives which text of the item
// failed (the date-and-time part; 0 for the other kinds).
int CheckMiddleServerEntries(const MiddleServerSetting* setting, const MiddleServerEntries* entries,
                             int* field = nullptr);

// One node per item of the setting, in item order: the item's controls and
// the area of its kind inside the item.
struct InterimItemNode {
  INT32 nKind;
  int valueId;  // the first value control (kind 3: the first radio button; kind 4: the year edit); 0 for none
  int labelId;  // the label static (kind 3: its group box; kind 4: the year label, L)
  int groupId;  // kind 4: the group box (L + 9); kind 3: the group box; else 0
  const char* label;  // item offset 1
  const MiddleServerItem* item;
  const void* area;  // the kind's area, null for kinds without one
  bool hasControls;  // false for a kind-1 or kind-2 item of an unknown input style, and kinds without controls
};
std::vector<InterimItemNode> BuildInterimItemList(const MiddleServerSetting& setting);

// The dialog template built from SETTING (DLGTEMPLATE with its
// DLGITEMTEMPLATE entries, zero-filled, each entry DWORD-aligned); empty
// when memory runs out or a text does not fit its entry.
std::vector<BYTE> BuildMiddleServerDialogTemplate(const MiddleServerSetting& setting);

// The 52 rows of the time-zone list: the blank row (value -1), then -12:00
// to +13:00 in steps of 30 minutes, each value the hours in the upper 16
// bits and the minutes (negative only for -0:30) in the lower 16.
struct TimeZoneRow {
  char szKey[32];
  INT32 nValue;
  char16_t szText[8];
};
inline constexpr int kTimeZoneRows = 52;
const TimeZoneRow* TimeZoneTable();

// The body of the dialog: PAGE is the page context (null in popup mode);
// runs the dialog over OWNER on SETTINGS (changed in place). 1 for OK, 2
// when cancelled or not shown.
DWORD RunMiddleServerAuthDialog(const void* page, HWND owner, OEMDEV* settings, DevOptionArea* area, HANDLE printer,
                                DeviceServiceComBlock* block);
