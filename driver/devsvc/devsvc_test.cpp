// The access library as the user-interface library uses it: loaded by file
// name, bound by entry-point name, and talking to the device simulator on
// loopback. The simulator's request log is the judge of what was asked with
// which credentials; the filled blocks are read at their fixed offsets.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "byte_fields.h"
#include "device_sim.h"
#include "devsvc_api.h"
#include "plat/kernel.h"
#include "plat/netwait.h"

namespace {

// Entry points of one loaded kit, filled by SetUp. Only module has an initial value, so the
// function pointers mean nothing until SetUp has got past its dlopen check.
struct Lib {
  void* module = nullptr;
  PFN_PVRAConfigurationCheck ConfigurationCheck;
  PFN_PVRAAccessInit AccessInit;
  PFN_PVRAAccessEnd AccessEnd;
  PFN_PVRALogout Logout;
  PFN_PVRAGetErrorDetail GetErrorDetail;
  PFN_PVRAGetAuthCapability GetAuthCapability;
  PFN_PVRALogin Login;
  PFN_PVRAGetPrinterEncryptionSetting Encryption;
  PFN_PVRAGetPrinterEncryptionSettingForDriver EncryptionForDriver;
  PFN_PVRAGetDevicePermanentSetting PermanentSetting;
  PFN_PVRAGetFileInfo FileInfo;
  PFN_PVRAGetFileInfoForDriver FileInfoForDriver;
  PFN_PVRAGetMiddleServerSetting MiddleServer;
  PFN_PVRAGetAbbrConfiguration AbbrConfiguration;
  PFN_PVRAGetAbbr Abbr;
};

// Kit "A" gives the package directory followed by /ZEMRAA_O.DLL. The directory is a string fixed
// when the test is built.
std::string LibPath(const char* kit) { return std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRA" + kit + "_O.DLL"; }

// The cast takes T on the caller's word: nothing compares the type with the function behind the
// name, so type and name must be changed together. A name the module lacks comes back as null.
template <typename T>
T Sym(void* m, const char* name) {
  return reinterpret_cast<T>(dlsym(m, name));
}

class DevsvcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW makes an unresolved symbol fail here instead of at some later call. RTLD_LOCAL
    // keeps the kit's names out of the global scope, which matters because the kits export the
    // same names.
    lib.module = dlopen(LibPath("A").c_str(), RTLD_NOW | RTLD_LOCAL);
    // A fatal failure here leaves SetUp at once. GoogleTest then skips the test body but still
    // runs TearDown, which is why TearDown looks at module first.
    ASSERT_NE(lib.module, nullptr) << dlerror();
    void* m = lib.module;
    lib.ConfigurationCheck = Sym<PFN_PVRAConfigurationCheck>(m, "PVRAConfigurationCheck");
    lib.AccessInit = Sym<PFN_PVRAAccessInit>(m, "PVRAAccessInit");
    lib.AccessEnd = Sym<PFN_PVRAAccessEnd>(m, "PVRAAccessEnd");
    lib.Logout = Sym<PFN_PVRALogout>(m, "PVRALogout");
    lib.GetErrorDetail = Sym<PFN_PVRAGetErrorDetail>(m, "PVRAGetErrorDetail");
    lib.GetAuthCapability = Sym<PFN_PVRAGetAuthCapability>(m, "PVRAGetAuthCapability");
    lib.Login = Sym<PFN_PVRALogin>(m, "PVRALogin");
    lib.Encryption = Sym<PFN_PVRAGetPrinterEncryptionSetting>(m, "PVRAGetPrinterEncryptionSetting");
    lib.EncryptionForDriver =
        Sym<PFN_PVRAGetPrinterEncryptionSettingForDriver>(m, "PVRAGetPrinterEncryptionSettingForDriver");
    lib.PermanentSetting = Sym<PFN_PVRAGetDevicePermanentSetting>(m, "PVRAGetDevicePermanentSetting");
    lib.FileInfo = Sym<PFN_PVRAGetFileInfo>(m, "PVRAGetFileInfo");
    lib.FileInfoForDriver = Sym<PFN_PVRAGetFileInfoForDriver>(m, "PVRAGetFileInfoForDriver");
    lib.MiddleServer = Sym<PFN_PVRAGetMiddleServerSetting>(m, "PVRAGetMiddleServerSetting");
    lib.AbbrConfiguration = Sym<PFN_PVRAGetAbbrConfiguration>(m, "PVRAGetAbbrConfiguration");
    lib.Abbr = Sym<PFN_PVRAGetAbbr>(m, "PVRAGetAbbr");
  }
  void TearDown() override {
    if (lib.module) dlclose(lib.module);
    // The environment belongs to the whole process, so the short time-out one test sets would
    // otherwise carry over into the tests run after it.
    unsetenv("ZEMRA_DEVSVC_TIMEOUT_MS");
  }

