// The MIB queries against net-snmp's snmpd serving a device of the sample
// family, with snmpget as the oracle for the values our manager reads.
#include "mib_queries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>
#include <memory>
#include <string>

#include "snmp_api.h"
#include "snmp_test_util.h"
#include "snmpd_agent.h"
#include "udp_responder.h"

namespace {

// One agent serves the whole suite, started once, with its address copied into host_ before each
// test. A test that changed the device would be felt by the tests after it.
class MibQueries : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BindSnmpApi();
    agent_ = new SnmpdAgent(std::string(ZEMRA_TESTDATA_DIR) + "/snmpd.conf.in");
  }
  static void TearDownTestSuite() {
    delete agent_;
    agent_ = nullptr;
    UnbindSnmpApi();
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps gtest from running the test body, so no test queries an agent
    // that did not start.
    ASSERT_TRUE(agent_->ok()) << "snmpd did not start";
    host_ = agent_->address();
  }
  static SnmpdAgent* agent_;
  std::string host_;
};
SnmpdAgent* MibQueries::agent_;

// Our manager's reading of OID in snmpget's "-Oqvn" notation.
std::string ReadThroughOurManager(const std::string& host, const std::string& oid) {
  LPSNMP_MGR_SESSION s = g_SnmpApi.SnmpMgrOpen(host.c_str(), "tessel", 2000, 1);
  if (!s) return "<no session>";
  SnmpVarBindList list{};
  // SnmpUtilVarBindListFree at the end releases this array along with the name and value in it, so
  // the array has to come from the SNMP allocator, not from new or the stack.
  list.list = static_cast<SnmpVarBind*>(g_SnmpApi.SnmpUtilMemAlloc(sizeof(SnmpVarBind)));
  list.len = 1;
  g_SnmpApi.SnmpMgrStrToOid(oid.c_str(), &list.list[0].name);
  // Starting at -1, which is neither 0 nor 2, keeps the text at "<failed>" when the request fails
  // without setting a status.
  LONG status = -1, index = -1;
  std::string text = "<failed>";
  // The request must succeed and the agent's error status must be 0. Status 2 is SNMP's noSuchName
  // and gets its own text below, so that a missing object differs from a failed request.
  if (g_SnmpApi.SnmpMgrRequest(s, SNMP_PDU_GET, &list, &status, &index) && status == 0) {
    const AsnAny& v = list.list[0].value;
    if (v.asnType == ASN_INTEGER) {
      text = std::to_string(v.asnValue.number);
    } else if (v.asnType == ASN_OCTETSTRING) {
      // The octets come with a length and no terminator, so the string is built from both. The
      // quotes are those snmpget puts round a string.
      text = "\"" + std::string(reinterpret_cast<char*>(v.asnValue.string.stream), v.asnValue.string.length) + "\"";
    } else if (v.asnType == ASN_OBJECTIDENTIFIER) {
      text.clear();
      for (UINT i = 0; i < v.asnValue.object.idLength; ++i) (text += '.') += std::to_string(v.asnValue.object.ids[i]);
    }
  } else if (status == 2) {
    text = "<no such name>";
  }
  g_SnmpApi.SnmpUtilVarBindListFree(&list);
  g_SnmpApi.SnmpMgrClose(s);
  return text;
}

// Between them the OIDs reach all three value branches of ReadThroughOurManager: sysObjectID and
// hrStorageType hold OIDs, sysDescr a string and hrStorageSize a number.
TEST_F(MibQueries, OurManagerReadsWhatSnmpgetReads) {
  for (const char* oid : {".1.3.6.1.2.1.1.2.0", ".1.3.6.1.2.1.25.2.3.1.5.1", ".1.3.6.1.2.1.25.2.3.1.2.2",
                          ".1.3.6.1.2.1.43.11.1.1.9.1.1", ".1.3.6.1.4.1.32473.1.1.1.1.6.12.1.1.3.1.2",
                          ".1.3.6.1.2.1.1.1.0"}) {
    const std::string oracle = agent_->Get(oid);
    ASSERT_FALSE(oracle.empty()) << oid;
    EXPECT_EQ(ReadThroughOurManager(host_, oid), oracle) << oid;
  }
  EXPECT_EQ(ReadThroughOurManager(host_, ".1.3.6.1.2.1.43.8.2.1.2.1.4"), "<no such name>");
}

