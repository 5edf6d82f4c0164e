// Middle-server setting records and values: the device's list of login
// entries kept per user and enciphered ("ControlInfo"), the user's answers
// ("InterimUI", "InterimUITmp") with their defaults, and the counters and
// flags that tell whether the stored answers belong to the current setting.
// Every value lives under the per-user key "Middle Server Setting" of the
// printer. Texts are 8-bit UTF-8; enciphered slots are followed by their
// 16-bit cipher length.
#pragma once

#include <cstddef>
#include <string>

#include "plat/registry.h"
#include "plat/types.h"

inline constexpr int kMiddleServerItemSlots = 100;
inline constexpr int kMiddleServerMaxItems = 10;
inline constexpr int kMiddleServerListEntries = 20;
inline constexpr DWORD kControlInfoBytes = 54752;
inline constexpr DWORD kMiddleServerAuthBytes = 4472;

#pragma pack(push, 1)
struct MiddleServerListEntry {
  CHAR szKey[32];
  CHAR szText[136];
};
struct MiddleServerList {
  BYTE nCount;
  MiddleServerListEntry Entries[kMiddleServerListEntries];
};

// Kinds 9 and 10: further text entries.
struct MiddleServerTextEntry {
  CHAR szDefault[256];
  BYTE b256;
  CHAR szText257[32];
  CHAR szText289[16];
  BYTE nCharClass;
  BYTE nMinLength;
  BYTE b307;
};

struct MiddleServerItem {
  BYTE bItem;
  CHAR szLabel[64];
  CHAR szDescription[256];
  CHAR szName[32];
  BYTE nDisplayMode;  // 2 hidden
  BYTE nInputAttr;    // 1 editable, 2 hidden, 3 required, 4 disabled
  CHAR szShort[8];
  BYTE nKind;  // 1 text, 2 number, 3 choice of two, 4 date and time, 5 display text, 6 list, 7 text group, 9, 10
  // Kind 1.
  CHAR szDefaultText[256];
  BYTE nTextStyle;
  BYTE nCharClass;
  BYTE nMinLength;
  BYTE bText623;
  // Kind 2.
  INT32 nDefaultNumber;
  BYTE nNumberStyle;
  BYTE bNumber629;
  BYTE reserved_630[2];
  INT32 nMinimum;
  INT32 nMaximum;
  // Kind 3.
  BYTE bDefaultChoice;  // 1 first, 0 second
  CHAR szFirstChoice[32];
  CHAR szSecondChoice[32];
  BYTE reserved_705;
  // Kind 4.
  INT16 nYear;
  CHAR szMonth[8];
  CHAR szDay[8];
  CHAR szHour[8];
  CHAR szMinute[8];
  CHAR szZoneHours[8];
  CHAR szZoneMinutes[8];
  BYTE nDateFormat;  // 1 date and time, 2 date, 3 time, 4 date, time and zone
  BYTE bNoDefault;
  // Kind 5.
  CHAR szDisplayText[256];
  // Kind 6.
  CHAR szDefaultKey[32];
  BYTE bList1046;
  MiddleServerList List;
  // Kind 7.
  BYTE bGroup4408;
  CHAR szGroupTexts[20][32];
  BYTE bGroup5049;
  MiddleServerList GroupList;
  // Kinds 9 and 10.
  MiddleServerTextEntry Text9;
  MiddleServerTextEntry Text10;
  BYTE reserved_9027;
};

struct MiddleServerSetting {
  CHAR szName[32];
  INT16 nCount;
  BYTE reserved_34[2];
  MiddleServerItem Items[kMiddleServerItemSlots];
  CHAR szInterim[32];
  BYTE reserved_902868[904];
};

// One answer of the user (440 bytes); the value area by kind.
struct MiddleServerAnswer {
  CHAR szName[32];
  BYTE nKind;
  BYTE reserved_33[3];
  BYTE Value[404];
};

