// The built-in SNMPv1 manager against a scripted responder on loopback.
#include <gtest/gtest.h>

#include <string>

#include "snmp_api.h"
#include "snmp_test_util.h"

namespace {

// Time-outs of a session, split over its five sends. An agent that answers
// gets the long one, so that a loaded machine never turns a late answer into
// an extra send; the short one only bounds what silence costs.
constexpr INT kShortTimeout = 100;    // five waits of 20 ms each
constexpr INT kAnswerTimeout = 5000;  // five waits of 1 s each
constexpr INT kSlowTimeout = 1000;    // five waits of 200 ms each

struct Session {
  LPSNMP_MGR_SESSION s = nullptr;
  explicit Session(uint16_t port, const char* community = "tessel", INT timeout = kShortTimeout) {
    const std::string agent = std::string("127.0.0.1;snmp=").append(std::to_string(port));
    s = BuiltinMgrOpen(agent.c_str(), community, timeout, 1);
  }
  ~Session() { BuiltinMgrClose(s); }
};

// A GET of sysObjectID.0: answers the request's result, last error and value.
struct Get {
  INT result = 0;
  DWORD error = 0;
  LONG status = -1, index = -1;
  SnmpVarBindList list{};

  explicit Get(LPSNMP_MGR_SESSION s) {
    list.list = static_cast<SnmpVarBind*>(BuiltinMemAlloc(sizeof(SnmpVarBind)));
    list.len = 1;
    BuiltinStrToOid(".1.3.6.1.2.1.1.2.0", &list.list[0].name);
    list.list[0].value.asnType = ASN_NULL;
    SetLastError(0);
    result = BuiltinMgrRequest(s, SNMP_PDU_GET, &list, &status, &index);
    error = GetLastError();
  }
  ~Get() { BuiltinVarBindListFree(&list); }
  const AsnAny& value() const { return list.list[0].value; }
};

// A script that answers every request with VALUE under the request's id.
UdpResponder::Script Answer(const Datagram& value, const std::string& community = "tessel") {
  return [=](const Datagram& req, int) { return std::vector<Datagram>{Reply(RequestIdOf(req), community, 0, 0, value)}; };
}

TEST(SnmpBuiltin, RequestIdsStartAt257AndTheRequestIsAGet) {
  UdpResponder agent(Answer(Int(42)));
  Session s(agent.port(), "tessel", kAnswerTimeout);
  ASSERT_NE(s.s, nullptr);
  Get first(s.s);
  Get second(s.s);
  EXPECT_EQ(first.result, 1);
  EXPECT_EQ(first.value().asnType, ASN_INTEGER);
  EXPECT_EQ(first.value().asnValue.number, 42);
  EXPECT_EQ(second.result, 1);
  auto reqs = agent.requests();
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(RequestIdOf(reqs[0]), 257u);
  EXPECT_EQ(RequestIdOf(reqs[1]), 258u);
  // The whole request, octet by octet.
  Datagram vb = Tlv(0x30, Cat({SysObjectIdName(), {0x05, 0x00}}));
  Datagram expected =
      Tlv(0x30, Cat({Int(0), Str("tessel"), Tlv(0xA0, Cat({Int(257), Int(0), Int(0), Tlv(0x30, vb)}))}));
  EXPECT_EQ(reqs[0], expected);
}

// The session keeps its own copy of the community: the caller's text may be
// a temporary gone before the first request. A community longer than SNMP
// allows is refused at open.
TEST(SnmpBuiltin, TheSessionKeepsItsOwnCommunity) {
  UdpResponder agent(Answer(Int(7)));
  const std::string address = "127.0.0.1;snmp=" + std::to_string(agent.port());
  auto* community = new std::string("tessel");
  LPSNMP_MGR_SESSION s = BuiltinMgrOpen(address.c_str(), community->c_str(), kAnswerTimeout, 1);
  community->assign(community->size(), 'x');
  delete community;
  ASSERT_NE(s, nullptr);
  {
    Get get(s);
    EXPECT_EQ(get.result, 1);
    EXPECT_EQ(get.value().asnValue.number, 7);
  }
  BuiltinMgrClose(s);
  const std::string tooLong(256, 'c');
  EXPECT_EQ(BuiltinMgrOpen(address.c_str(), tooLong.c_str(), 100, 1), nullptr);
  LPSNMP_MGR_SESSION longest = BuiltinMgrOpen(address.c_str(), tooLong.substr(1).c_str(), 100, 1);
  EXPECT_NE(longest, nullptr);
  BuiltinMgrClose(longest);
}

TEST(SnmpBuiltin, ASilentAgentGetsFiveSendsAndError4102) {
  UdpResponder agent([](const Datagram&, int) { return std::vector<Datagram>{}; });
  Session s(agent.port());
  Get g(s.s);
  EXPECT_EQ(g.result, 0);
  EXPECT_EQ(g.error, kSnmpErrorNoReply);
  EXPECT_EQ(agent.WaitForRequests(5, 5000), 5u);
}

TEST(SnmpBuiltin, ASlowAgentIsAnsweredOnALaterSend) {
  // The agent answers only the third copy of the request.
  UdpResponder agent([](const Datagram& req, int i) {
    return i < 2 ? std::vector<Datagram>{} : std::vector<Datagram>{Reply(RequestIdOf(req), "tessel", 0, 0, Int(7))};
  });
  Session s(agent.port(), "tessel", kSlowTimeout);
  Get g(s.s);
  EXPECT_EQ(g.result, 1);
  EXPECT_EQ(g.value().asnValue.number, 7);
  EXPECT_EQ(agent.requests().size(), 3u);
}

TEST(SnmpBuiltin, RepliesWithAForeignRequestIdAreSkipped) {
  UdpResponder older([](const Datagram& req, int) {
    uint32_t id = RequestIdOf(req);
    return std::vector<Datagram>{Reply(id - 1, "tessel", 0, 0, Int(1)), Reply(id, "tessel", 0, 0, Int(2))};
  });
  Session s(older.port(), "tessel", kAnswerTimeout);
  Get g(s.s);
  EXPECT_EQ(g.result, 1);
  EXPECT_EQ(g.value().asnValue.number, 2);

  UdpResponder foreign([](const Datagram& req, int) {
    std::vector<Datagram> r;
    for (int k = 1; k <= 5; ++k) r.push_back(Reply(RequestIdOf(req) + k, "tessel", 0, 0, Int(1)));
    return r;
  });
  Session s2(foreign.port(), "tessel", 5000);
  Get g2(s2.s);
  EXPECT_EQ(g2.result, 0);
  EXPECT_EQ(g2.error, DWORD(ERROR_PATH_NOT_FOUND));
}

TEST(SnmpBuiltin, HostileOrForeignRepliesFailWithTheirErrors) {
  struct {
    const char* what;
    UdpResponder::Script script;
    DWORD error;
  } cases[] = {
      {"foreign community", Answer(Int(1), "public"), DWORD(ERROR_ACCESS_DENIED)},
      {"Counter64 value", Answer(Tlv(0x46, {1})), DWORD(ERROR_BAD_FORMAT)},
      {"truncated",
       [](const Datagram& req, int) {
         Datagram d = Reply(RequestIdOf(req), "tessel", 0, 0, Str("abcdef"));
         d.pop_back();
         d.pop_back();
         d.pop_back();
         return std::vector<Datagram>{d};
       },
       DWORD(ERROR_BAD_FORMAT)},
      {"oversized",
       [](const Datagram& req, int) {
         return std::vector<Datagram>{Reply(RequestIdOf(req), "tessel", 0, 0, Tlv(0x04, Datagram(6000, 'x')))};
       },
       DWORD(ERROR_BAD_FORMAT)},
      {"length claims beyond the datagram",
       [](const Datagram&, int) { return std::vector<Datagram>{{0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x02, 0x01}}; },
       DWORD(ERROR_BAD_FORMAT)},
  };
  for (auto& c : cases) {
    UdpResponder agent(c.script);
    Session s(agent.port(), "tessel", 5000);
    Get g(s.s);
    EXPECT_EQ(g.result, 0) << c.what;
    EXPECT_EQ(g.error, c.error) << c.what;
  }
}

TEST(SnmpBuiltin, AnErrorStatusIsStillAnAnswer) {
  UdpResponder agent([](const Datagram& req, int) {
    return std::vector<Datagram>{Reply(RequestIdOf(req), "tessel", 2, 1, {0x05, 0x00}, true)};
  });
  Session s(agent.port(), "tessel", 5000);
  Get g(s.s);
  EXPECT_EQ(g.result, 1);
  EXPECT_EQ(g.status, 2);
  EXPECT_EQ(g.index, 1);
  EXPECT_EQ(g.value().asnType, ASN_NULL);
}

TEST(SnmpBuiltin, ValuesOfEachTypeAreStored) {
  struct {
    Datagram value;
    BYTE type;
  } cases[] = {{Str("hello"), ASN_OCTETSTRING},
               {Tlv(0x40, {127, 0, 0, 1}), ASN_IPADDRESS},
               {Tlv(0x41, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}), ASN_COUNTER32},
               {Tlv(0x06, {0x2B, 6, 1, 4, 1, 0x81, 0xFD, 0x59, 1}), ASN_OBJECTIDENTIFIER}};
  for (auto& c : cases) {
    UdpResponder agent(Answer(c.value));
    Session s(agent.port(), "tessel", 5000);
    Get g(s.s);
    ASSERT_EQ(g.result, 1);
    EXPECT_EQ(g.value().asnType, c.type);
    if (c.type == ASN_OBJECTIDENTIFIER) {
      const AsnObjectIdentifier& o = g.value().asnValue.object;
      ASSERT_EQ(o.idLength, 8u);
      EXPECT_EQ(o.ids[6], 32473u);
    } else if (c.type == ASN_COUNTER32) {
      EXPECT_EQ(g.value().asnValue.counter, 0xFFFFFFFFu);
    } else {
      EXPECT_EQ(g.value().asnValue.string.length, c.value.size() - 2);
    }
  }
}

