/*
 * Requests are built from the inside out: a constructed element starts as an empty BerBuffer and
 * grows through Append, which rewrites its length octets with each child. EncodeSnmpMessage joins
 * the varbinds, the PDU and the outer SEQUENCE this way. Replies are read from the outside in:
 * ParseSnmpReply walks nested cursors over the datagram and leaves pointers into it, and
 * StoreSnmpValue then decodes or copies the value out. The datagram must therefore stay unchanged
 * between those two calls.
 */
#include "snmp_ber.h"

#include <cstring>

BerBuffer::~BerBuffer() { Reset(); }

// Only an owned block is freed; a borrowed pointer is merely forgotten. The members return to
// their initial values, so Create and Append can reuse a filled buffer.
void BerBuffer::Reset() {
  if (owned && data) LocalFree(data);
  data = nullptr;
  size = 0;
  owned = FALSE;
}

DWORD EncodeBerLength(DWORD n, BYTE out[5]) {
  if (n < 128) {
    out[0] = static_cast<BYTE>(n);
    return 1;
  }
  // The long form uses at least two length octets, also for 128 to 255.
  DWORD octets = n <= 0xFFFF ? 2 : n <= 0xFFFFFF ? 3 : 4;
  out[0] = static_cast<BYTE>(0x80 | octets);
  // Highest octet first: n = 300 (0x012C) has two octets, shifted by 8 and then 0, so OUT holds 82
  // 01 2C and the answer is 3.
  for (DWORD i = 0; i < octets; ++i) out[1 + i] = static_cast<BYTE>(n >> (8 * (octets - 1 - i)));
  return 1 + octets;
}

// The old block goes first, so a FALSE leaves the buffer empty, and CONTENT must not point into
// this buffer's own block.
BOOL BerBuffer::Create(BYTE tag, DWORD n, const BYTE* content) {
  Reset();
  BYTE len[5];
  const DWORD l = EncodeBerLength(n, len);
  // Keeps 1 + l + n from wrapping, which would allocate a block far smaller than the copy below.
  if (n > 0xFFFFFFFFu - 1 - l) return FALSE;
  BYTE* block = static_cast<BYTE*>(LocalAlloc(LPTR, 1 + l + n));
  if (!block) return FALSE;
  block[0] = tag;
  std::memcpy(block + 1, len, l);
  // Without CONTENT the octets stay zero; Append uses that to reserve room and fill it itself.
  if (content && n) std::memcpy(block + 1 + l, content, n);
  data = block;
  size = 1 + l + n;
  owned = TRUE;
  return TRUE;
}

BOOL BerBuffer::ReadHeader(BYTE* tag, DWORD* length, const BYTE** content) const {
  if (!data || size < 2) return FALSE;
  const BYTE first = data[1];
  DWORD n = 0, header = 2;
  if (first < 0x80) {
    n = first;
  } else {
    // Long form with one to four length octets; the indefinite form has no
    // place in SNMP.
    const DWORD octets = first & 0x7F;
    // The length octets must lie inside SIZE before the loop reads them.
    if (octets == 0 || octets > 4 || size < 2 + octets) return FALSE;
    for (DWORD i = 0; i < octets; ++i) n = (n << 8) | data[2 + i];
    header = 2 + octets;
  }
  // header is at most size here, so the subtraction cannot wrap, whereas header + n could for a
  // length near 2^32. The outputs are written only after this last check.
  if (n > size - header) return FALSE;
  *tag = data[0];
  *length = n;
  *content = data + header;
  return TRUE;
}

// Builds a new block instead of extending the old one, because the header itself may grow: 126
// content octets plus a 3-octet child make 129, and the length changes from one octet to 82 00 81.
// On FALSE this TLV is unchanged.
BOOL BerBuffer::Append(const BerBuffer& child) {
  BYTE tag;
  DWORD n;
  const BYTE* content;
  if (!ReadHeader(&tag, &n, &content) || !child.data) return FALSE;
  if (child.size > 0xFFFFFFF0u - n) return FALSE;
  BerBuffer grown;
  if (!grown.Create(tag, n + child.size, nullptr)) return FALSE;
  // The content is the block's tail.
  BYTE* dst = grown.data + grown.size - (n + child.size);
  std::memcpy(dst, content, n);
  std::memcpy(dst + n, child.data, child.size);
  // The old block may go only now, since content pointed into it until the copies were done.
  Reset();
  data = grown.data;
  size = grown.size;
  owned = TRUE;
  // The block has changed hands; without this, grown's destructor would free it under this buffer.
  grown.data = nullptr;
  grown.owned = FALSE;
  return TRUE;
}

