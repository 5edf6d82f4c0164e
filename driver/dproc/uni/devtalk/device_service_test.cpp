/*
 * Tests for the device service client against a simulated device that logs the requests it gets,
 * and for the helpers that turn stored or fetched bytes into texts and options. A session case
 * binds the access library from a temporary kit folder, opens a session on a communication block,
 * makes its calls, ends with PVRA_Cleanup and compares the simulator's log. The block outlives its
 * sessions and carries the cached configuration and capability from one to the next. The library
 * binding and g_CipherConfig are global to the process, so a case that changes them has to put
 * them back.
 */
#include "devtalk/device_service.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "byte_fields.h"
#include "device_sim.h"
#include "dproc.h"
#include "files/cipher.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "store/temp_store.h"
#include "core/text.h"
#include "testsupport.h"

namespace {

namespace fs = std::filesystem;
using modeltest::TempDir;

// A kit folder with the sample model and, as the access library, the file
// LIBRARY (none when empty), attached for the test's life.
struct KitFolder {
  explicit KitFolder(const char* library) {
    for (const auto& e : fs::directory_iterator(ZEMRA_PACKAGE_DIR)) {
      const std::string name = e.path().filename().string();
      // rfind with position 0 can match only at the start of the name, so this is a prefix test:
      // ZEMRAA_X.WRB would be copied, while ZEMRAA_O.DLL fails on its ending.
      if (name.rfind("ZEMRAA_", 0) == 0 && name.size() > 4 && name.substr(name.size() - 4) == ".WRB")
        fs::copy_file(e.path(), dir.path() / name);
    }
    // The copy gets the name ZEMRAA_O.DLL whatever its source was called. Passing "ZEMRAA_R.DLL"
    // therefore gives a folder where the library is found by name but has other contents.
    if (*library) fs::copy_file(fs::path(ZEMRA_PACKAGE_DIR) / library, dir.path() / "ZEMRAA_O.DLL");
    AttachLibrary(modeltest::Wide(dir.path().string() + "/").c_str());
  }
  // The body runs before the member dir is destroyed, so the library is detached while its folder
  // still exists.
  ~KitFolder() {
    DetachLibrary();
    plat::settings::ResetAll();
  }
  TempDir dir;
};

// Replaces any value already set and removes the variable at the end of the scope. It has to exist
// before the session is opened that should give up after 200 ms.
struct TimeoutEnv {
  TimeoutEnv() { setenv("ZEMRA_DEVSVC_TIMEOUT_MS", "200", 1); }
  ~TimeoutEnv() { unsetenv("ZEMRA_DEVSVC_TIMEOUT_MS"); }
};

// Member order matters: kit comes first, so the library is bound before PVRACom_Create runs.
// TearDown runs before any member is destroyed, so the block is deleted with the library still
// attached.
class DeviceServiceTest : public ::testing::Test {
 protected:
  // Stops here when the binding failed; otherwise each test would fail later on a null session,
  // far from the cause.
  void SetUp() override { ASSERT_TRUE(IsDeviceServiceLibraryBound()); }
  void TearDown() override { PVRACom_Delete(block); }
  KitFolder kit{"ZEMRAA_O.DLL"};
  devsim::DeviceSim sim;
  DeviceServiceComBlock* block = PVRACom_Create();
};

TEST(DeviceServiceBinding, BoundOnlyWhenTheLibraryHasEveryName) {
  struct Case {
    const char* library;
    bool bound;
  };
  for (const Case& c : {Case{"ZEMRAA_O.DLL", true}, Case{"", false}, Case{"ZEMRAA_R.DLL", false}}) {
    {
      // The inner scope ends the kit, and with it the binding, before the check that follows the
      // scope.
      KitFolder kit(c.library);
      EXPECT_EQ(IsDeviceServiceLibraryBound() != 0, c.bound) << c.library;
      DeviceServiceComBlock* b = PVRACom_Create();
      if (!c.bound) {
        // Without a bound library the open must fail by itself, so no simulator has to listen at
        // this address.
        EXPECT_EQ(OpenDeviceServiceSession(4.2, b, "127.0.0.1", nullptr), nullptr);
      }
      // Called whether or not the library is bound, and has to return in both cases.
      PVRA_AccessWarmUp();
      PVRACom_Delete(b);
    }
    EXPECT_FALSE(IsDeviceServiceLibraryBound()) << "unbound at detach";
  }
}

TEST(DeviceServiceBlock, CreateSetsSizeAndOwnAreas) {
  DeviceServiceComBlock* b = PVRACom_Create();
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->cbSize, 864u);
  // The pointers lead into the block itself. A block copied by value would still point at the
  // areas of the original.
  EXPECT_EQ(b->pConfig, b->config);
  EXPECT_EQ(b->pCapability, b->capability);
  // The OR is zero only when both flags are zero, so one check covers the two caches.
  EXPECT_EQ(b->bConfigCached | b->bCapabilityCached, 0u);
  EXPECT_TRUE(PVRACom_Delete(b));
  EXPECT_FALSE(PVRACom_Delete(nullptr));
  // The same sizes serve as buffer lengths in FileListsAskTheirKindsAndCounts.
  EXPECT_EQ(PVRA_Sizeof_HeaderFooter(), 20004u);
  EXPECT_EQ(PVRA_Sizeof_OverlayList(), 18404u);
}

