// The device settings record: the printer-wide settings kept in printer data.
// DevSettings (1,252 bytes) = halftone information, DevOptionArea (976 bytes,
// what the PostScript kits store as "DevOption"), reserved tail. The fax kit
// stores the whole record in two chunks, "Private DevMode01" (the first 1,024
// bytes) and "Private DevMode02" (the remaining 228).
#pragma once

#include <cstddef>

#include "plat/types.h"

#pragma pack(push, 1)

// Media settings of one tray, as the printer Configure page fills them.
struct TrayMediaRecord {
  BYTE reserved_0[36];
  INT16 nPaperSize;
  INT16 nOrientation;  // 1 portrait, 2 landscape
  INT16 nMediaType;
  INT16 nMediaWeight;
  INT16 nMediaColor;
  BYTE nHoles;         // pre-punched media
  BYTE reserved_47;
};
static_assert(sizeof(TrayMediaRecord) == 48);

inline constexpr int kDevOptionTrays = 10;
inline constexpr int kMaxDeviceOptions = 64;

struct DevOptionArea {
  TrayMediaRecord Trays[kDevOptionTrays];
  INT16 EncryptionKey;           // encryption-key switch
  BYTE EncryptedKey[74];         // key text as EncryptPassword enciphers it (73 used)
  INT16 EncryptedKeyLength;
  BYTE Cordalis;                 // value of the chosen option, 0 when none
  BYTE reserved_559;
  INT16 AutoAcquisition;         // automatic device-information acquisition
  BYTE CustomAcquisition;        // address mode: 0 from the port, 2 manual address
  BYTE reserved_563;
  WCHAR IPAddress[64];           // manual printer address
  INT32 nDevOptions;             // number of device options, at most 64
  INT32 DevOptionSel[kMaxDeviceOptions];  // selected value position per device option
  INT16 EMFSpool;
  INT16 DisplayConstMsg;
  INT16 UseServerForm;
  INT16 FirstSheetAll;
  INT16 HardSecurityMode;
  INT16 VerifyAuthentic;
  INT16 PopupAuthenticDlg;
  INT16 ConfirmFaxNumber;
  INT16 FixSecurePrint;
  INT16 PopupUserSettingDlg;
  BYTE MT_MngOpen;
  BYTE MT_MngShare;
  BYTE MT_MngEdit;
  BYTE MT_MngGuide;
};
static_assert(sizeof(DevOptionArea) == 976);
static_assert(offsetof(DevOptionArea, Trays[1]) == 48);
static_assert(offsetof(DevOptionArea, Trays[9].nHoles) == 9 * 48 + 46);
static_assert(offsetof(DevOptionArea, EncryptionKey) == 480);
static_assert(offsetof(DevOptionArea, EncryptedKey) == 482);
static_assert(offsetof(DevOptionArea, EncryptedKeyLength) == 556);
static_assert(offsetof(DevOptionArea, Cordalis) == 558);
static_assert(offsetof(DevOptionArea, AutoAcquisition) == 560);
static_assert(offsetof(DevOptionArea, CustomAcquisition) == 562);
static_assert(offsetof(DevOptionArea, IPAddress) == 564);
static_assert(offsetof(DevOptionArea, nDevOptions) == 692);
static_assert(offsetof(DevOptionArea, DevOptionSel) == 696);
static_assert(offsetof(DevOptionArea, EMFSpool) == 952);
static_assert(offsetof(DevOptionArea, DisplayConstMsg) == 954);
static_assert(offsetof(DevOptionArea, UseServerForm) == 956);
static_assert(offsetof(DevOptionArea, FirstSheetAll) == 958);
static_assert(offsetof(DevOptionArea, HardSecurityMode) == 960);
static_assert(offsetof(DevOptionArea, VerifyAuthentic) == 962);
static_assert(offsetof(DevOptionArea, PopupAuthenticDlg) == 964);
static_assert(offsetof(DevOptionArea, ConfirmFaxNumber) == 966);
static_assert(offsetof(DevOptionArea, FixSecurePrint) == 968);
static_assert(offsetof(DevOptionArea, PopupUserSettingDlg) == 970);
static_assert(offsetof(DevOptionArea, MT_MngOpen) == 972);
static_assert(offsetof(DevOptionArea, MT_MngShare) == 973);
static_assert(offsetof(DevOptionArea, MT_MngEdit) == 974);
static_assert(offsetof(DevOptionArea, MT_MngGuide) == 975);

// Halftone information in the platform's DEVHTINFO layout (all 32-bit).
struct DevHalftoneInfo {
  DWORD HTFlags;
  DWORD HTPatternSize;
  DWORD DevPelsDPI;
  DWORD Red[3], Green[3], Blue[3];          // x, y, luminance
  DWORD Cyan[3], Magenta[3], Yellow[3];
  DWORD AlignmentWhite[3];
  DWORD RedGamma, GreenGamma, BlueGamma;
  DWORD MagentaInCyanDye, YellowInCyanDye;
  DWORD CyanInMagentaDye, YellowInMagentaDye;
  DWORD CyanInYellowDye, MagentaInYellowDye;
};
static_assert(sizeof(DevHalftoneInfo) == 132);
static_assert(offsetof(DevHalftoneInfo, Red) == 12);
static_assert(offsetof(DevHalftoneInfo, Cyan) == 48);
static_assert(offsetof(DevHalftoneInfo, AlignmentWhite) == 84);
static_assert(offsetof(DevHalftoneInfo, RedGamma) == 96);
static_assert(offsetof(DevHalftoneInfo, MagentaInCyanDye) == 108);
static_assert(offsetof(DevHalftoneInfo, MagentaInYellowDye) == 128);

struct DevSettings {
  DevHalftoneInfo HalftoneInfo;
  DevOptionArea DevOption;
  BYTE reserved_1108[144];  // zero after a reset
};
static_assert(sizeof(DevSettings) == 1252);
static_assert(offsetof(DevSettings, DevOption) == 132);
static_assert(offsetof(DevSettings, reserved_1108) == 1108);

#pragma pack(pop)

// The two printer-data chunks of the fax kit's stored record.
inline constexpr DWORD kDevSettingsChunk1 = 1024;
inline constexpr DWORD kDevSettingsChunk2 = sizeof(DevSettings) - kDevSettingsChunk1;
static_assert(kDevSettingsChunk2 == 228);

// The halftone information that a reset writes at the start of DevSettings.
inline constexpr DevHalftoneInfo kDefaultHalftoneInfo = {
    2, 7, 0,
    {6810, 3050, 0}, {2260, 6550, 0}, {1810, 500, 0},
    {2000, 2450, 65534}, {5210, 2100, 0}, {4750, 5100, 0},
    {3324, 3474, 10000},
    10000, 10000, 10000,
    1422, 952, 787, 495, 324, 248};

// The built-in DevOptionArea before the model data completes it: every tray
// paper size 9, portrait, bytes 41 to 45 set to 1; acquisition, constraint
// messages and the My Tab open, edit and guide bytes on.
inline DevOptionArea BuiltinDevOptionArea() {
  DevOptionArea a{};
  for (TrayMediaRecord& t : a.Trays) {
    t.nPaperSize = 9;
    t.nOrientation = 1;
    BYTE* p = reinterpret_cast<BYTE*>(&t);
    for (int i = 41; i <= 45; ++i) p[i] = 1;
  }
  a.AutoAcquisition = 1;
  a.DisplayConstMsg = 1;
  a.MT_MngOpen = 1;
  a.MT_MngEdit = 1;
  a.MT_MngGuide = 1;
  return a;
}