// The tray rows come back as their key with Ena or Dis in front, while OpMachine and opmemory give
// values of their own. A key without a row, OpNoSuchOption, yields an empty text and does not fail
// the request.
TEST_F(MibQueries, OptionsFollowTheRules) {
  struct {
    const char* key;
    const char* value;
  } cases[] = {{"OpMachine", "OpMachine2"},
               {"opmemory", "640MB"},
               {"OpMemoryCard1", "EnaOpMemoryCard1COK"},
               {"OpHDD", "EnaOpHDD"},
               {"OpInTray2", "EnaOpInTray2"},
               {"OpInTray3", "EnaOpInTray3"},
               {"OpInTray4", "DisOpInTray4"},
               {"OpInTray5", "DisOpInTray5"},
               {"OpDuplex", "DisOpDuplex"},
               {"OpOutTray1", "EnaOpOutTray1"},
               {"OpOutTray2", "DisOpOutTray2"},
               {"OpOutTray4", "DisOpOutTray4"},
               {"OpNoSuchOption", ""}};
  MibOptionItem items[std::size(cases)] = {};
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::strcpy(items[i].szKey, cases[i].key);
    // The fill leaves no terminator in the buffer, so the empty value expected for OpNoSuchOption
    // can only come from the call writing one.
    std::memset(items[i].szValue, 'x', sizeof items[i].szValue);  // must be cleared
  }
  ASSERT_TRUE(MIB_OptionRequest(host_.c_str(), DWORD(std::size(items)), items));
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_STREQ(items[i].szValue, cases[i].value) << cases[i].key;
}

TEST_F(MibQueries, ConsumablesGiveLevelsAndStates) {
  struct {
    const char* key;
    INT32 kind, level, color;
  } cases[] = {{"Consumable1", 0, 0, 0},       {"Consumable2", 1, 75, 16776960}, {"Consumable3", 1, 100, 16711935},
               {"Consumable4", 0, 0, 0},       {"Consumable5", 0, 0, 0},         {"Consumable6", 3, 0, 0},
               {"Consumable11", 2, 3, 0}};
  MrkSupRequestItem items[std::size(cases)] = {};
  for (size_t i = 0; i < std::size(cases); ++i) std::strcpy(items[i].szKey, cases[i].key);
  // Every key in this call has to be known: an unknown one fails the request, whereas
  // MIB_OptionRequest just leaves its value empty.
  ASSERT_TRUE(MIB_MrkSupRequest(host_.c_str(), DWORD(std::size(items)), items));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(items[i].nKind, cases[i].kind) << cases[i].key;
    EXPECT_EQ(items[i].nLevel, cases[i].level) << cases[i].key;
    EXPECT_EQ(items[i].crColor, cases[i].color) << cases[i].key;
  }
  // An unknown key stops the request: the items before it are filled.
  MrkSupRequestItem two[2] = {};
  std::strcpy(two[0].szKey, "Consumable2");
  std::strcpy(two[1].szKey, "Toner9");
  EXPECT_FALSE(MIB_MrkSupRequest(host_.c_str(), 2, two));
  EXPECT_EQ(two[0].nLevel, 75);
}

TEST_F(MibQueries, OverlayFormsByStorageFilter) {
  for (INT32 filter : {0, 1}) {
    DeviceFormList* list = MIB_OverlayRequest(host_.c_str(), filter);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->nCount, 1u);
    EXPECT_STREQ(list->pEntries[0].szName, filter == 0 ? "FORM1" : "FORM2");
    EXPECT_STREQ(list->pEntries[0].szText, filter == 0 ? "Form one" : "Form two");
    EXPECT_STREQ(list->pEntries[0].szStorage, "OvlForm_HDD");
    // A returned list belongs to the caller and is released through this call.
    MIB_FreeOverlayInfo(list);
  }
  EXPECT_EQ(MIB_OverlayRequest(host_.c_str(), 2), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
}