// Opening sends configurationCheck, and the first call that needs the device adds accessInit
// before its own request. When the block already holds both answers, the second session sends
// neither, and its cleanup has no access to end.
TEST_F(DeviceServiceTest, SecondSessionOfABlockAsksTheDeviceNothingAgain) {
  DeviceServiceSession* s = OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->wPort, sim.port());
  ASSERT_TRUE(FetchAuthCapability(block, s));
  EXPECT_EQ(PVRA_GetAuthType(s), 3);
  EXPECT_EQ(block->bConfigCached, 1u);
  EXPECT_EQ(block->bCapabilityCached, 1u);
  PVRA_Cleanup(s);
  // Taken after the cleanup so that accessEnd is part of the list.
  auto first = sim.Ops();
  EXPECT_EQ(first, (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability", "accessEnd"}));

  s = OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(FetchAuthCapability(block, s));
  EXPECT_EQ(PVRA_GetAuthType(s), 3);
  PVRA_Cleanup(s);
  EXPECT_EQ(sim.Ops(), first);  // nothing more reached the device
}

// A refused check must leave bConfigCached at 0, or the second open would trust an answer that was
// never given. The log shows the check twice and no accessEnd, since neither session got as far as
// accessInit.
TEST_F(DeviceServiceTest, RefusalFailsTheSessionAndIsNotCached) {
  sim.refused = true;
  EXPECT_EQ(OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr), nullptr);
  EXPECT_EQ(block->bConfigCached, 0u);
  sim.refused = false;
  DeviceServiceSession* s = OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  PVRA_Cleanup(s);
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "configurationCheck"}));
}

TEST_F(DeviceServiceTest, LoginKeepsResultAndDetailAndCleanupLogsOut) {
  DeviceServiceSession* s = OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(FetchAuthCapability(block, s));
  // A failed login leaves the session usable: result and detail stay readable on it, and the next
  // login goes through the same access.
  EXPECT_FALSE(SendDeviceLogin(s, FALSE, 1, "alice", "wrong", "", "", 0, nullptr, nullptr));
  EXPECT_EQ(s->nLastResult, 4);
  EXPECT_STREQ(s->pszLastDetail, "AuthIllegalPassword");
  EXPECT_EQ(s->bLoggedIn, 0u);
  ASSERT_TRUE(SendDeviceLogin(s, FALSE, 1, "alice", "s3cret", "", "", 2, nullptr, nullptr));
  EXPECT_EQ(s->bLoggedIn, 1u);
  BYTE enc[64] = {};
  EXPECT_FALSE(FetchPrinterEncryptionSettingForDriver(s, "nope", enc));
  EXPECT_STREQ(s->pszLastDetail, "GeneralPasswordMismatch");
  ASSERT_TRUE(FetchPrinterEncryptionSettingForDriver(s, "drv-pw", enc));
  // The text starts at byte 32 of the 64-byte buffer.
  EXPECT_STREQ(reinterpret_cast<char*>(enc + 32), "0123456789ABCDEFGHIJ");
  PVRA_Cleanup(s);
  auto log = sim.Log();
  std::vector<std::string> ops;
  for (const auto& e : log) ops.push_back(e.op);
  // Two logins but one logout: the cleanup logs out because the session ended up logged in, and
  // does so before it ends the access.
  EXPECT_EQ(ops, (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability", "login", "login",
                                           "encryptionSettingForDriver", "encryptionSettingForDriver", "logout",
                                           "accessEnd"}));
  // Entry 4 is the second login, after the check, accessInit, authCapability and the failed
  // attempt. The fallback -1 keeps a missing kind from passing as 0.
  EXPECT_EQ(log[4].request.value("kind", -1), 0);  // a registered user
  EXPECT_EQ(log[4].request.value("server", 0), 2);
  EXPECT_TRUE(log[4].passwordOk);
}