  // Configuration check and access on the simulator, its certificate
  // trusted (or the address given).
  void* Open(const std::string& address = {}) {
    // An empty address stands for the simulator's own address with its certificate accepted; tests
    // that want plain text pass sim.address() instead.
    const std::string a = address.empty() ? sim.trustedAddress() : address;
    BYTE cfg[kDevsvcConfigBytes] = {};
    // A failed check gives null, as does a failed access, so callers assert on the handle. Both
    // calls reach the simulator's log: after a successful Open, entry 0 is the check, entry 1 the
    // access, and the test's own first request is entry 2.
    if (lib.ConfigurationCheck(4.2, 42.06, a.c_str(), cfg) != 0) return nullptr;
    // Port and access mode come out of the block the check has just filled, so the check has to
    // come first.
    return lib.AccessInit(4.2, 0, 0, a.c_str(), LoadField<uint16_t>(cfg, kCfgPort), cfg[kCfgAccessMode]);
  }

  Lib lib;
  // GoogleTest builds a new fixture for each test, so every test starts with its own simulator.
  // TearDown unloads the library while this simulator still exists, since members are destroyed
  // after it.
  devsim::DeviceSim sim;
};

// A login block of the fixed layout over the given texts.
struct LoginBlock {
  // Zeroed first, so bytes that no field below covers go to the library as zero.
  BYTE bytes[kDevsvcLoginBytes] = {};
  // The block holds the pointers and not the characters, so the texts must outlive every Login
  // that uses the block. The tests pass string literals, which do. A null pointer leaves a text
  // out.
  LoginBlock(uint32_t kind, const char* user, const char* password, const char* dept, const char* deptPassword,
             uint16_t server) {
    StoreField<uint32_t>(bytes, kLoginKind, kind);
    StoreField<const char*>(bytes, kLoginUser, user);
    StoreField<const char*>(bytes, kLoginPassword, password);
    StoreField<const char*>(bytes, kLoginDepartment, dept);
    StoreField<const char*>(bytes, kLoginDeptPassword, deptPassword);
    StoreField<uint16_t>(bytes, kLoginServer, server);
    StoreField<const char*>(bytes, kLoginExtra, "");
  }
};

// Needs no device, so it runs without the fixture. Stopping on a failed load matters because dlsym
// on a null module would search elsewhere; the names use EXPECT, so one run lists every missing
// one.
TEST(DevsvcBinding, EveryKitExportsAllNineteenEntryPoints) {
  for (const char* kit : {"A", "W", "S"}) {
    void* m = dlopen(LibPath(kit).c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m, nullptr) << kit << ": " << dlerror();
    for (const char* name : kDevsvcEntryNames) EXPECT_NE(dlsym(m, name), nullptr) << kit << " " << name;
    dlclose(m);
  }
}

TEST_F(DevsvcTest, DeviceRoundFillsTheBlocksAndLogsTheCredentialsInOrder) {
  BYTE cfg[kDevsvcConfigBytes];
  // The 0xAA filling shows which bytes the library wrote: a refusal byte of 0 further down can
  // then only come from the call.
  std::memset(cfg, 0xAA, sizeof(cfg));
  ASSERT_EQ(lib.ConfigurationCheck(4.2, 42.06, sim.trustedAddress().c_str(), cfg), 0);
  EXPECT_EQ(LoadField<uint16_t>(cfg, kCfgPort), sim.port());
  EXPECT_EQ(cfg[kCfgAccessMode], 1);
  EXPECT_EQ(cfg[kCfgRefusal], 0);
  EXPECT_EQ(cfg[kCfgSecure], 1);
  EXPECT_EQ(LoadField<uint32_t>(cfg, kCfgDriverAccount), 1u);

  // The port and mode 1 are the values just checked in the block, passed by hand here where other
  // tests let Open carry them over.
  void* h = lib.AccessInit(4.2, 0, 0, sim.trustedAddress().c_str(), sim.port(), 1);
  ASSERT_NE(h, nullptr);

  BYTE cap[kDevsvcCapabilityBytes];
  std::memset(cap, 0xAA, sizeof(cap));
  ASSERT_EQ(lib.GetAuthCapability(h, cap), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(cap + kCapAuthType), "Device");
  EXPECT_EQ(LoadField<int16_t>(cap, kCapServerCount), 2);
  // Each server entry is a two-byte number followed by its name, and entry i starts at kCapServers
  // + i * kCapServerBytes. So the second number is read one entry further on, and its name two
  // bytes after that.
  EXPECT_EQ(LoadField<uint16_t>(cap, kCapServers), 2);
  EXPECT_STREQ(reinterpret_cast<char*>(cap + kCapServers + 2), "Main");
  EXPECT_EQ(LoadField<uint16_t>(cap, kCapServers + kCapServerBytes), 5);
  EXPECT_STREQ(reinterpret_cast<char*>(cap + kCapServers + kCapServerBytes + 2), "Backup");
  EXPECT_EQ(cap[kCapServers + 2 * kCapServerBytes], 0);  // unused entries are zero
  EXPECT_STREQ(reinterpret_cast<char*>(cap + kCapAccountTrack), "None");
  EXPECT_EQ(cap[kCapNoCredential], 0);
  EXPECT_EQ(LoadField<uint32_t>(cap, kCapControlNumber), 7u);

  // The last argument is a server's number as listed in the capability block, not its position: 2
  // is "Main", the first entry.
  LoginBlock login(0, "alice", "s3cret", "sales", "dept-pw", 2);
  ASSERT_EQ(lib.Login(h, login.bytes, nullptr, nullptr), 0);

  BYTE enc[kDevsvcEncryptionBytes];
  std::memset(enc, 0xAA, sizeof(enc));
  ASSERT_EQ(lib.Encryption(h, enc), 0);
  EXPECT_STREQ(reinterpret_cast<char*>(enc + kEncType), "UserDefined");
  EXPECT_STREQ(reinterpret_cast<char*>(enc + kEncKey), "0123456789ABCDEFGHIJ");

  EXPECT_EQ(lib.Logout(h), 0);
  EXPECT_EQ(lib.AccessEnd(h), 0);

  // Seven calls must leave exactly seven requests in this order; the indexes used on the log below
  // rely on it.
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability", "login",
                                                 "encryptionSetting", "logout", "accessEnd"}));
  auto log = sim.Log();
  // The access request has no session to name yet. From entry 2 on, each request must carry the
  // session of that access, the closing one included.
  EXPECT_EQ(log[1].session, "");
  for (size_t i = 2; i < log.size(); ++i) EXPECT_EQ(log[i].session, "S1") << log[i].op;
  for (const auto& e : log) EXPECT_TRUE(e.tls) << e.op;
  EXPECT_EQ(log[3].user, "alice");
  EXPECT_TRUE(log[3].passwordSent && log[3].passwordOk);
  EXPECT_EQ(log[3].request.value("department", ""), "sales");
  EXPECT_EQ(log[3].request.value("server", 0), 2);
  // The default of -1 makes a missing kind fail, which a default of 0, the expected value, would
  // hide.
  EXPECT_EQ(log[3].request.value("kind", -1), 0);
}