TEST_F(MibQueries, ProfilesAndTheDeviceLinkSwitch) {
  // With the switch at 0 only ProfA comes back, in the first list. At 1 ProfB joins that list and
  // the second list gains an entry kept in Prof_Memory. The third stays empty in both passes.
  for (INT32 deviceLink : {0, 1}) {
    g_bMibUseDeviceLinkProfile = deviceLink;
    DeviceProfileList* list = MIB_ProfileRequest(host_.c_str());
    ASSERT_NE(list, nullptr);
    const ProfileListHead& a = list->lists[0];
    const ProfileListHead& b = list->lists[1];
    ASSERT_EQ(a.nCount, deviceLink ? 2u : 1u);
    EXPECT_STREQ(a.pEntries[0].szSecondText, "ProfA");
    EXPECT_STREQ(a.pEntries[0].szFirstText, "First1");
    EXPECT_STREQ(a.pEntries[0].szStorage, "Prof_HDD");
    EXPECT_EQ(a.pEntries[0].nColorSpace, 6);
    EXPECT_EQ(b.nCount, deviceLink ? 1u : 0u);
    if (deviceLink) {
      EXPECT_STREQ(a.pEntries[1].szSecondText, "ProfB");
      EXPECT_STREQ(b.pEntries[0].szStorage, "Prof_Memory");
      EXPECT_EQ(b.pEntries[0].nColorSpace, 10);
    }
    EXPECT_EQ(list->lists[2].nCount, 0u);
    MIB_FreeProfileInfo(list);
  }
  // The switch is a global that outlives this test, and the profile requests on MibEndlessDevice
  // depend on it too.
  g_bMibUseDeviceLinkProfile = 0;
}

TEST_F(MibQueries, AccessCheckAndArguments) {
  EXPECT_TRUE(MIB_IsAccessOK(host_.c_str()));
  int model = 0;
  EXPECT_TRUE(MIB_IsModelOK(&model));
  EXPECT_FALSE(MIB_IsModelOK(nullptr));
  // Cleared first, so that the code checked below is known to come from the call with the empty
  // host.
  SetLastError(0);
  EXPECT_FALSE(MIB_IsAccessOK(""));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  MibOptionItem item{};
  EXPECT_FALSE(MIB_OptionRequest(nullptr, 1, &item));
  EXPECT_FALSE(MIB_OptionRequest(host_.c_str(), 1, nullptr));
  EXPECT_EQ(MIB_ProfileRequest(nullptr), nullptr);
}

// A device that never answers: options stay empty, but the request is made.
TEST(MibSilentDevice, OptionsStayEmptyAndListsFail) {
  BindSnmpApi();
  // The responder takes each datagram in and sends nothing back, so the manager has to wait for
  // its time-out. A closed port could be refused at once instead.
  UdpResponder silent([](const Datagram&, int) { return std::vector<Datagram>{}; });
  // The host text carries the port after ";snmp=", which lets the test aim at whatever port the
  // responder was given.
  const std::string host = std::string("127.0.0.1;snmp=").append(std::to_string(silent.port()));
  MibOptionItem items[2] = {};
  std::strcpy(items[0].szKey, "OpHDD");
  std::strcpy(items[1].szKey, "OpOutTray2");
  EXPECT_TRUE(MIB_OptionRequest(host.c_str(), 2, items));
  EXPECT_STREQ(items[0].szValue, "");
  // A fallback-only row answers without asking.
  EXPECT_STREQ(items[1].szValue, "DisOpOutTray2");
  UnbindSnmpApi();
  EXPECT_FALSE(MIB_IsAccessOK(host.c_str()));
  EXPECT_EQ(MIB_OverlayRequest(host.c_str(), 0), nullptr);
}

