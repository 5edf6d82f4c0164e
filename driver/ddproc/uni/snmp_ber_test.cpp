/*
 * These tests compare encoded elements octet by octet with literal byte strings, and feed the
 * decoders datagrams assembled from small TLV helpers. Most work on the BER functions directly,
 * but text identifiers and the release of memory go through the built-in manager's functions. No
 * session is opened, so nothing depends on a network. Refusals are tested as closely as successes,
 * mostly with values one step past a limit.
 */
#include "snmp_ber.h"

#include <gtest/gtest.h>

#include <string>

#include "snmp_test_util.h"

namespace {

// Copies the whole TLV, so a comparison covers the tag and length octets as well as the content.
Datagram Bytes(const BerBuffer& b) { return Datagram(b.data, b.data + b.size); }

// Releases the arc array when a case ends. The identifier starts out empty, so the destructor also
// copes with a call that failed and stored nothing.
struct Oid {
  AsnObjectIdentifier id{};
  ~Oid() { BuiltinOidFree(&id); }
  std::vector<UINT> arcs() const { return std::vector<UINT>(id.ids, id.ids + id.idLength); }
};

// The cases sit on both sides of each change of form: 127 and 128, 65535 and 65536, and 16777216
// as the first length that needs four octets.
TEST(Ber, LengthsUseTheShortFormBelow128AndTwoOrMoreOctetsAbove) {
  struct {
    DWORD n;
    Datagram octets;
  } cases[] = {{0, {0x00}},
               {127, {0x7F}},
               {128, {0x82, 0x00, 0x80}},
               {255, {0x82, 0x00, 0xFF}},
               {65535, {0x82, 0xFF, 0xFF}},
               {65536, {0x83, 0x01, 0x00, 0x00}},
               {16777216, {0x84, 0x01, 0x00, 0x00, 0x00}}};
  for (auto& c : cases) {
    BYTE out[5];
    DWORD k = EncodeBerLength(c.n, out);
    EXPECT_EQ(Datagram(out, out + k), c.octets) << c.n;
  }
  // A TLV of 128 content octets reads back through its long-form header.
  BerBuffer b;
  ASSERT_TRUE(b.Create(0x04, 128, nullptr));
  // One tag octet, the three length octets 82 00 80, then the content, which therefore begins at
  // offset 4.
  EXPECT_EQ(b.size, 1u + 3u + 128u);
  BYTE tag;
  DWORD len;
  const BYTE* content;
  ASSERT_TRUE(b.ReadHeader(&tag, &len, &content));
  EXPECT_EQ(len, 128u);
  EXPECT_EQ(content, b.data + 4);
}

// The values lie where the octet count changes: 127 fits one octet while 128 needs a leading zero,
// and -128 fits one while -129 needs FF 7F.
TEST(Ber, IntegersAreMinimalTwosComplement) {
  struct {
    LONG v;
    Datagram octets;
  } cases[] = {{0, {0x02, 0x01, 0x00}},
               {127, {0x02, 0x01, 0x7F}},
               {128, {0x02, 0x02, 0x00, 0x80}},
               {-1, {0x02, 0x01, 0xFF}},
               {-128, {0x02, 0x01, 0x80}},
               {-129, {0x02, 0x02, 0xFF, 0x7F}},
               {256, {0x02, 0x02, 0x01, 0x00}},
               {257, {0x02, 0x02, 0x01, 0x01}},
               {0x7FFFFFFF, {0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}},
               {INT32_MIN, {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}}};
  for (auto& c : cases) {
    BerBuffer seq;
    ASSERT_TRUE(seq.Create(0x30, 0, nullptr));
    ASSERT_TRUE(seq.AppendInteger(c.v));
    Datagram got = Bytes(seq);
    // Skips the SEQUENCE's own two-octet header. The decode below likewise skips the INTEGER's tag
    // and length.
    EXPECT_EQ(Datagram(got.begin() + 2, got.end()), c.octets) << c.v;
    LONG back = 0;
    EXPECT_TRUE(DecodeBerInteger(c.octets.data() + 2, DWORD(c.octets.size() - 2), &back));
    EXPECT_EQ(back, c.v);
  }
  LONG v;
  // As an unsigned number this is 2^31, too large for a LONG, so the signed decoder must refuse
  // five octets. A length of zero must be refused before the first octet is looked at.
  const BYTE five[] = {0x00, 0x80, 0, 0, 0};
  EXPECT_FALSE(DecodeBerInteger(five, 5, &v));
  EXPECT_FALSE(DecodeBerInteger(five, 0, &v));
  UINT u = 0;
  const BYTE big[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_TRUE(DecodeBerUnsigned(big, 5, &u));
  EXPECT_EQ(u, 0xFFFFFFFFu);
  // A fifth octet is tolerated only as a zero in front; here it would carry a 33rd bit.
  const BYTE bad[] = {0x01, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_FALSE(DecodeBerUnsigned(bad, 5, &u));
}

// Among the refusals, 3.1 and 1.40 break the limits on the first two arcs, 4294967296 is 2^32, and
// the last text has 16 digits where 15 are allowed. The doubled dot in 1..2 is accepted as an arc
// of 0.
TEST(Ber, TextToIdentifier) {
  struct {
    const char* text;
    bool ok;
    std::vector<UINT> arcs;
  } cases[] = {{".1.3.6.1.2.1.1.2.0", true, {1, 3, 6, 1, 2, 1, 1, 2, 0}},
               {"1.3.6.1.4.1.32473.1", true, {1, 3, 6, 1, 4, 1, 32473, 1}},
               {"1..2", true, {1, 0, 2}},
               {"2.39.4294967295", true, {2, 39, 4294967295u}},
               {"3.1", false, {}},
               {"1.40", false, {}},
               {"1", false, {}},
               {"", false, {}},
               {"1.3.x", false, {}},
               {"1.3.-1", false, {}},
               {"1.3.4294967296", false, {}},
               {"1.3.1234567890123456", false, {}}};
  for (auto& c : cases) {
    Oid o;
    EXPECT_EQ(BuiltinStrToOid(c.text, &o.id) != 0, c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(o.arcs(), c.arcs) << c.text;
    }
  }
  std::string many = "1.3";
  // Adds 126 arcs to the two already there, reaching exactly kMaxOidArcs; one more must fail.
  for (int i = 2; i < 128; ++i) many += ".7";
  Oid o128;
  EXPECT_TRUE(BuiltinStrToOid(many.c_str(), &o128.id));
  EXPECT_EQ(o128.id.idLength, 128u);
  Oid o129;
  EXPECT_FALSE(BuiltinStrToOid((many + ".7").c_str(), &o129.id));
}

// The arcs probe the 7-bit groups: 128 is the first to need two octets, 16383 the last to fit in
// two, 16384 needs three. The largest 32-bit arc takes five, starting with 8F for its top four
// bits.
TEST(Ber, VarBindIsTheNameAndNull) {
  struct {
    std::vector<UINT> arcs;
    Datagram oid;
  } cases[] = {{{1, 3, 6, 1, 2, 1, 1, 2, 0}, {0x2B, 6, 1, 2, 1, 1, 2, 0}},
               {{1, 3, 128}, {0x2B, 0x81, 0x00}},
               {{1, 3, 16383, 16384}, {0x2B, 0xFF, 0x7F, 0x81, 0x80, 0x00}},
               {{2, 39, 0xFFFFFFFFu}, {0x77, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}}};
  for (auto& c : cases) {
    SnmpVarBind vb{};
    // The name borrows the vector's memory, so this varbind must not be handed to
    // BuiltinVarBindFree.
    vb.name.ids = c.arcs.data();
    vb.name.idLength = UINT(c.arcs.size());
    vb.value.asnType = ASN_NULL;
    BerBuffer out;
    ASSERT_TRUE(EncodeVarBind(vb, &out));
    EXPECT_EQ(Bytes(out), Tlv(0x30, Cat({Tlv(0x06, c.oid), {0x05, 0x00}})));
  }
  std::vector<std::vector<UINT>> refused = {{3, 1}, {1, 40}, {1}, std::vector<UINT>(40, 0xFFFFFFFFu)};
  // A valid start leaves size as the only reason to refuse: 38 arcs of five octets plus the first
  // octet make 191, above the 128 allowed.
  refused[3][0] = 1;
  refused[3][1] = 3;
  for (auto& arcs : refused) {
    SnmpVarBind vb{};
    vb.name.ids = arcs.data();
    vb.name.idLength = UINT(arcs.size());
    BerBuffer out;
    EXPECT_FALSE(EncodeVarBind(vb, &out)) << arcs.size();
  }
}

TEST(Ber, ReplyIdentifiersAreBoundedAndChecked) {
  Datagram three = {0x2B, 6, 1};
  Oid o;
  ASSERT_TRUE(DecodeBerOid(three.data(), DWORD(three.size()), &o.id));
  EXPECT_EQ(o.arcs(), (std::vector<UINT>{1, 3, 6, 1}));
  // Forty arcs: more than the 32 a fixed array would hold, still below the bound.
  Datagram forty(39, 0x05);
  // 39 octets give 40 arcs because the first octet holds two.
  forty[0] = 0x2B;
  Oid o40;
  ASSERT_TRUE(DecodeBerOid(forty.data(), DWORD(forty.size()), &o40.id));
  EXPECT_EQ(o40.id.idLength, 40u);
  Datagram tooMany(200, 0x05);
  // 9F contributes five bits and the four octets after it 28, so the arc would need 33 bits. With
  // 8F it would just fit.
  Datagram overflow = {0x2B, 0x9F, 0xFF, 0xFF, 0xFF, 0x7F};
  // The high bit of 81 promises another octet that never comes.
  Datagram unfinished = {0x2B, 0x81};
  for (const Datagram& d : {tooMany, overflow, unfinished, Datagram{}}) {
    Oid bad;
    EXPECT_FALSE(DecodeBerOid(d.data(), DWORD(d.size()), &bad.id)) << d.size();
    // A refusal has to leave a null pointer, which the destructor of bad then receives.
    EXPECT_EQ(bad.id.ids, nullptr);
  }
}

// Error status 2 does not stop the parse; the parser hands it on and the value is still read. Both
// header forms must give the same fields.
TEST(Ber, RepliesParseWithShortAndLongLengths) {
  for (bool longForm : {false, true}) {
    Datagram d = Reply(300, "tessel", 2, 1, Int(-5), longForm);
    SnmpReply r;
    ASSERT_TRUE(ParseSnmpReply(d.data(), DWORD(d.size()), &r)) << longForm;
    EXPECT_EQ(r.requestId, 300u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.community), r.communityLength), "tessel");
    EXPECT_EQ(r.errorStatus, 2);
    EXPECT_EQ(r.errorIndex, 1);
    EXPECT_EQ(r.valueTag, 0x02);
    AsnAny v{};
    ASSERT_TRUE(StoreSnmpValue(r, &v));
    EXPECT_EQ(v.asnValue.number, -5);
  }
}

// Covers every prefix, the empty one included. Once the tail is missing, the outermost length
// claims more octets than were passed.
TEST(Ber, EveryCutOfAReplyIsRefused) {
  const Datagram d = Reply(257, "tessel", 0, 0, Str("a printer"), true);
  for (size_t n = 0; n < d.size(); ++n) {
    SnmpReply r;
    EXPECT_FALSE(ParseSnmpReply(d.data(), DWORD(n), &r)) << n;
  }
}

// Each datagram breaks one rule. In the case with five length octets the length would come to 3
// and fit, so only the limit on their number refuses it. The inner community claims 127 octets
// where its parent has one left.
TEST(Ber, MalformedRepliesAreRefused) {
  const Datagram value = Int(1);
  struct {
    const char* what;
    Datagram d;
  } cases[] = {
      {"request instead of response",
       Tlv(0x30, Cat({Int(0), Str("tessel"),
                      Tlv(0xA0, Cat({Int(1), Int(0), Int(0), Tlv(0x30, Tlv(0x30, Cat({SysObjectIdName(), value})))}))}))},
      {"no varbind", Tlv(0x30, Cat({Int(0), Str("tessel"), Tlv(0xA2, Cat({Int(1), Int(0), Int(0), Tlv(0x30, {})}))}))},
      {"varbind without value",
       Tlv(0x30, Cat({Int(0), Str("tessel"), Tlv(0xA2, Cat({Int(1), Int(0), Int(0), Tlv(0x30, Tlv(0x30, SysObjectIdName()))}))}))},
      {"community as integer", Tlv(0x30, Cat({Int(0), Int(7), Tlv(0xA2, {})}))},
      {"length beyond the datagram", {0x30, 0x84, 0x7F, 0xFF, 0xFF, 0xFF, 0x02, 0x01, 0x00}},
      {"five length octets", {0x30, 0x85, 0, 0, 0, 0, 3, 0x02, 0x01, 0x00}},
      {"indefinite length", {0x30, 0x80, 0x02, 0x01, 0x00, 0x00, 0x00}},
      {"request id of nine octets",
       Tlv(0x30, Cat({Int(0), Str("tessel"),
                      Tlv(0xA2, Cat({Tlv(0x02, Datagram(9, 1)), Int(0), Int(0),
                                     Tlv(0x30, Tlv(0x30, Cat({SysObjectIdName(), value})))}))}))},
      {"inner length beyond its parent",
       Tlv(0x30, Cat({Int(0), Datagram{0x04, 0x7F, 't'}}))},
  };
  for (auto& c : cases) {
    SnmpReply r;
    EXPECT_FALSE(ParseSnmpReply(c.d.data(), DWORD(c.d.size()), &r)) << c.what;
  }
}

// All of these parse, because the parser accepts any value tag; the refusal must come from
// StoreSnmpValue. The octets 00 80 00 00 00 are good for a gauge but too long for an INTEGER.
TEST(Ber, ValuesOfUnknownTypeOrBadContentAreRefused) {
  struct {
    Datagram value;
    bool ok;
    BYTE type;
    UINT number;
  } cases[] = {{Tlv(0x41, {0x00, 0xFF, 0xFF, 0xFF, 0xFF}), true, 0x41, 0xFFFFFFFFu},
               {Tlv(0x42, {0x00, 0x80, 0x00, 0x00, 0x00}), true, 0x42, 0x80000000u},
               {Tlv(0x43, {0x01, 0x00}), true, 0x43, 256},
               {Tlv(0x46, {0x01}), false, 0, 0},
               {Tlv(0x47, {0x01}), false, 0, 0},
               {Tlv(0x02, {0x00, 0x80, 0x00, 0x00, 0x00}), false, 0, 0},
               {Tlv(0x02, {}), false, 0, 0},
               {Tlv(0x06, {0x2B, 0x81}), false, 0, 0}};
  for (auto& c : cases) {
    Datagram d = Reply(1, "tessel", 0, 0, c.value);
    SnmpReply r;
    ASSERT_TRUE(ParseSnmpReply(d.data(), DWORD(d.size()), &r));
    AsnAny v{};
    // The first octet is the value's tag, printed to identify a failing case.
    EXPECT_EQ(StoreSnmpValue(r, &v) != 0, c.ok) << int(c.value[0]);
    if (c.ok) {
      EXPECT_EQ(v.asnType, c.type);
      EXPECT_EQ(v.asnValue.unsigned32, c.number);
    }
  }
  Datagram d = Reply(1, "tessel", 0, 0, Str("hello"));
  SnmpReply r;
  ASSERT_TRUE(ParseSnmpReply(d.data(), DWORD(d.size()), &r));
  // A whole varbind is used so that BuiltinVarBindFree can release the copied string; its name
  // stays empty, which that function accepts.
  SnmpVarBind vb{};
  ASSERT_TRUE(StoreSnmpValue(r, &vb.value));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(vb.value.asnValue.string.stream), vb.value.asnValue.string.length),
            "hello");
  EXPECT_TRUE(vb.value.asnValue.string.dynamic);
  BuiltinVarBindFree(&vb);
  EXPECT_EQ(vb.value.asnType, ASN_NULL);
  EXPECT_EQ(vb.value.asnValue.string.stream, nullptr);
}

}  // namespace