TEST_F(DevsvcTest, WrongPasswordsGiveCodeFourWithTheDevicesDetail) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  LoginBlock wrong(2, "alice", "guess", nullptr, nullptr, 0);
  // The 4 is the device's own result code handed through, and the reason is fetched separately as
  // text by handle.
  EXPECT_EQ(lib.Login(h, wrong.bytes, nullptr, nullptr), 4);
  EXPECT_STREQ(lib.GetErrorDetail(h), "AuthIllegalPassword");

  BYTE enc[kDevsvcEncryptionBytes];
  std::memset(enc, 0xAA, sizeof(enc));
  EXPECT_EQ(lib.EncryptionForDriver(h, "not-it", enc), 4);
  EXPECT_STREQ(lib.GetErrorDetail(h), "GeneralPasswordMismatch");
  EXPECT_EQ(enc[0], 0xAA);  // a failed call leaves the block alone

  EXPECT_EQ(lib.EncryptionForDriver(h, "drv-pw", enc), 0);
  // A call that succeeds empties the detail, so the text left by the mismatch above does not
  // linger.
  EXPECT_STREQ(lib.GetErrorDetail(h), "");
  lib.AccessEnd(h);

  auto log = sim.Log();
  // Entries 2 to 4 are the login, the wrong driver password and the right one. Without at least
  // five entries the indexing below would run past the end.
  ASSERT_GE(log.size(), 5u);
  EXPECT_TRUE(log[2].passwordSent);
  EXPECT_FALSE(log[2].passwordOk);
  EXPECT_FALSE(log[3].passwordOk);
  EXPECT_TRUE(log[4].passwordOk);
}

TEST_F(DevsvcTest, InterimListTravelsWithTheLogin) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  // Room for the header and the largest number of entries, all zero. Counts and pointers that are
  // not stored below therefore read as 0 and null.
  BYTE list[kInterimEntries + kInterimMaxEntries * kInterimEntryBytes] = {};
  StoreField<const char*>(list, kInterimText, "interim");
  StoreField<int16_t>(list, kInterimCount, 2);
  BYTE* e0 = list + kInterimEntries;
  StoreField<const char*>(e0, kInterimEntryName, "Room");
  StoreField<int16_t>(e0, kInterimEntryValueCount, 1);
  StoreField<const char*>(e0, kInterimEntryValues, "B12");
  BYTE* e1 = e0 + kInterimEntryBytes;
  // Only the name is stored, so the value count stays 0. The request must then leave "value" out
  // altogether, not send it empty.
  StoreField<const char*>(e1, kInterimEntryName, "Empty");
  LoginBlock login(0, "alice", "s3cret", nullptr, nullptr, 0);
  ASSERT_EQ(lib.Login(h, login.bytes, "interim", list), 0);

  // The count alone is raised; the buffer still ends after kInterimMaxEntries entries. The library
  // has to refuse on the count before it walks the entries, or it would read beyond the buffer.
  StoreField<int16_t>(list, kInterimCount, kInterimMaxEntries + 1);  // past the list's room
  EXPECT_EQ(lib.Login(h, login.bytes, "interim", list), kDevsvcBadArgument);
  lib.AccessEnd(h);

  auto log = sim.Log();
  ASSERT_EQ(log[2].op, "login");
  const auto& interim = log[2].request["interim"];
  EXPECT_EQ(interim["text"], "interim");
  ASSERT_EQ(interim["entries"].size(), 2u);
  EXPECT_EQ(interim["entries"][0]["name"], "Room");
  EXPECT_EQ(interim["entries"][0]["value"], "B12");
  EXPECT_FALSE(interim["entries"][1].contains("value"));
  // The four are the check, the access, the first login and the closing call.
  EXPECT_EQ(sim.Ops().size(), 4u);  // the refused login never reached the device
}