BOOL BerBuffer::AppendInteger(LONG v) {
  // Minimal big-endian two's complement: drop leading octets that only
  // repeat the sign of the next one.
  BYTE octets[4];
  for (int i = 0; i < 4; ++i) octets[i] = static_cast<BYTE>(static_cast<UINT>(v) >> (24 - 8 * i));
  int start = 0;
  // 128 is 00 00 00 80: two zeros go, the third stays because 80 alone would read as -128.
  // Stopping at 3 leaves one octet for 0 and -1.
  while (start < 3 && ((octets[start] == 0x00 && !(octets[start + 1] & 0x80)) ||
                       (octets[start] == 0xFF && (octets[start + 1] & 0x80))))
    ++start;
  BerBuffer item;
  return item.Create(ASN_INTEGER, static_cast<DWORD>(4 - start), octets + start) && Append(item);
}

BOOL DecodeBerInteger(const BYTE* content, DWORD n, LONG* value) {
  if (n < 1 || n > 4) return FALSE;
  // Seeding with the sign fills the octets that were not sent: a lone 80 becomes FFFFFF80, which
  // is -128. Four octets push the seed out entirely.
  UINT v = (content[0] & 0x80) ? 0xFFFFFFFFu : 0u;
  for (DWORD i = 0; i < n; ++i) v = (v << 8) | content[i];
  *value = static_cast<LONG>(v);
  return TRUE;
}

BOOL DecodeBerUnsigned(const BYTE* content, DWORD n, UINT* value) {
  if (n == 5 && content[0] == 0) {
    UINT v = 0;
    for (DWORD i = 1; i < 5; ++i) v = (v << 8) | content[i];
    *value = v;
    return TRUE;
  }
  // A request id with its top bit set is sent as a negative four-octet INTEGER; the signed route
  // and the cast give the same 32 bits back.
  LONG v;
  if (!DecodeBerInteger(content, n, &v)) return FALSE;
  *value = static_cast<UINT>(v);
  return TRUE;
}

BOOL DecodeBerOid(const BYTE* content, DWORD n, AsnObjectIdentifier* oid) {
  // Cleared before any check, so after a FALSE the identifier is empty and can still go to
  // BuiltinOidFree. Arcs it held before are not freed.
  oid->idLength = 0;
  oid->ids = nullptr;
  if (n < 1) return FALSE;
  UINT arcs[kMaxOidArcs];
  UINT count = 0;
  // The first octet packs two arcs: 0x2B is 43, giving 1 and 3.
  arcs[count++] = content[0] / 40;
  arcs[count++] = content[0] % 40;
  UINT v = 0;
  bool open = false;
  for (DWORD i = 1; i < n; ++i) {
    if (v > (0xFFFFFFFFu >> 7)) return FALSE;  // the arc would not fit 32 bits
    // Seven bits per octet, with the high bit meaning that more follow: 81 80 00 runs through 1
    // and 128 to 16384.
    v = (v << 7) | (content[i] & 0x7F);
    open = (content[i] & 0x80) != 0;
    if (!open) {
      if (count == kMaxOidArcs) return FALSE;
      arcs[count++] = v;
      v = 0;
    }
  }
  if (open) return FALSE;  // the last arc has no final octet
  UINT* block = static_cast<UINT*>(BuiltinMemAlloc(count * sizeof(UINT)));
  if (!block) return FALSE;
  std::memcpy(block, arcs, count * sizeof(UINT));
  oid->ids = block;
  oid->idLength = count;
  return TRUE;
}