struct MiddleServerAuthRecord {
  INT32 nSettingNumber;
  CHAR szName[32];
  INT16 nCount;
  BYTE reserved_38[2];
  MiddleServerAnswer Answers[kMiddleServerMaxItems];
  CHAR szInterim[32];
};
#pragma pack(pop)
static_assert(sizeof(MiddleServerListEntry) == 168 && sizeof(MiddleServerTextEntry) == 308);
static_assert(sizeof(MiddleServerItem) == 9028);
static_assert(offsetof(MiddleServerItem, nKind) == 363 && offsetof(MiddleServerItem, nDefaultNumber) == 624 &&
              offsetof(MiddleServerItem, nMinimum) == 632 && offsetof(MiddleServerItem, bDefaultChoice) == 640 &&
              offsetof(MiddleServerItem, nYear) == 706 && offsetof(MiddleServerItem, nDateFormat) == 756 &&
              offsetof(MiddleServerItem, szDisplayText) == 758 && offsetof(MiddleServerItem, szDefaultKey) == 1014 &&
              offsetof(MiddleServerItem, List) == 1047 && offsetof(MiddleServerItem, bGroup4408) == 4408 &&
              offsetof(MiddleServerItem, bGroup5049) == 5049 && offsetof(MiddleServerItem, GroupList) == 5050 &&
              offsetof(MiddleServerItem, Text9) == 8411 && offsetof(MiddleServerItem, Text10) == 8719);
static_assert(sizeof(MiddleServerSetting) == 903772 && offsetof(MiddleServerSetting, Items) == 36 &&
              offsetof(MiddleServerSetting, szInterim) == 902836);
static_assert(sizeof(MiddleServerAnswer) == 440);
static_assert(sizeof(MiddleServerAuthRecord) == kMiddleServerAuthBytes &&
              offsetof(MiddleServerAuthRecord, Answers) == 40 && offsetof(MiddleServerAuthRecord, szInterim) == 4440);

BOOL OpenMiddleServerKey(HANDLE printer, HKEY* key);
BOOL GetMiddleServerKey(HANDLE printer, HKEY* key);

BOOL WriteControlInfo(HANDLE printer, INT32 settingNumber, const MiddleServerSetting* setting);
// Reads and checks "ControlInfo"; with a block, decodes it into the block.
// A record of another magic or version is refused and "RenewalFlag" deleted.
BOOL ReadControlInfo(HANDLE printer, MiddleServerSetting* setting);

BOOL ReadRenewalFlag(HANDLE printer, INT32* value);
BOOL WriteRenewalFlag(HANDLE printer, INT32 value);
BOOL ReadResetFlag(HANDLE printer, INT32* value);
BOOL WriteResetFlag(HANDLE printer, INT32 value);
// 0, 1 or 2; a missing or malformed value reads as 1.
DWORD ReadUpdateFlag(HANDLE printer);
BOOL WriteUpdateFlag(HANDLE printer, DWORD value);
BOOL ReadUpdateCount(HANDLE printer, INT32* value);
BOOL WriteUpdateCount(HANDLE printer, INT32 value);
BOOL ReadLastUpdateCount(HANDLE printer, INT32* value);
BOOL WriteLastUpdateCount(HANDLE printer, INT32 value);
// Deletes one value of the printer's "Middle Server Setting" key; 1 when it
// is gone afterwards.
BOOL DeleteMiddleServerValue(HANDLE printer, LPCWSTR name);
BOOL ReadInterimUI(HANDLE printer, MiddleServerAuthRecord* record);
BOOL WriteInterimUI(HANDLE printer, const MiddleServerAuthRecord* record);
BOOL ReadInterimUITmp(HANDLE printer, MiddleServerAuthRecord* record);
BOOL WriteInterimUITmp(HANDLE printer, const MiddleServerAuthRecord* record);

// The default answers of a setting's items (at most 10), enciphered for the
// printer; the setting number stays 0.
// One enciphered slot of an answer entry (440 bytes): TEXT (at most
// slotBytes - 1 bytes) sealed at slotAt with its 16-bit cipher length at
// lengthAt, and read back (empty for a length of 0 or past the slot).
void SealAnswerSlotText(HANDLE printer, BYTE* answer, size_t slotAt, DWORD slotBytes, size_t lengthAt,
                        const char* text);
std::string ReadAnswerSlotText(HANDLE printer, const BYTE* answer, size_t slotAt, DWORD slotBytes, size_t lengthAt);

void BuildDefaultInterimRecord(HANDLE printer, const MiddleServerSetting* setting, MiddleServerAuthRecord* record);
BOOL StoreDefaultInterimRecord(HANDLE printer, const MiddleServerSetting* setting);