TEST_F(DevsvcTest, PasswordsNeverReachTheLog) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  LoginBlock login(0, "alice", "s3cret", "sales", "dept-pw", 0);
  // The result does not matter here, only what was recorded.
  lib.Login(h, login.bytes, nullptr, nullptr);
  BYTE enc[kDevsvcEncryptionBytes];
  lib.EncryptionForDriver(h, "drv-pw", enc);
  lib.AccessEnd(h);
  for (const auto& e : sim.Log()) {
    // The whole request is searched as text, so a password would be found under any key or
    // nesting. Other tests learn about passwords from the passwordSent and passwordOk flags
    // instead.
    std::string text = e.request.dump();
    for (const char* pw : {"s3cret", "dept-pw", "drv-pw"}) EXPECT_EQ(text.find(pw), std::string::npos) << e.op;
  }
}

// Answers that do not fit leave the caller's block as it was.
TEST_F(DevsvcTest, MalformedAndOversizedAnswersAreRefused) {
  // One scripted answer: op names both the request the script replaces and the entry point the
  // loop calls, and expected is that call's return value.
  struct Case {
    const char* name;
    const char* op;
    devsim::Script script;
    int32_t expected;
  };
  // Sends the body as written, which allows text that is not valid JSON; the helper below can only
  // produce well-formed answers.
  auto raw = [](const char* body) {
    devsim::Script s;
    s.raw = body;
    return s;
  };
  auto answer = [](nlohmann::json j) {
    devsim::Script s;
    s.answer = std::move(j);
    return s;
  };
  nlohmann::json manyServers = nlohmann::json::array();
  for (int i = 0; i < 21; ++i) manyServers.push_back({{"number", i}, {"name", "S"}});
  devsim::Script http500;
  http500.httpStatus = 500;
  // Texts are tried against their fixed fields: 32 characters need 33 bytes with the terminator.
  // The list case sends 2 * 389 hex digits, which decode to 389 bytes. The last two rows are not
  // malformed: an HTTP error becomes kDevsvcDetail, and the device's own result 9 comes back
  // unchanged.
  std::vector<Case> cases = {
      {"not json", "authCapability", raw("{\"result\":0,"), kDevsvcBadAnswer},
      {"array", "authCapability", raw("[0]"), kDevsvcBadAnswer},
      {"result not a number", "authCapability", raw("{\"result\":\"0\"}"), kDevsvcBadAnswer},
      {"auth text past its field", "authCapability",
       answer({{"result", 0}, {"authType", std::string(32, 'x')}}), kDevsvcBadAnswer},
      {"too many servers", "authCapability", answer({{"result", 0}, {"servers", manyServers}}), kDevsvcBadAnswer},
      {"server name past its field", "authCapability",
       answer({{"result", 0}, {"servers", {{{"number", 1}, {"name", std::string(34, 'n')}}}}}), kDevsvcBadAnswer},
      {"key past its field", "encryptionSetting", answer({{"result", 0}, {"key", std::string(32, 'k')}}),
       kDevsvcBadAnswer},
      {"type of wrong kind", "encryptionSetting", answer({{"result", 0}, {"type", 5}}), kDevsvcBadAnswer},
      {"list past its buffer", "fileInfo", answer({{"result", 0}, {"data", std::string(2 * 389, '0')}}),
       kDevsvcBadAnswer},
      {"odd hex", "fileInfo", answer({{"result", 0}, {"data", "abc"}}), kDevsvcBadAnswer},
      {"not hex", "fileInfo", answer({{"result", 0}, {"data", "zz"}}), kDevsvcBadAnswer},
      {"http error", "fileInfo", http500, kDevsvcDetail},
      {"device failure passes", "fileInfo", answer({{"result", 9}}), 9},
  };
  void* h = Open();
  ASSERT_NE(h, nullptr);
  for (const auto& c : cases) {
    // Scripts are kept per operation, so the previous row's has to go before the next is set.
    sim.ClearScripts();
    sim.SetScript(c.op, c.script);
    // The 16 bytes past the capability block catch a write beyond its end.
    std::vector<BYTE> out(kDevsvcCapabilityBytes + 16, 0xAA);
    BYTE req[kDevsvcFileRequestBytes] = {};
    // An operation other than the two named falls through to Encryption, so a row for a new
    // operation needs its own branch here.
    int32_t r = std::string(c.op) == "authCapability"  ? lib.GetAuthCapability(h, out.data())
                : std::string(c.op) == "fileInfo"      ? lib.FileInfo(h, kDevsvcFileCopyProtect, req, out.data())
                                                       : lib.Encryption(h, out.data());
    EXPECT_EQ(r, c.expected) << c.name;
    // ASSERT stops at the first changed byte; EXPECT could report the same fault once per byte.
    for (BYTE b : out) ASSERT_EQ(b, 0xAA) << c.name;
  }
  lib.AccessEnd(h);
}