// Reads only the name; vb.value has no influence on the result.
BOOL EncodeVarBind(const SnmpVarBind& vb, BerBuffer* out) {
  const AsnObjectIdentifier& id = vb.name;
  if (id.idLength < 2 || !id.ids || id.ids[0] > 2 || id.ids[1] > 39) return FALSE;
  BYTE content[128];
  DWORD n = 0;
  // The limits above keep this at 119 or less (2.39), so it fits one octet.
  content[n++] = static_cast<BYTE>(40 * id.ids[0] + id.ids[1]);
  for (UINT i = 2; i < id.idLength; ++i) {
    BYTE groups[5];
    int g = 0;
    UINT v = id.ids[i];
    // Collects 7-bit groups lowest first; five hold any 32-bit arc. The loop runs at least once,
    // so arc 0 still gets its octet.
    do {
      groups[g++] = static_cast<BYTE>(v & 0x7F);
      v >>= 7;
    } while (v);
    if (n + static_cast<DWORD>(g) > sizeof content) return FALSE;
    while (g > 0) {
      --g;
      // Written back highest first, every group but the last marked with 0x80: 16384 gives 81 80
      // 00.
      content[n++] = static_cast<BYTE>(groups[g] | (g ? 0x80 : 0));
    }
  }
  BerBuffer name, null;
  // A GET carries NULL for every value.
  return out->Create(ASN_SEQUENCE, 0, nullptr) && name.Create(ASN_OBJECTIDENTIFIER, n, content) &&
         null.Create(ASN_NULL, 0, nullptr) && out->Append(name) && out->Append(null);
}

BOOL EncodeSnmpMessage(LPCSTR community, BYTE pduType, UINT32 requestId, const SnmpVarBindList& list,
                       BerBuffer* out) {
  BerBuffer binds, pdu;
  if (!binds.Create(ASN_SEQUENCE, 0, nullptr)) return FALSE;
  for (UINT i = 0; i < list.len; ++i) {
    BerBuffer vb;
    if (!EncodeVarBind(list.list[i], &vb) || !binds.Append(vb)) return FALSE;
  }
  // The order is fixed: request id, error status, error index, varbinds. Both error fields are 0
  // in a request.
  if (!pdu.Create(pduType, 0, nullptr) || !pdu.AppendInteger(static_cast<LONG>(requestId)) ||
      !pdu.AppendInteger(0) || !pdu.AppendInteger(0) || !pdu.Append(binds))
    return FALSE;
  // Version 0 denotes SNMPv1.
  if (!out->Create(ASN_SEQUENCE, 0, nullptr) || !out->AppendInteger(0)) return FALSE;
  if (community) {
    const size_t len = std::strlen(community);
    BerBuffer c;
    if (len > 0xFFFF || !c.Create(ASN_OCTETSTRING, static_cast<DWORD>(len), reinterpret_cast<const BYTE*>(community)) ||
        !out->Append(c))
      return FALSE;
  }
  return out->Append(pdu);
}

namespace {

// A cursor over the octets of one constructed element.
struct Cursor {
  const BYTE* p;
  DWORD n;

  // Reads the next element, which must carry TAG; moves past it.
  bool Next(BYTE wantTag, const BYTE** content, DWORD* length) {
    // A borrowed buffer lends ReadHeader its bounds checks; owned stays FALSE, so nothing is
    // freed.
    BerBuffer at;
    at.data = const_cast<BYTE*>(p);
    at.size = n;
    BYTE tag;
    bool ok = at.ReadHeader(&tag, length, content) && tag == wantTag;
    at.data = nullptr;  // a cursor owns nothing
    // The cursor has not moved after a refusal.
    if (!ok) return false;
    const DWORD used = static_cast<DWORD>(*content - p) + *length;
    p += used;
    n -= used;
    return true;
  }

  // Reads the next element whatever its tag.
  bool Any(BYTE* tag, const BYTE** content, DWORD* length) {
    BerBuffer at;
    at.data = const_cast<BYTE*>(p);
    at.size = n;
    bool ok = at.ReadHeader(tag, length, content);
    at.data = nullptr;
    if (!ok) return false;
    const DWORD used = static_cast<DWORD>(*content - p) + *length;
    p += used;
    n -= used;
    return true;
  }