// A silent device costs one time-out: once a GET went unanswered, the rest
// of the request gives up without asking again.
TEST(MibSilentDevice, TheFirstTimeOutEndsTheRequest) {
  BindSnmpApi();
  UdpResponder silent([](const Datagram&, int) { return std::vector<Datagram>{}; });
  const std::string host = std::string("127.0.0.1;snmp=").append(std::to_string(silent.port()));
  MibOptionItem items[4] = {};
  const char* const keys[] = {"OpHDD", "OpMachine", "OpInTray2", "OpDuplex"};
  for (int i = 0; i < 4; ++i) std::strcpy(items[i].szKey, keys[i]);
  EXPECT_TRUE(MIB_OptionRequest(host.c_str(), 4, items));
  for (const auto& item : items) EXPECT_STREQ(item.szValue, "") << item.szKey;
  // One GET's sends reached the device, not one GET per item.
  std::set<uint32_t> ids;
  // The set counts GETs and not datagrams: one GET sent twice adds a single id, while a GET for
  // each of the four items would give four.
  for (const Datagram& d : silent.requests()) ids.insert(RequestIdOf(d));
  EXPECT_EQ(ids.size(), 1u);
  UnbindSnmpApi();
}

// A device whose overlay and profile tables never end: every index has a
// form or a profile. Each new request (a resend keeps its request id) moves
// a clock of its own by 10 ms, so the walks' time bounds fall after a known
// number of requests.
class MibEndlessDevice : public ::testing::Test {
 protected:
  static constexpr ULONGLONG kMsPerRequest = 10;

  void SetUp() override {
    BindSnmpApi();
    // The counters are static and carry over from the test before, so they are cleared before the
    // clock or the responder uses them.
    requests_ = 0;
    lastId_ = 0;
    saved_ = g_MibWalkBounds;
    // The walks read this clock instead of the system's: after 34 requests it stands at 340 ms,
    // however fast the machine is. The lambda captures nothing, so the counter it reads must be
    // static.
    g_MibWalkBounds.pNow = [] { return requests_.load() * kMsPerRequest; };
    responder_ = std::make_unique<UdpResponder>([](const Datagram& request, int) {
      const uint32_t id = RequestIdOf(request);
      // exchange stores this id and returns the one before it, so the ids 7, 7, 8 count as two
      // requests.
      if (id != lastId_.exchange(id)) ++requests_;
      return std::vector<Datagram>{Reply(id, "tessel", 0, 0, Answer(RequestOidOf(request)))};
    });
    host_ = std::string("127.0.0.1;snmp=").append(std::to_string(responder_->port()));
  }
  void TearDown() override {
    responder_.reset();
    // The bounds are global, so the saved copy takes back the replaced clock and whatever limit
    // the test lowered.
    g_MibWalkBounds = saved_;
    UnbindSnmpApi();
  }

  // Overlay table (…6.12.1.1.column.1.index): names and texts, storage 1.
  // Profile table (…6.13): texts, storage 3, class 1 (list A), colour space 6.
  static Datagram Answer(const std::vector<uint32_t>& oid) {
    // An OID must be these 12 numbers and 6 more, or the answer is 0. With enterprise number
    // 32473, .1.3.6.1.4.1.32473.1.1.1.1.6.12.1.1.3.1.2 has kind 12 at position 12, column 3 at
    // position 15 and index 2 at the end, which gives "FORM2".
    const std::vector<uint32_t> table = {1, 3, 6, 1, 4, 1, uint32_t(std::atol(ZEMRA_SNMP_ENTERPRISE)), 1, 1, 1, 1, 6};
    if (oid.size() != table.size() + 6 || !std::equal(table.begin(), table.end(), oid.begin())) return Int(0);
    const uint32_t kind = oid[table.size()], column = oid[table.size() + 3], index = oid.back();
    const std::string text = (kind == 12 ? "FORM" : "PROF") + std::to_string(index);
    switch (column) {
      case 2:
        return Int(kind == 12 ? 1 : 3);
      case 3:
      case 4:
        return Str(text);
      case 5:
        return Int(1);
      case 6:
        return Int(6);
      default:
        return Int(0);
    }
  }