TEST_F(DevsvcTest, BlockAnswersFillTheirListsAndZeroTheRest) {
  // The number after the colon is the file kind: the overlay request below arrives with kind 9 and
  // so picks this block.
  sim.blocks["fileInfo:9"] = {9, 8, 7};
  sim.blocks["permanentSetting"] = std::vector<BYTE>(kDevsvcHeaderFooterBytes, 0x5A);
  void* h = Open();
  ASSERT_NE(h, nullptr);
  std::vector<BYTE> overlays(kDevsvcOverlayBytes, 0xAA);
  BYTE req[kDevsvcFileRequestBytes] = {};
  StoreField<uint32_t>(req, kFileReqFirst, 1);
  StoreField<uint32_t>(req, kFileReqCount, 100);
  // Three bytes answer a much larger list. The buffer starts as 0xAA, so the zeros from index 3 to
  // the last byte show that the library cleared the remainder.
  ASSERT_EQ(lib.FileInfoForDriver(h, "drv-pw", kDevsvcFileOverlays, req, overlays.data()), 0);
  EXPECT_EQ(overlays[0], 9);
  EXPECT_EQ(overlays[2], 7);
  EXPECT_EQ(overlays[3], 0);
  EXPECT_EQ(overlays.back(), 0);
  std::vector<BYTE> hf(kDevsvcHeaderFooterBytes, 0);
  ASSERT_EQ(lib.PermanentSetting(h, kDevsvcSettingHeaderFooter, hf.data()), 0);
  // The buffer began as zeros, so 0x5A in its last byte shows the block arrived at full length.
  EXPECT_EQ(hf.back(), 0x5A);
  std::vector<BYTE> ms(kDevsvcMiddleServerBytes, 0xAA);
  ASSERT_EQ(lib.MiddleServer(h, "En", ms.data()), 0);
  EXPECT_EQ(ms[3], 4);
  BYTE abbrCfg[kDevsvcAbbrConfigBytes] = {};
  ASSERT_EQ(lib.AbbrConfiguration(h, nullptr, abbrCfg), 0);
  EXPECT_EQ(LoadField<int16_t>(abbrCfg, kAbbrConfigTotal), 3);
  lib.AccessEnd(h);
  auto log = sim.Log();
  // Entry 3 is the permanent setting and entry 4 the middle server request, whose language is
  // checked last.
  ASSERT_EQ(log[2].op, "fileInfoForDriver");
  EXPECT_EQ(log[2].request.value("kind", 0), 9);
  EXPECT_EQ(log[2].request.value("first", 0), 1);
  EXPECT_EQ(log[2].request.value("count", 0), 100);
  EXPECT_EQ(log[4].request.value("language", ""), "En");
}

TEST_F(DevsvcTest, ArgumentsPastTheirBuffersNeverReachTheDevice) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  // Drops the two requests Open made, so that the log must stay completely empty until the refused
  // calls are done.
  sim.ClearLog();
  BYTE cfg[kDevsvcConfigBytes];
  BYTE out[kDevsvcEncryptionBytes];
  std::vector<BYTE> big(kDevsvcOverlayBytes);
  BYTE req[kDevsvcFileRequestBytes] = {};
  std::string longAddress(kDevsvcAddressMax + 1, 'a');
  // Port 0 and 65536 lie just outside the valid range of 1 to 65535. The long pin has 64
  // characters, of which only the last is not a hex digit, so a check of its length alone would
  // let it through.
  for (const std::string& address :
       {longAddress, std::string("host/evil"), std::string("user@host"), std::string("a b"),
        std::string("host:0"), std::string("host:65536"), std::string("[::1"), std::string(""),
        std::string("file:///etc/passwd"), std::string("host;snmp"), std::string("host;devsvc=0"),
        std::string("host;devsvc=1;devsvc=2"), std::string("host;tls=maybe"), std::string("host;pin=abcd"),
        std::string("host;pin=") + std::string(63, 'a') + "g", std::string("host;proxy=1"), std::string("host;")}) {
    EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, address.c_str(), cfg), kDevsvcBadArgument) << address;
  }
  // AccessInit returns a handle and not a code, so a refused address shows as null.
  EXPECT_EQ(lib.AccessInit(4.2, 0, 0, "a?b", sim.port(), 0), nullptr);
  EXPECT_EQ(lib.AccessInit(4.2, 0, 0, "host;pin=12", sim.port(), 1), nullptr);
  EXPECT_EQ(lib.EncryptionForDriver(h, std::string(kDevsvcDriverPasswordMax + 1, 'p').c_str(), out),
            kDevsvcBadArgument);
  EXPECT_EQ(lib.MiddleServer(h, std::string(kDevsvcLanguageMax + 1, 'l').c_str(), big.data()), kDevsvcBadArgument);
  EXPECT_EQ(lib.FileInfo(h, 7, req, big.data()), kDevsvcBadArgument);
  EXPECT_EQ(lib.PermanentSetting(h, 4, big.data()), kDevsvcBadArgument);
  // Has to come before AccessEnd, which sends a request of its own.
  EXPECT_TRUE(sim.Log().empty());
  lib.AccessEnd(h);
}