  bool Integer(LONG* v) {
    const BYTE* c;
    DWORD l;
    return Next(ASN_INTEGER, &c, &l) && DecodeBerInteger(c, l, v);
  }
};

}  // namespace

BOOL ParseSnmpReply(const BYTE* data, DWORD n, SnmpReply* reply) {
  if (!data || !reply) return FALSE;
  std::memset(reply, 0, sizeof *reply);
  Cursor top{data, n};
  const BYTE* c;
  DWORD l;
  if (!top.Next(ASN_SEQUENCE, &c, &l)) return FALSE;
  Cursor msg{c, l};
  LONG version, status, index;
  if (!msg.Integer(&version)) return FALSE;
  if (!msg.Next(ASN_OCTETSTRING, &reply->community, &reply->communityLength)) return FALSE;
  if (!msg.Next(SNMP_PDU_RESPONSE, &c, &l)) return FALSE;
  Cursor pdu{c, l};
  const BYTE* idc;
  DWORD idl;
  UINT id;
  // Read as unsigned so that ids from 2^31 up compare equal to the one sent.
  if (!pdu.Next(ASN_INTEGER, &idc, &idl) || !DecodeBerUnsigned(idc, idl, &id)) return FALSE;
  if (!pdu.Integer(&status) || !pdu.Integer(&index)) return FALSE;
  if (!pdu.Next(ASN_SEQUENCE, &c, &l)) return FALSE;
  Cursor binds{c, l};
  // Only the first varbind is read; further ones in the list are ignored.
  if (!binds.Next(ASN_SEQUENCE, &c, &l)) return FALSE;
  Cursor vb{c, l};
  if (!vb.Next(ASN_OBJECTIDENTIFIER, &c, &l)) return FALSE;
  if (!vb.Any(&reply->valueTag, &reply->value, &reply->valueLength)) return FALSE;
  // On FALSE these numbers are still zero, though the community pointer may already be set.
  reply->requestId = id;
  reply->errorStatus = status;
  reply->errorIndex = index;
  return TRUE;
}

// VALUE is written only once decoding or copying has succeeded, so a FALSE leaves it as it was.
BOOL StoreSnmpValue(const SnmpReply& reply, AsnAny* value) {
  switch (reply.valueTag) {
    case ASN_INTEGER: {
      LONG v;
      if (!DecodeBerInteger(reply.value, reply.valueLength, &v)) return FALSE;
      value->asnType = ASN_INTEGER;
      value->asnValue.number = v;
      return TRUE;
    }
    case ASN_COUNTER32:
    case ASN_GAUGE32:
    case ASN_TIMETICKS: {
      // Unsigned: values of 2^31 and more arrive with a leading zero octet.
      UINT v;
      if (!DecodeBerUnsigned(reply.value, reply.valueLength, &v)) return FALSE;
      value->asnType = reply.valueTag;
      value->asnValue.unsigned32 = v;
      return TRUE;
    }
    case ASN_OCTETSTRING:
    case ASN_NULL:
    case ASN_SEQUENCE:
    case ASN_IPADDRESS:
    case ASN_OPAQUE: {
      // An empty value keeps a null stream. The copy has no terminating zero, so readers must go
      // by length.
      BYTE* copy = nullptr;
      if (reply.valueLength) {
        copy = static_cast<BYTE*>(LocalAlloc(LPTR, reply.valueLength));
        if (!copy) return FALSE;
        std::memcpy(copy, reply.value, reply.valueLength);
      }
      value->asnType = reply.valueTag;
      value->asnValue.string.stream = copy;
      value->asnValue.string.length = reply.valueLength;
      // Tells BuiltinVarBindFree that the stream is a heap block to release.
      value->asnValue.string.dynamic = copy != nullptr;
      return TRUE;
    }
    case ASN_OBJECTIDENTIFIER: {
      AsnObjectIdentifier oid;
      if (!DecodeBerOid(reply.value, reply.valueLength, &oid)) return FALSE;
      value->asnType = ASN_OBJECTIDENTIFIER;
      value->asnValue.object = oid;
      return TRUE;
    }
    // ASN_COUNTER64 and ASN_UNSIGNED32 are among the types that end here.
    default:
      return FALSE;
  }
}