// A stored answer slot as the record keeps it without a cipher: the text
// and its length after the slot.
void PutSlot(MiddleServerAnswer& a, size_t slotAt, size_t lengthAt, const char* text) {
  BYTE* b = reinterpret_cast<BYTE*>(&a);
  std::strcpy(reinterpret_cast<char*>(b + slotAt), text);
  // The length leaves out the terminator. Nothing here checks the fit, so the text with its
  // terminator must be shorter than the gap from slotAt to lengthAt, for example 54 - 36 = 18
  // bytes.
  StoreField<INT16>(b, lengthAt, INT16(strlen(text)));
}

// The record's answers become the login's interim list: the device's log
// shows each entry's name and value as the record decodes them.
TEST_F(DeviceServiceTest, MiddleServerRecordTravelsAsTheInterimList) {
  // With the cipher set to none, the plain texts written below are valid stored answers.
  const CipherConfig saved = g_CipherConfig;
  g_CipherConfig = {kCipherNone, 1, 0};
  auto record = std::make_unique<MiddleServerAuthRecord>();
  std::memset(record.get(), 0, sizeof(MiddleServerAuthRecord));
  std::strcpy(record->szInterim, "campus");
  record->nCount = 12;  // more than the list holds
  const char* names[] = {"Room", "Copies", "Colour", "When", "Code", "Note"};
  const BYTE kinds[] = {1, 2, 3, 4, 6, 7};
  // Names and kinds repeat after six entries, so entries 6 to 9 have the kinds of 0 to 3 but no
  // answer text. They show what an empty answer of a known kind turns into.
  for (int i = 0; i < 10; ++i) {
    MiddleServerAnswer& a = record->Answers[i];
    std::snprintf(a.szName, sizeof a.szName, "%s%d", names[i % 6], i);
    a.nKind = kinds[i % 6];
  }
  PutSlot(record->Answers[0], 36, 438, "B12");
  // Answers are converted by kind: "0042" under kind 2 arrives as 42, and "1" under kind 3 as
  // true. The empty kind 3 answer of entry 8 arrives as false.
  PutSlot(record->Answers[1], 36, 54, "0042");
  PutSlot(record->Answers[2], 36, 54, "1");
  BYTE* when = reinterpret_cast<BYTE*>(&record->Answers[3]);
  when[36] = 4;
  const char* parts[] = {"2026", "12", "16", "20", "5", "-00", "30"};
  static const size_t kAt[7] = {37, 56, 76, 96, 116, 136, 156};
  // Each part has its own length field, 17 bytes after the start for the first part and 18 for the
  // others: 37 and 54, then 56 and 74. The hour "-00" and minute "30" of the offset arrive as 00
  // and -30.
  for (int k = 0; k < 7; ++k) PutSlot(record->Answers[3], kAt[k], kAt[k] + (k == 0 ? 17 : 18), parts[k]);
  PutSlot(record->Answers[4], 36, 70, "X-9");
  StoreField<INT16>(reinterpret_cast<BYTE*>(&record->Answers[6]), 438, 999);  // length past the slot: empty

  InterimParamList* list = DecodeInterimAuthData(nullptr, record.get());
  // Put back right after decoding and before the first assertion that could leave the test.
  g_CipherConfig = saved;
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->nCount, 10);
  DeviceServiceSession* s = OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  // Opens the access without asking for the capability, so the login is entry 2 of the log, after
  // configurationCheck and accessInit.
  ASSERT_TRUE(EnsureDeviceAccess(s));
  EXPECT_TRUE(SendDeviceLogin(s, FALSE, 1, "", "", "", "", 0, list->pszInterim, list));
  // The login reads both the list and its pszInterim, so the list is freed only after the call
  // returns.
  FreeInterimAuthData(list);
  PVRA_Cleanup(s);

  auto log = sim.Log();
  ASSERT_EQ(log[2].op, "login");
  EXPECT_FALSE(log[2].request.contains("user"));  // the list goes without a parameter block
  EXPECT_EQ(log[2].request.value("interimText", ""), "campus");
  const auto& entries = log[2].request["interim"]["entries"];
  ASSERT_EQ(entries.size(), 10u);
  struct Expect {
    size_t at;
    const char* name;
    const char* value;  // null: no value
  };
  for (const Expect& e : {Expect{0, "Room0", "B12"}, Expect{1, "Copies1", "42"}, Expect{2, "Colour2", "true"},
                          Expect{3, "When3", "2026,12,16,20,05,00,-30"}, Expect{4, "Code4", "X-9"},
                          Expect{5, "Note5", nullptr}, Expect{6, "Room6", ""}, Expect{8, "Colour8", "false"}}) {
    EXPECT_EQ(entries[e.at].value("name", ""), e.name) << e.at;
    // An absent value and an empty one differ: entry 5 has no value member, entry 6 has an empty
    // text. The fallback "?" makes a missing member fail the comparison with "".
    if (e.value) {
      EXPECT_EQ(entries[e.at].value("value", "?"), e.value) << e.at;
    } else {
      EXPECT_FALSE(entries[e.at].contains("value")) << e.at;
    }
  }
}