TEST_F(DevsvcTest, SilentSlowDribblingAndAbsentDevicesEndAtTheTimeOutAndSayWhy) {
  // Short only here: the other tests move answers of up to a few megabytes.
  setenv("ZEMRA_DEVSVC_TIMEOUT_MS", "200", 1);
  BYTE cfg[kDevsvcConfigBytes] = {};
  const std::string address = sim.trustedAddress();
  sim.SetSilent(true);
  EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, address.c_str(), cfg), kDevsvcDetail);
  // No access exists yet, so there is no handle to ask. The null handle gives the detail of calls
  // that returned none, including a failed AccessInit.
  EXPECT_STREQ(lib.GetErrorDetail(nullptr), kDevsvcDetailTimedOut);
  EXPECT_EQ(lib.AccessInit(4.2, 0, 0, address.c_str(), sim.port(), 1), nullptr);
  EXPECT_STREQ(lib.GetErrorDetail(nullptr), kDevsvcDetailTimedOut);
  sim.SetSilent(false);

  devsim::Script slow;
  slow.delayMs = 5000;  // far past the test's 200 ms
  sim.SetScript("configurationCheck", slow);
  EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, address.c_str(), cfg), kDevsvcDetail);
  EXPECT_STREQ(lib.GetErrorDetail(nullptr), kDevsvcDetailTimedOut);
  // At 40 ms a byte about five bytes fit into 200 ms. A limit that started afresh with each byte
  // would let this answer run on, so the time-out has to cover the answer as a whole.
  devsim::Script dribble;
  dribble.dribbleMs = 40;  // a byte every 40 ms: the answer never completes in time
  sim.SetScript("configurationCheck", dribble);
  EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, address.c_str(), cfg), kDevsvcDetail);
  EXPECT_STREQ(lib.GetErrorDetail(nullptr), kDevsvcDetailTimedOut);
  sim.ClearScripts();

  // A port nobody listens on: the simulator's own, once it has stopped.
  uint16_t port;
  {
    devsim::DeviceSim gone;
    port = gone.port();
  }
  std::string absent = "127.0.0.1;devsvc=" + std::to_string(port);
  EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, absent.c_str(), cfg), kDevsvcDetail);
  // A port that refuses the connection gives a different detail from a device that accepts it and
  // stays silent.
  EXPECT_STREQ(lib.GetErrorDetail(nullptr), kDevsvcDetailNoAnswer);
}

TEST_F(DevsvcTest, RefusingDeviceAndFailedConfigurationDetail) {
  sim.refused = true;
  BYTE cfg[kDevsvcConfigBytes] = {};
  // The check itself succeeds: a device that refuses says so in a byte of the block, so callers
  // must look there as well as at the result.
  ASSERT_EQ(lib.ConfigurationCheck(4.2, 42.06, sim.trustedAddress().c_str(), cfg), 0);
  EXPECT_NE(cfg[kCfgRefusal], 0);
  devsim::Script fail;
  fail.answer = {{"result", 4}, {"detail", "VersionMismatch"}};
  sim.SetScript("configurationCheck", fail);
  EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, sim.trustedAddress().c_str(), cfg), 4);
  EXPECT_STREQ(lib.GetErrorDetail(nullptr), "VersionMismatch");
  // The second argument of the check travels as driverVersion; the default of 0.0 makes a missing
  // field fail.
  EXPECT_EQ(sim.Log().back().request.value("driverVersion", 0.0), 42.06);
}

// The port an address carries with its host belongs to the service the
// printer's port named (IPP's 631, say): the web service takes its own
// port, or the one the address names for it.
TEST_F(DevsvcTest, WebServiceTakesItsOwnPortUnlessTheAddressNamesIt) {
  BYTE cfg[kDevsvcConfigBytes] = {};
  const std::string ippLike = "127.0.0.1:" + std::to_string(sim.port()) + ";pin=" + sim.fingerprint();
  lib.ConfigurationCheck(4.2, 42.06, ippLike.c_str(), cfg);  // asks port 50001, whatever answers there
  // The result above depends on the machine, so the proof is that the simulator heard nothing on
  // the port written after the host.
  EXPECT_TRUE(sim.Log().empty());
  // Here 631 follows the host and devsvc= names the simulator's port. The check arriving shows
  // that the option decides.
  const std::string named = "127.0.0.1:631;devsvc=" + std::to_string(sim.port()) + ";pin=" + sim.fingerprint();
  EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, named.c_str(), cfg), 0);
  EXPECT_EQ(sim.Ops(), std::vector<std::string>{"configurationCheck"});
}