  static inline std::atomic<ULONGLONG> requests_;
  static inline std::atomic<uint32_t> lastId_;
  MibWalkBounds saved_{};
  std::unique_ptr<UdpResponder> responder_;
  std::string host_;
};

TEST_F(MibEndlessDevice, WalksStopOnTheirTimeBound) {
  // Overlay walk: three requests an index (name, storage, text), so 30 ms an
  // index; with 1000 ms the walk stops before index 35. Profile walk: nine
  // requests an index, 90 ms; it stops before index 13.
  g_MibWalkBounds.nBudgetMs = 1000;
  DeviceFormList* forms = MIB_OverlayRequest(host_.c_str(), 0);
  ASSERT_NE(forms, nullptr);
  // After 33 indexes the clock stands at 990 ms, so index 34 still starts; after it the clock
  // reads 1020 and the walk ends. The count bound keeps its default here, which must therefore
  // allow at least 34.
  EXPECT_EQ(forms->nCount, 34u);
  EXPECT_STREQ(forms->pEntries[33].szName, "FORM34");
  EXPECT_EQ(requests_.load(), 34u * 3);
  MIB_FreeOverlayInfo(forms);

  // This also sets the clock back to 0, and makes the count below that of the profile walk alone.
  requests_ = 0;
  DeviceProfileList* profiles = MIB_ProfileRequest(host_.c_str());
  ASSERT_NE(profiles, nullptr);
  // Eleven indexes take 990 ms, so the twelfth still starts, and it ends at 1080, past the bound.
  EXPECT_EQ(profiles->lists[0].nCount, 12u);
  EXPECT_STREQ(profiles->lists[0].pEntries[11].szSecondText, "PROF12");
  EXPECT_EQ(profiles->lists[1].nCount + profiles->lists[2].nCount, 0u);
  EXPECT_EQ(requests_.load(), 12u * 9);
  MIB_FreeProfileInfo(profiles);
}

TEST_F(MibEndlessDevice, WalksStopOnTheirCountBound) {
  // Indexes start at 1, so 5 is the last one read. The time bound keeps its default, which must
  // let the profile walk start index 5 at 4 x 90 = 360 ms.
  g_MibWalkBounds.nMaxIndex = 5;
  DeviceFormList* forms = MIB_OverlayRequest(host_.c_str(), 0);
  ASSERT_NE(forms, nullptr);
  EXPECT_EQ(forms->nCount, 5u);
  MIB_FreeOverlayInfo(forms);
  DeviceProfileList* profiles = MIB_ProfileRequest(host_.c_str());
  ASSERT_NE(profiles, nullptr);
  EXPECT_EQ(profiles->lists[0].nCount, 5u);
  MIB_FreeProfileInfo(profiles);
}

TEST(MibTables, TheQueryDescriptionsAreTheLibrarys) {
  MibQueryTable* options = MIB_OptionReqInfo();
  ASSERT_EQ(options->nRows, 13u);
  EXPECT_STREQ(options->pRows[0].szKey, "OpMachine");
  EXPECT_STREQ(options->pRows[0].pConditions[0].szMatch, ".1.3.6.1.4.1.32473.1.1.1.1.1.10.1.1");
  EXPECT_EQ(MIB_ModelCheckInfo()->nRows, 0u);
  MrkSupReqInfo* sup = MIB_MrkSupReqInfo();
  EXPECT_EQ(sup->nRows, 13u);
  // EXPECT_EQ takes its arguments by reference, and a reference should not be bound to a packed
  // field that may be misaligned.
  MrkSupItem* rows = sup->pRows;  // a packed field: read it before comparing
  // The description must point at the very array that GET_MrkSupItemList returns, not at a copy.
  EXPECT_EQ(rows, GET_MrkSupItemList());
  EXPECT_EQ(rows[12].nKind, 999);
  EXPECT_STREQ(MIB_OvlReqInfo()->szNameOid, ".1.3.6.1.4.1.32473.1.1.1.1.6.12.1.1.3.1");
  EXPECT_EQ(MIB_CMProfReqInfo()->nStorage, 5u);
}

}  // namespace
