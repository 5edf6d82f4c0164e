// BER encoding of SNMPv1 requests and the bounded decoding of replies.
// Every length read from a datagram is checked against what encloses it, so
// a hostile reply is refused and never read past its end.
#pragma once

#include "plat/types.h"
#include "snmp_api.h"

// One encoded TLV in a zero-filled heap block, or a read cursor into a
// received datagram (not owned).
struct BerBuffer {
  BYTE* data = nullptr;
  DWORD size = 0;
  BOOL owned = FALSE;

  BerBuffer() = default;
  BerBuffer(const BerBuffer&) = delete;
  BerBuffer& operator=(const BerBuffer&) = delete;
  ~BerBuffer();

  // A TLV of TAG with N content octets (copied from CONTENT when given).
  BOOL Create(BYTE tag, DWORD n, const BYTE* content);
  // Adds CHILD's whole TLV after this TLV's content.
  BOOL Append(const BerBuffer& child);
  BOOL AppendInteger(LONG v);
  // At the cursor: the tag, the content length and the first content octet,
  // all inside the cursor's SIZE bytes; FALSE when they are not.
  BOOL ReadHeader(BYTE* tag, DWORD* length, const BYTE** content) const;
  void Reset();
};

// Length octets of N (short form below 128, else 0x82, 0x83 or 0x84 and the
// length big-endian); answers the count written into OUT (at most 5).
DWORD EncodeBerLength(DWORD n, BYTE out[5]);

// The content of an INTEGER of 1 to 4 octets, sign-extended.
BOOL DecodeBerInteger(const BYTE* content, DWORD n, LONG* value);
// An unsigned 32-bit value: 1 to 4 octets, or 5 whose first octet is 0.
BOOL DecodeBerUnsigned(const BYTE* content, DWORD n, UINT* value);
// An object identifier into a new arc array (BuiltinMemAlloc); at most
// kMaxOidArcs arcs of 32 bits.
BOOL DecodeBerOid(const BYTE* content, DWORD n, AsnObjectIdentifier* oid);
inline constexpr UINT kMaxOidArcs = 128;

// SEQUENCE { OBJECT IDENTIFIER, NULL } of one varbind; FALSE when its name
// cannot be encoded (first arc above 2, second above 39, fewer than two arcs,
// or more than 128 content octets).
BOOL EncodeVarBind(const SnmpVarBind& vb, BerBuffer* out);

// A GetRequest (or other PDU) message.
BOOL EncodeSnmpMessage(LPCSTR community, BYTE pduType, UINT32 requestId, const SnmpVarBindList& list,
                       BerBuffer* out);

// What a reply carries, pointing into the datagram.
struct SnmpReply {
  const BYTE* community;
  DWORD communityLength;
  UINT32 requestId;
  LONG errorStatus;
  LONG errorIndex;
  BYTE valueTag;
  const BYTE* value;
  DWORD valueLength;
};

// Reads a GetResponse in the fixed order of its elements; FALSE when any
// element is missing, of another tag, or not inside its parent.
BOOL ParseSnmpReply(const BYTE* data, DWORD n, SnmpReply* reply);

// Stores the reply's value into VALUE (freeing nothing that is there);
// FALSE for an unknown type or a malformed number or identifier.
BOOL StoreSnmpValue(const SnmpReply& reply, AsnAny* value);