TEST_F(DeviceServiceTest, FileListsAskTheirKindsAndCounts) {
  sim.blocks["fileInfo:6"] = {6, 6};
  DeviceServiceSession* s = OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(EnsureDeviceAccess(s));
  // The 0xAA fill makes untouched bytes visible. The simulator's block has only two bytes, so a
  // zero in byte 2 proves that the fetch cleared the rest of the buffer.
  std::vector<BYTE> copyProtect(388, 0xAA), overlays(18404), profiles(5364), headerFooter(20004);
  ASSERT_TRUE(FetchCopyProtectPatternList(s, copyProtect.data()));
  EXPECT_EQ(copyProtect[1], 6);
  EXPECT_EQ(copyProtect[2], 0);
  ASSERT_TRUE(FetchOverlayFileListForDriver(s, "drv-pw", overlays.data()));
  ASSERT_TRUE(FetchProfileFileList(s, profiles.data()));
  ASSERT_TRUE(FetchHeaderFooterSetting(s, headerFooter.data()));
  PVRA_Cleanup(s);
  auto log = sim.Log();
  // Seven entries: the check, accessInit, the four fetches in call order, and accessEnd.
  ASSERT_EQ(log.size(), 7u);
  struct Expect {
    size_t at;
    int kind, count;
  };
  for (const Expect& e : {Expect{2, 6, 8}, Expect{3, 9, 100}, Expect{4, 8, 20}}) {
    EXPECT_EQ(log[e.at].request.value("kind", 0), e.kind) << e.at;
    EXPECT_EQ(log[e.at].request.value("count", 0), e.count) << e.at;
    EXPECT_EQ(log[e.at].request.value("first", 0), 1) << e.at;
  }
  EXPECT_EQ(log[5].op, "permanentSetting");
  EXPECT_EQ(log[5].request.value("kind", 0), 5);
}

TEST_F(DeviceServiceTest, SilentDeviceEndsTheSessionAtTheTimeOut) {
  TimeoutEnv env;  // short only here: the other tests move large answers
  sim.SetSilent(true);
  // Silence has the same outcome as a refusal: no session, and nothing cached in the block.
  EXPECT_EQ(OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr), nullptr);
  EXPECT_EQ(block->bConfigCached, 0u);
}

TEST(DeviceServiceTypes, CapabilityTextsCompareExactly) {
  struct Case {
    const char* auth;
    int type;
  };
  // An unknown text gives 0. Lower case and a trailing blank are enough to make a text unknown.
  for (const Case& c : {Case{"None", 1}, Case{"Server", 2}, Case{"Device", 3}, Case{"MiddleServer", 4},
                        Case{"device", 0}, Case{"Device ", 0}, Case{"", 0}}) {
    BYTE cap[kDevsvcCapabilityBytes] = {};
    std::strcpy(reinterpret_cast<char*>(cap + kCapAuthType), c.auth);
    std::strcpy(reinterpret_cast<char*>(cap + kCapAccountTrack), c.auth);
    EXPECT_EQ(AuthTypeOfCapability(cap), c.type) << c.auth;
  }
  BYTE cap[kDevsvcCapabilityBytes] = {};
  std::strcpy(reinterpret_cast<char*>(cap + kCapAccountTrack), "OnWithUserAuthentication");
  EXPECT_EQ(AccountTrackTypeOfCapability(cap), 4);
}