// Trust in a device: a plain answer that says the device serves TLS sends
// the check again over TLS, where only a trusted certificate counts; a
// printer bound to TLS is never asked in plain text.
TEST_F(DevsvcTest, ConfigurationCheckGoesOverVerifiedTlsWhereTheDeviceOffersIt) {
  devsim::DeviceSim other;  // another device, another certificate
  struct Case {
    const char* name;
    devsim::Tls tls;
    std::string address;
    int32_t result;
    const char* detail;
    std::vector<bool> logged;  // whether each logged check came over TLS
  };
  const std::string pin = ";pin=" + sim.fingerprint();
  // In the first row the plain check is logged, then the repeat over TLS fails on the certificate
  // and leaves no entry, hence a single false. With a pin the first request already goes over TLS,
  // so the matching row logs one true and the rows that fail log nothing.
  const std::vector<Case> cases = {
      {"factory certificate, not trusted", devsim::Tls::kBoth, sim.address(), kDevsvcDetail,
       kDevsvcDetailNotTrusted, {false}},
      {"pinned certificate", devsim::Tls::kBoth, sim.address() + pin, 0, "", {true}},
      {"another device's certificate", devsim::Tls::kBoth, sim.address() + ";pin=" + other.fingerprint(),
       kDevsvcDetail, kDevsvcDetailNotTrusted, {}},
      {"bound to TLS, device speaks plain only", devsim::Tls::kOff, sim.address() + ";tls=required", kDevsvcDetail,
       kDevsvcDetailSecureRequired, {}},
      {"bound to TLS with a pin, device speaks plain only", devsim::Tls::kOff, sim.address() + pin, kDevsvcDetail,
       kDevsvcDetailSecureRequired, {}},
      {"plain device", devsim::Tls::kOff, sim.address(), 0, "", {false}},
  };
  for (const auto& c : cases) {
    sim.ClearLog();
    sim.tls = c.tls;
    BYTE cfg[kDevsvcConfigBytes];
    std::memset(cfg, 0xAA, sizeof cfg);
    EXPECT_EQ(lib.ConfigurationCheck(4.2, 42.06, c.address.c_str(), cfg), c.result) << c.name;
    EXPECT_STREQ(lib.GetErrorDetail(nullptr), c.detail) << c.name;
    std::vector<bool> logged;
    for (const auto& e : sim.Log()) logged.push_back(e.tls);
    EXPECT_EQ(logged, c.logged) << c.name;
    // The secure byte must agree with how the last check travelled. A row with result 0 therefore
    // needs at least one entry in logged, since back() on an empty list is undefined.
    if (c.result == 0) EXPECT_EQ(cfg[kCfgSecure], c.logged.back() ? 1 : 0) << c.name;
    else EXPECT_EQ(cfg[0], 0xAA) << c.name;
  }
}

// Secrets go to a device only over verified TLS: on a plain access every
// call that carries a password or fetches the device's key is refused before
// anything is sent; what carries no secret still works.
TEST_F(DevsvcTest, SecretsNeverTravelInPlainText) {
  // Set before Open, and with the bare address: a pin would bind the printer to TLS and the check
  // would already fail.
  sim.tls = devsim::Tls::kOff;
  void* h = Open(sim.address());
  ASSERT_NE(h, nullptr);
  LoginBlock login(0, "alice", "s3cret", "sales", "dept-pw", 0);
  // Empty passwords do not count as secrets, so this login may go out in plain text while the one
  // above may not.
  LoginBlock nameOnly(0, "alice", "", "", "", 0);
  BYTE list[kInterimEntries + kInterimMaxEntries * kInterimEntryBytes] = {};
  StoreField<const char*>(list, kInterimText, "interim");
  BYTE enc[kDevsvcEncryptionBytes] = {};
  BYTE req[kDevsvcFileRequestBytes] = {};
  std::vector<BYTE> out(kDevsvcOverlayBytes);
  EXPECT_EQ(lib.Login(h, login.bytes, nullptr, nullptr), kDevsvcDetail);
  EXPECT_STREQ(lib.GetErrorDetail(h), kDevsvcDetailSecureRequired);
  // An interim list is held back like a password, even without a login block and with no entries.
  EXPECT_EQ(lib.Login(h, nullptr, "interim", list), kDevsvcDetail);
  EXPECT_EQ(lib.Encryption(h, enc), kDevsvcDetail);
  EXPECT_EQ(lib.EncryptionForDriver(h, "drv-pw", enc), kDevsvcDetail);
  EXPECT_EQ(lib.FileInfoForDriver(h, "drv-pw", kDevsvcFileOverlays, req, out.data()), kDevsvcDetail);
  EXPECT_STREQ(lib.GetErrorDetail(h), kDevsvcDetailSecureRequired);
  EXPECT_EQ(lib.Login(h, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lib.Login(h, nameOnly.bytes, nullptr, nullptr), kDevsvcDetail);  // sent: the device judges it
  EXPECT_STREQ(lib.GetErrorDetail(h), "AuthIllegalPassword");
  // The same list that was refused with a driver password is delivered when asked for without one.
  EXPECT_EQ(lib.FileInfo(h, kDevsvcFileOverlays, req, out.data()), 0);
  lib.AccessEnd(h);
  // The five refused calls leave no trace. The two logins are the one without parameters and the
  // one with only a name.
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "login", "login", "fileInfo",
                                                 "accessEnd"}));
  for (const auto& e : sim.Log()) {
    EXPECT_FALSE(e.tls) << e.op;
    EXPECT_FALSE(e.passwordSent) << e.op;
  }
}

// A printer bound to TLS keeps it when the device answers that its access
// is plain: the access goes over TLS all the same.
TEST_F(DevsvcTest, APlainAnswerDoesNotTakeTlsBack) {
  // Has to be set before Open, because the device gives this mode in its answer to the check.
  sim.accessMode = 0;
  void* h = Open();
  ASSERT_NE(h, nullptr);
  LoginBlock login(0, "alice", "s3cret", nullptr, nullptr, 0);
  // Success is itself a sign of TLS, since a login with a password is refused on a plain access.
  EXPECT_EQ(lib.Login(h, login.bytes, nullptr, nullptr), 0);
  lib.AccessEnd(h);
  for (const auto& e : sim.Log()) EXPECT_TRUE(e.tls) << e.op;
}