// The port after a device's host belongs to the service its printer port
// named: SNMP goes to its own port, 161, unless the address names one for it.
TEST(SnmpBuiltin, ThePortOfTheAddressIsNotSnmps) {
  UdpResponder agent([](const Datagram&, int) { return std::vector<Datagram>{}; });
  const std::string ipp = std::string("127.0.0.1:").append(std::to_string(agent.port()));
  LPSNMP_MGR_SESSION s = BuiltinMgrOpen(ipp.c_str(), "tessel", 100, 1);
  ASSERT_NE(s, nullptr);
  Get g(s);
  BuiltinMgrClose(s);
  EXPECT_TRUE(agent.requests().empty());
}

TEST(SnmpBuiltin, OpenRefusesBadAgentsAndCloseTakesNull) {
  for (const char* agent : {"", "127.0.0.1:0", "127.0.0.1:70000", ":161", "127.0.0.1:16x", "127.0.0.1;snmp=0",
                            "127.0.0.1;snmp=70000", "127.0.0.1;snmp=", ";snmp=161"}) {
    EXPECT_EQ(BuiltinMgrOpen(agent, "tessel", 100, 1), nullptr) << agent;
  }
  EXPECT_EQ(BuiltinMgrOpen(nullptr, "tessel", 100, 1), nullptr);
  EXPECT_TRUE(BuiltinMgrClose(nullptr));
}

TEST(SnmpBuiltin, TheTableIsBoundToTheBuiltInManager) {
  UnbindSnmpApi();
  EXPECT_FALSE(IsSnmpReady());
  EXPECT_TRUE(BindSnmpApi());
  EXPECT_TRUE(IsSnmpReady());
  EXPECT_EQ(g_SnmpApi.SnmpMgrOpen, &BuiltinMgrOpen);
  EXPECT_EQ(g_dwSnmpApiBound, 1u);
  UnbindSnmpApi();
  EXPECT_EQ(g_dwSnmpApiBound, 0u);
  EXPECT_FALSE(IsSnmpReady());
}

}  // namespace