TEST(DeviceServiceTypes, LanguageTags) {
  struct Case {
    const char* tag;
    const char* device;
  };
  // A tag may become the device's own spelling, whatever its case, or pass through as it is, like
  // EN-US. The last tag is cut to 31 characters, which leaves room for the terminator in 32 bytes.
  for (const Case& c : {Case{"EN", "En"}, Case{"ZH-CN", "Zh_Cn"}, Case{"zh-tw", "Zh_Tw"}, Case{"EN-US", "EN-US"},
                        Case{"KM", "km"}, Case{"other", "Other"},
                        Case{"a-very-long-language-tag-of-forty-characters", "a-very-long-language-tag-of-for"}}) {
    CHAR out[32];
    // The fill proves that the zero in the last byte is written by the call, even for a text as
    // short as "En".
    std::memset(out, 0x55, sizeof(out));
    DeviceLanguageOfTag(c.tag, out);
    EXPECT_STREQ(out, c.device) << c.tag;
    EXPECT_EQ(out[31], 0);
  }
}

TEST(DeviceServiceTypes, DateTimeForms) {
  struct Case {
    BYTE form;
    const char* texts[7];
    const char* expected;
  };
  // The form picks the parts: 4 takes all seven, 1 leaves out the offset, 2 keeps the date and 3
  // the time; 7 gives an empty text. Parts left out keep their commas, and one-digit numbers get a
  // leading zero. A minus on the offset's hour passes to minutes other than 00: "-05","30" gives
  // -05,-30 and "-00","30" gives 00,-30, where the hour cannot show the sign.
  const Case cases[] = {
      {4, {"2026", "1", "5", "9", "7", "-00", "30"}, "2026,01,05,09,07,00,-30"},
      {4, {"2026", "12", "31", "23", "59", "-05", "00"}, "2026,12,31,23,59,-05,00"},
      {4, {"2026", "12", "31", "23", "59", "-05", "30"}, "2026,12,31,23,59,-05,-30"},
      {4, {"2026", "12", "31", "23", "59", "09", "00"}, "2026,12,31,23,59,09,00"},
      {1, {"2026", "2", "3", "4", "5", "", ""}, "2026,02,03,04,05,,"},
      {2, {"2026", "2", "3", "", "", "", ""}, "2026,02,03,,,,"},
      {3, {"", "", "", "4", "5", "", ""}, ",,,04,05,,"},
      {2, {"", "", "", "", "", "", ""}, ",,,,,,"},
      {7, {"2026", "2", "3", "", "", "", ""}, ""},
  };
  static const size_t kAt[7] = {37, 56, 76, 96, 116, 136, 156};
  for (const Case& c : cases) {
    BYTE entry[440] = {};
    entry[36] = c.form;
    // Only the texts are set; the length fields stay zero, so the formatter has to go by the
    // terminators.
    for (int i = 0; i < 7; ++i) std::strcpy(reinterpret_cast<char*>(entry + kAt[i]), c.texts[i]);
    char out[64];
    FormatDeviceDateTime(entry, out, sizeof(out));
    EXPECT_STREQ(out, c.expected) << int(c.form) << " " << c.texts[5] << " " << c.texts[6];
    // Five bytes hold four characters and the terminator, so "2026,01,..." is cut to "2026".
    char tiny[5];
    FormatDeviceDateTime(entry, tiny, sizeof(tiny));  // cut, never past the buffer
    EXPECT_EQ(std::strncmp(tiny, c.expected, 4), 0);
  }
}

