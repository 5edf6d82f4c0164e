// The export table of both kit builds, loaded from the package folder.
#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "ddproc.h"
#include "device_library_exports.h"
#include "plat/exports.h"
#include "plat/kernel.h"

namespace {

// Looked up by exact string in both DLLs, so each entry has to match the undecorated export name;
// a renamed or mangled function shows up here as a null address.
const char* const kExports[] = {
    "DrawPrinterView", "DDProc_CheckPPSSettingChangeCBTray", "DDProc_CheckStopEntryPaper",
    "DDProc_CheckStopPBCoverTray", "DDProc_Chk_AvailablePunch", "DDProc_Chk_AvailableStaple",
    "DDProc_Chk_ChangeMessage_Punch", "DDProc_Chk_ChangeMessage_Staple", "DDProc_DeletePrinterStatus_USB",
    "DDProc_GetPrinterInfo_MIB2", "MIB_ModelCheckInfo", "MIB_OptionReqInfo", "MIB_MrkSupReqInfo", "MIB_OvlReqInfo",
    "MIB_CMProfReqInfo", "DDProc_GetPrinterInfo_MIB", "DDProc_GetPrinterStatus_USB", "DDProc_InputTrayStatus_USB",
    "DDProc_IsEnableBdcLib", "DDProc_IsSupportModel_USB", "MIB_IsAccessOK", "MIB_IsModelOK", "MIB_OptionRequest",
    "MIB_MrkSupRequest", "MIB_OverlayRequest", "MIB_FreeOverlayInfo", "MIB_ProfileRequest", "MIB_FreeProfileInfo",
    "GET_MrkSupItemList", "DrawLogoImage", "DrawLogoVersionTab", "DDProc_DeviceCapabilities", "DDProc_DlgProc",
    "DDProc_FeatureNameItemTable", "DDProc_FeatureNameValuePtr", "DDProc_GetPrinterIPAddress",
    "DDProc_OptionRequest_USB", "DDProc_lGetMaxCheckValue", "DDProc_InfinitePaperStatus",
    "DDProc_EntryPaperNameStatus", "SetChildInfo"};

// Runs the same checks on each kit in turn: load it, resolve the names, call the simple exports,
// confirm that two internal names stay hidden, then unload it.
TEST(DeviceLibraryExports, EveryNameOfBothKitsAndTheConstantAnswers) {
  for (const char* kit : {"ZEMRAW_D.DLL", "ZEMRAS_D.DLL"}) {
    HMODULE h = LoadLibraryW(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/" + kit).c_str());
    // A fatal assertion, since nothing below can work without a module handle. It leaves the test
    // at once, so if the first kit fails to load, the second is not tried.
    ASSERT_NE(h, nullptr) << kit;
    // Non-fatal, so one run lists all absent names, each printed with its kit.
    for (const char* name : kExports) EXPECT_NE(GetProcAddress(h, name), nullptr) << kit << " " << name;
    // Each called through its declaration, the checks with the arguments the
    // user-interface library passes; none reads them.
    auto call = [](auto f, auto... args) -> INT_PTR { return f ? INT_PTR(f(args...)) : -1; };
    // The initialisers make the calls, and the loop below compares the results. An export that
    // cannot be resolved yields -1 from call, which equals neither expected answer, 0 or 1, so it
    // is reported as a mismatch instead of being called through a null pointer.
    struct {
      const char* name;
      INT_PTR got, answer;
    } stubs[] = {
        {"DDProc_CheckPPSSettingChangeCBTray", call(GET_EXPORT(h, DDProc_CheckPPSSettingChangeCBTray)), 0},
        {"DDProc_CheckStopEntryPaper", call(GET_EXPORT(h, DDProc_CheckStopEntryPaper)), 0},
        {"DDProc_CheckStopPBCoverTray", call(GET_EXPORT(h, DDProc_CheckStopPBCoverTray)), 0},
        {"DDProc_Chk_AvailablePunch", call(GET_EXPORT(h, DDProc_Chk_AvailablePunch), 1, h, 12u, 0, 0, nullptr), 1},
        {"DDProc_Chk_AvailableStaple", call(GET_EXPORT(h, DDProc_Chk_AvailableStaple), h, 12u, 0, 0), 1},
        {"DDProc_Chk_ChangeMessage_Punch", call(GET_EXPORT(h, DDProc_Chk_ChangeMessage_Punch), h, 12u, 0, 0), 1},
        {"DDProc_Chk_ChangeMessage_Staple", call(GET_EXPORT(h, DDProc_Chk_ChangeMessage_Staple), h, 12u, 0, 0), 1},
        {"DDProc_FeatureNameItemTable", call(GET_EXPORT(h, DDProc_FeatureNameItemTable)), 0},
        {"DDProc_FeatureNameValuePtr", call(GET_EXPORT(h, DDProc_FeatureNameValuePtr)), 0},
        {"DDProc_lGetMaxCheckValue", call(GET_EXPORT(h, DDProc_lGetMaxCheckValue)), 0},
        {"DDProc_InfinitePaperStatus", call(GET_EXPORT(h, DDProc_InfinitePaperStatus)), 0},
        {"DDProc_EntryPaperNameStatus", call(GET_EXPORT(h, DDProc_EntryPaperNameStatus)), 0},
        {"SetChildInfo", call(GET_EXPORT(h, SetChildInfo)), 0}};
    for (auto& s : stubs) EXPECT_EQ(s.got, s.answer) << kit << " " << s.name;
    // Both release names must resolve to one address, because the library defines
    // MIB_FreeOverlayInfo as an alias of MIB_FreeProfileInfo.
    EXPECT_EQ(GetProcAddress(h, "MIB_FreeOverlayInfo"), GetProcAddress(h, "MIB_FreeProfileInfo"));
    // Nothing else of the library is visible.
    EXPECT_EQ(GetProcAddress(h, "BuiltinMgrOpen"), nullptr);
    EXPECT_EQ(GetProcAddress(h, "BindSnmpApi"), nullptr);
    // Still reached after failed EXPECT checks, because those do not leave the test body.
    FreeLibrary(h);
  }
}

}  // namespace