TEST_F(DevsvcTest, LoginsWithoutCredentialsAndWithAMiddleServersAnswersAreTwoRequests) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  BYTE list[kInterimEntries + kInterimMaxEntries * kInterimEntryBytes] = {};
  StoreField<const char*>(list, kInterimText, "interim");
  ASSERT_EQ(lib.Login(h, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(lib.Login(h, nullptr, "interim", list), 0);
  lib.AccessEnd(h);
  auto log = sim.Log();
  ASSERT_EQ(log[2].op, "login");
  // Compares the whole request, so any further field, an empty user for instance, would fail the
  // test.
  EXPECT_EQ(log[2].request, (nlohmann::json{{"session", "S1"}, {"noParameters", true}}));
  EXPECT_FALSE(log[3].request.contains("noParameters"));
  EXPECT_EQ(log[3].request.value("middleServer", false), true);
  EXPECT_EQ(log[3].request["interim"]["text"], "interim");
}

// A hostile answer costs no more than a normal one: nesting and the number
// of values are bounded while the answer is read.
TEST_F(DevsvcTest, DeepAndWideAnswersAreRefusedWhileRead) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  // The array ends up with 5001 zeros: 5000 from the loop and a last one without a comma, which
  // keeps the JSON valid. Only the number of values is left as a reason to refuse it.
  std::string wide = "{\"result\":0,\"authType\":\"Device\",\"x\":[";
  for (int i = 0; i < 5000; ++i) wide += "0,";
  wide += "0]}";
  // The first body is two million brackets that are never closed. The second is valid JSON, an
  // object holding seventeen nested arrays, so its depth alone must get it refused.
  for (const std::string& body : {std::string(2000000, '['), std::string("{\"result\":0,\"x\":") +
                                      std::string(17, '[') + std::string(17, ']') + "}",
                                  wide}) {
    devsim::Script s;
    s.raw = body;
    sim.SetScript("authCapability", s);
    std::vector<BYTE> cap(kDevsvcCapabilityBytes, 0xAA);
    // Only the first 40 characters go into a failure message, as a body can be two million long.
    EXPECT_EQ(lib.GetAuthCapability(h, cap.data()), kDevsvcBadAnswer) << body.substr(0, 40);
    EXPECT_EQ(cap[0], 0xAA);
  }
  sim.ClearScripts();
  BYTE cap[kDevsvcCapabilityBytes];
  EXPECT_EQ(lib.GetAuthCapability(h, cap), 0);  // sixteen levels and the usual answer pass
  lib.AccessEnd(h);
}

// One budget for a whole conversation: once a call ran out of time, the
// rest of the conversation gives up without asking the device again.
TEST_F(DevsvcTest, AfterTheFirstTimeOutTheRestOfTheTalkGivesUp) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  devsim::Script slow;
  slow.delayMs = 10000;
  sim.SetScript("authCapability", slow);
  {
    // The budget spans both calls, and its 300 ms are used up by the first, whose answer takes 10
    // seconds.
    plat::net::WaitBudget budget(300);
    BYTE cap[kDevsvcCapabilityBytes];
    EXPECT_EQ(lib.GetAuthCapability(h, cap), kDevsvcDetail);
    EXPECT_STREQ(lib.GetErrorDetail(h), kDevsvcDetailTimedOut);
    BYTE enc[kDevsvcEncryptionBytes];
    // This operation has no script and would be answered promptly, so the time-out can only come
    // from the spent budget.
    EXPECT_EQ(lib.Encryption(h, enc), kDevsvcDetail);
    EXPECT_STREQ(lib.GetErrorDetail(h), kDevsvcDetailTimedOut);
  }
  sim.ClearScripts();
  // The budget ended with its block, so the closing call reaches the device again; the log shows
  // it but no encryptionSetting.
  lib.AccessEnd(h);
  EXPECT_EQ(sim.Ops(), (std::vector<std::string>{"configurationCheck", "accessInit", "authCapability", "accessEnd"}));
}

// The user's cancel (another thread cancelling the waits) ends the call at
// once, however long its time-out.
TEST_F(DevsvcTest, ACancelEndsTheWait) {
  void* h = Open();
  ASSERT_NE(h, nullptr);
  // Silenced only after Open, which needs its two answers.
  sim.SetSilent(true);
  const size_t before = sim.Log().size();
  // A real handle to the waiting thread, with the right CancelSynchronousIo requires. The
  // pseudo-handle from GetCurrentThread would mean the cancelling thread once used there.
  HANDLE self = OpenThread(THREAD_TERMINATE, FALSE, GetCurrentThreadId());
  // Waits until the request shows up in the log, so the cancel comes after the call has sent it
  // and not before the call has begun.
  std::thread canceller([&] {
    while (sim.Log().size() == before) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CancelSynchronousIo(self);
  });
  int32_t r;
  {
    // With no limit on the budget, the cancel is what has to end the wait.
    plat::net::WaitBudget budget(INFINITE);
    BYTE cap[kDevsvcCapabilityBytes];
    r = lib.GetAuthCapability(h, cap);
  }
  // Joined before the handle is closed, because the thread still uses it.
  canceller.join();
  CloseHandle(self);
  EXPECT_EQ(r, kDevsvcDetail);
  EXPECT_STREQ(lib.GetErrorDetail(h), kDevsvcDetailCancelled);
  // The device must answer again before AccessEnd, or that call would wait for its time-out.
  sim.SetSilent(false);
  lib.AccessEnd(h);
}

}  // namespace