// The capability's types land on the model's options by key, without case;
// an option the entry lacks changes nothing.
TEST(DeviceServiceTypes, CapabilityMapsOntoTheDeviceOptions) {
  // Each array has one element more than is filled. The call gets no counts, so the zeroed last
  // element with its empty key ends the list.
  FeatureOption auth[5] = {}, track[3] = {}, other[2] = {};
  const char* authKeys[] = {"DevUserAuthentic_Dis", "DevUserAuthentic_GeneralSV", "devuserauthentic_engin",
                            "DevUserAuthentic_InterSV"};
  for (int i = 0; i < 4; ++i) std::strcpy(auth[i].szKey, authKeys[i]);
  std::strcpy(track[0].szKey, "DevAccountTrack_Dis");
  std::strcpy(track[1].szKey, "DevAccountTrack_Ena");
  std::strcpy(other[0].szKey, "Other");
  DeviceOptionEntry list[4] = {};
  std::strcpy(list[0].szKey, "OpTray");
  list[0].pValues = other;
  std::strcpy(list[1].szKey, "DEVUSERAUTHENTICATION");
  list[1].pValues = auth;
  std::strcpy(list[2].szKey, "DevAccountTrack");
  list[2].pValues = track;
  ModelTable interimOn{}, interimOff{};
  interimOn.bInterimAuthenticSetting = 1;
  struct Case {
    const char* name;
    const char* authText;
    const char* trackText;
    const ModelTable* mt;
    BOOL result, changed;
    int authSel, trackSel;
  };
  // One known type is enough for the result 1. With the switch off, "MiddleServer" selects
  // nothing, but "None" is known for the track and already selected at 0, so the result is 1 and
  // changed is 0.
  const Case cases[] = {
      {"device and password", "Device", "AccountPassword", &interimOff, 1, 1, 2, 1},
      {"middle server, switch on", "MiddleServer", "None", &interimOn, 1, 1, 3, 0},
      {"middle server, switch off", "MiddleServer", "None", &interimOff, 1, 0, 0, 0},
      {"server, track unknown", "Server", "Other", &interimOff, 1, 1, 1, 0},
      {"neither known", "device", "", &interimOn, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    DeviceServiceSession s{};
    std::strcpy(reinterpret_cast<char*>(s.capability + kCapAuthType), c.authText);
    std::strcpy(reinterpret_cast<char*>(s.capability + kCapAccountTrack), c.trackText);
    DevOptionArea area{};
    // Neither 0 nor 1, so a call that succeeds without setting the flag is noticed.
    BOOL changed = 7;
    EXPECT_EQ(ApplyAuthCapabilityToSettings(&s, &area, &changed, c.mt, list), c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(changed, c.changed) << c.name;
    }
    // Selections are indexed by the option's place in the list; OpTray at 0 must stay as it was.
    EXPECT_EQ(area.DevOptionSel[0], 0) << c.name;
    EXPECT_EQ(area.DevOptionSel[1], c.authSel) << c.name;
    EXPECT_EQ(area.DevOptionSel[2], c.trackSel) << c.name;
  }
}

// The stored driver user password read back through the printer's data:
// deciphered, or empty whenever the stored value cannot be trusted.
TEST(DeviceServiceDriverPassword, ReadBackOrEmpty) {
  plat::testing::TempStore store;
  plat::settings::SetAdministrator(true);
  AttachLibrary(plat::Utf8ToUtf16(std::string(ZEMRA_PACKAGE_DIR) + "/").c_str());
  const CipherConfig saved = g_CipherConfig;
  g_CipherConfig = {kCipherDes, 1, 0};
  // The structures hold bare pointers to these strings, so the strings are named variables that
  // outlive the calls.
  std::u16string driverName = u"ORVENTA Sample Color PS", path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
  DRIVER_INFO_3W di{};
  di.cVersion = 3;
  di.pName = driverName.data();
  di.pDriverPath = path.data();
  ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
  PRINTER_INFO_2W pi{};
  std::u16string name = u"Front Desk", port = u"LPT1:";
  pi.pPrinterName = name.data();
  pi.pDriverName = driverName.data();
  pi.pPortName = port.data();
  HANDLE printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
  ASSERT_NE(printer, nullptr);

  // Builds the stored value: the password enciphered in place within the first 73 bytes, and the
  // cipher's length at byte 74. A lengthOverride of 0 keeps the true length. A size below 76
  // writes only the front part, which cuts off the length field as well.
  auto store76 = [&](const std::string& password, INT16 lengthOverride, DWORD size) {
    BYTE v[76] = {};
    std::memcpy(v, password.data(), password.size());
    DWORD n = EncryptPassword(printer, v, 73);
    StoreField<INT16>(v, 74, lengthOverride ? lengthOverride : INT16(n));
    // A fatal assertion in a lambda returns from the lambda only; the loop below goes on to its
    // read.
    ASSERT_EQ(SetPrinterDataW(printer, u"PivotraDrvUserPass", REG_BINARY, v, size), DWORD(ERROR_SUCCESS));
  };
  ModelTable on{}, off{};
  on.bPVRADriverUserPassword = 1;
  struct Case {
    const char* name;
    std::string stored;
    INT16 length;
    DWORD size;
    const ModelTable* mt;
    std::string expected;
  };
  const std::string longest(60, 'p');
  const Case cases[] = {
      {"stored", "drv-pw", 0, 76, &on, "drv-pw"},
      {"long", longest, 0, 76, &on, longest},
      {"switch off", "drv-pw", 0, 76, &off, ""},
      {"length past the cipher", "drv-pw", 200, 76, &on, ""},
      {"value of another size", "drv-pw", 0, 40, &on, ""},
  };
  for (const Case& c : cases) {
    store76(c.stored, c.length, c.size);
    CHAR out[kDevsvcDriverPasswordMax + 1];
    // With the buffer filled, an empty result must come from a terminator the call wrote, also
    // where it rejects the value.
    std::memset(out, 0x55, sizeof out);
    ReadDriverUserPassword(printer, out, c.mt);
    EXPECT_EQ(std::string(out), c.expected) << c.name;
  }
  CHAR out[kDevsvcDriverPasswordMax + 1];
  ReadDriverUserPassword(nullptr, out, &on);
  EXPECT_STREQ(out, "");
  ClosePrinter(printer);
  g_CipherConfig = saved;
  ForgetInstanceKeys();
  DetachLibrary();
}

// A printer of the sample driver in a store of the test's own, on a kit
// folder with the access library and the simulator.
class MiddleServerRefreshTest : public ::testing::Test {
 protected:
  // Sets up the printer, then a device that reports a middle server and holds a one-item setting
  // for it. The administrator switch comes first because the driver and the printer are added
  // next.
  void SetUp() override {
    plat::settings::SetAdministrator(true);
    std::u16string path = plat::Utf8ToUtf16(ZEMRA_PACKAGE_DIR);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = driverName.data();
    di.pDriverPath = path.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = u"Front Desk", port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = driverName.data();
    pi.pPortName = port.data();
    printer = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(printer, nullptr);
    mt.bInterimAuthenticSetting = 1;
    sim.capability["authType"] = "MiddleServer";
    auto setting = std::make_unique<MiddleServerSetting>();
    // The whole structure is served as raw bytes below, so its unused parts have to be zero.
    std::memset(setting.get(), 0, sizeof(MiddleServerSetting));
    std::strcpy(setting->szName, "Campus");
    std::strcpy(setting->szInterim, "campus");
    setting->nCount = 1;
    setting->Items[0].nKind = 1;
    const BYTE* b = reinterpret_cast<const BYTE*>(setting.get());
    sim.blocks["middleServerSetting"] = std::vector<uint8_t>(b, b + sizeof(MiddleServerSetting));
  }
  // Runs even when SetUp stopped early, hence the null check. The printer is closed before the
  // store member is destroyed.
  void TearDown() override {
    if (printer) ClosePrinter(printer);
    ForgetInstanceKeys();
  }

  // One refresh on a fresh communication block, as a sheet would make it.
  BOOL Refresh() {
    // A new block has no cached capability, so each refresh sees the simulator's current
    // controlNumber and authType. With a block kept across refreshes the changes made by the test
    // would go unnoticed.
    DeviceServiceComBlock* block = PVRACom_Create();
    DeviceServiceSession* s = OpenDeviceServiceSession(4.2, block, sim.trustedAddress().c_str(), nullptr);
    BOOL r = RefreshMiddleServerSetting(s, block, printer, &mt);
    if (s) PVRA_Cleanup(s);
    PVRACom_Delete(block);
    return r;
  }
  // Counts over the simulator's whole life, so the numbers expected by the test add up from one
  // refresh to the next.
  int Fetches() {
    int n = 0;
    for (const auto& op : sim.Ops()) n += op == "middleServerSetting";
    return n;
  }

  plat::testing::TempStore store;
  KitFolder kit{"ZEMRAA_O.DLL"};
  devsim::DeviceSim sim;
  std::u16string driverName = u"ORVENTA Sample Color PS";
  HANDLE printer = nullptr;
  ModelTable mt{};
};

TEST_F(MiddleServerRefreshTest, FetchesOnlyWhenTheControlNumberMoves) {
  INT32 v = 0;
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(Fetches(), 1);
  // The renewal flag keeps the control number the device reported with the fetched setting; here
  // that is the simulator's initial 7.
  EXPECT_TRUE(ReadRenewalFlag(printer, &v) && v == 7);
  EXPECT_TRUE(ReadUpdateCount(printer, &v) && v == 1);
  EXPECT_TRUE(ReadResetFlag(printer, &v) && v == 1);
  // A null buffer asks only whether the value is there.
  EXPECT_TRUE(ReadControlInfo(printer, nullptr));
  auto record = std::make_unique<MiddleServerAuthRecord>();
  EXPECT_TRUE(ReadInterimUI(printer, record.get()));
  EXPECT_TRUE(ReadInterimUITmp(printer, record.get()));
  auto log = sim.Log();
  for (const auto& e : log)
    if (e.op == "middleServerSetting") {
      EXPECT_FALSE(e.request.value("language", "").empty());
    }

  ASSERT_TRUE(Refresh());  // the stored setting carries the device's number
  EXPECT_EQ(Fetches(), 1);

  sim.capability["controlNumber"] = 8;
  // One below the largest INT32. The next fetch starts the count again at 1 instead of going on to
  // 2147483647.
  ASSERT_TRUE(WriteUpdateCount(printer, 2147483646));
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(Fetches(), 2);
  EXPECT_TRUE(ReadUpdateCount(printer, &v) && v == 1) << v;
  EXPECT_TRUE(ReadRenewalFlag(printer, &v) && v == 8);

  sim.capability["controlNumber"] = 9;
  // The device now reports 9 against the stored 8, which would cause a fetch without this flag.
  ASSERT_TRUE(WriteUpdateFlag(printer, 0));  // suppresses the refresh
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(Fetches(), 2);

  ASSERT_TRUE(WriteUpdateFlag(printer, 2));
  // The refresh still succeeds without a fetch: it removes the stored setting, so the control info
  // can no longer be read.
  sim.capability["authType"] = "Device";  // no middle server: the stored one goes
  ASSERT_TRUE(Refresh());
  EXPECT_EQ(Fetches(), 2);
  EXPECT_FALSE(ReadControlInfo(printer, nullptr));
  // Without a session the refresh reports failure, so Refresh can pass on a null one when the open
  // failed.
  EXPECT_FALSE(RefreshMiddleServerSetting(nullptr, nullptr, printer, &mt));
}

}  // namespace

namespace {

// The abbreviated-dial list: the fax entries of the device, asked 100 at a
// time with the fixed keyword; an answer that claims more entries than its
// block holds is read no further than the block.
TEST_F(DeviceServiceTest, AbbreviatedDialFaxEntries) {
  std::vector<uint8_t> block(kDevsvcAbbrBytes, 0);
  const char* types[] = {"Fax", "Mail", "Fax"};
  // Layout of the answer: the count in the first two bytes, the entries from byte 4 on, each
  // kAbbrEntryBytes long with its type text at kAbbrEntryType.
  StoreField<int16_t>(block.data(), 0, 3);
  for (int i = 0; i < 3; ++i) {
    uint8_t* e = block.data() + 4 + size_t(i) * kAbbrEntryBytes;
    // A letter marks each entry. B is of type Mail and gets dropped, so the result holds A and C
    // in their old order.
    e[0] = uint8_t('A' + i);
    std::memcpy(e + kAbbrEntryType, types[i], std::strlen(types[i]));
  }
  sim.blocks["abbr"] = block;
  // The local vector hides the fixture's block, which is why the member needs this->.
  DeviceServiceSession* s = OpenDeviceServiceSession(4.2, this->block, sim.trustedAddress().c_str(), nullptr);
  ASSERT_NE(s, nullptr);
  std::vector<std::vector<BYTE>> entries;
  ASSERT_TRUE(CollectFaxAbbrEntries(s, &entries));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0][0], 'A');
  EXPECT_EQ(entries[1][0], 'C');
  const auto log = sim.Log();
  // The loop checks nothing when no such request was logged, so the flag makes sure there was one.
  bool asked = false;
  for (const auto& e : log)
    if (e.op == "abbr") {
      asked = true;
      EXPECT_EQ(e.request.value("first", 0), 1);
      EXPECT_EQ(e.request.value("count", 0), 100);
      EXPECT_EQ(e.request.value("keyword", ""), "FAXABBRS");
    }
  EXPECT_TRUE(asked);
  // A count past the block: at most the 100 entries the block holds.
  StoreField<int16_t>(block.data(), 0, 30000);
  sim.blocks["abbr"] = block;
  // The vector still holds the two entries of the first call; a size of 2 shows that they are
  // replaced, not added to. The other slots of the block are zero and do not count as Fax.
  ASSERT_TRUE(CollectFaxAbbrEntries(s, &entries));
  EXPECT_EQ(entries.size(), 2u);
  PVRA_Cleanup(s);
}

}  // namespace
