// The SNMP entry table of the device-dependent library and the built-in
// SNMPv1 manager behind it. The structures are those of the management API
// contract (varbind lists, varbinds, object identifiers, values), so that the
// queries never know which manager serves them.
#pragma once

#include "plat/kernel.h"
#include "plat/types.h"

#ifndef ERROR_BAD_FORMAT
#define ERROR_BAD_FORMAT 11L
#endif

// Value and PDU type codes.
enum : BYTE {
  ASN_INTEGER = 0x02,
  ASN_BITS = 0x03,
  ASN_OCTETSTRING = 0x04,
  ASN_NULL = 0x05,
  ASN_OBJECTIDENTIFIER = 0x06,
  ASN_SEQUENCE = 0x30,
  ASN_IPADDRESS = 0x40,
  ASN_COUNTER32 = 0x41,
  ASN_GAUGE32 = 0x42,
  ASN_TIMETICKS = 0x43,
  ASN_OPAQUE = 0x44,
  ASN_COUNTER64 = 0x46,
  ASN_UNSIGNED32 = 0x47,
  SNMP_PDU_GET = 0xA0,
  SNMP_PDU_RESPONSE = 0xA2,
};

// Last-error values of a request that got no usable answer.
inline constexpr DWORD kSnmpErrorNoReply = 4102;
inline constexpr DWORD kSnmpErrorTransport = 0xFFFFFFFFu;

struct AsnObjectIdentifier {
  UINT idLength;
  UINT* ids;
};

struct AsnOctetString {
  BYTE* stream;
  UINT length;
  BOOL dynamic;
};

struct AsnAny {
  BYTE asnType;
  union {
    LONG number;
    UINT unsigned32;
    UINT counter;
    UINT gauge;
    UINT ticks;
    AsnOctetString string;
    AsnOctetString address;
    AsnOctetString arbitrary;
    AsnOctetString sequence;
    AsnObjectIdentifier object;
  } asnValue;
};

struct SnmpVarBind {
  AsnObjectIdentifier name;
  AsnAny value;
};

struct SnmpVarBindList {
  SnmpVarBind* list;
  UINT len;
};

typedef void* LPSNMP_MGR_SESSION;

typedef LPVOID(WINAPI* PFN_SnmpUtilMemAlloc)(UINT bytes);
typedef void(WINAPI* PFN_SnmpUtilMemFree)(LPVOID mem);
typedef void(WINAPI* PFN_SnmpUtilOidFree)(AsnObjectIdentifier* oid);
typedef void(WINAPI* PFN_SnmpUtilVarBindFree)(SnmpVarBind* vb);
typedef void(WINAPI* PFN_SnmpUtilVarBindListFree)(SnmpVarBindList* list);
typedef LPSNMP_MGR_SESSION(WINAPI* PFN_SnmpMgrOpen)(LPCSTR agent, LPCSTR community, INT timeout, INT retries);
typedef BOOL(WINAPI* PFN_SnmpMgrClose)(LPSNMP_MGR_SESSION session);
typedef INT(WINAPI* PFN_SnmpMgrRequest)(LPSNMP_MGR_SESSION session, BYTE pduType, SnmpVarBindList* list,
                                        LONG* errorStatus, LONG* errorIndex);
typedef BOOL(WINAPI* PFN_SnmpMgrStrToOid)(LPCSTR text, AsnObjectIdentifier* oid);

// The nine entries, in this order, and what stands beside them.
struct SnmpApiTable {
  PFN_SnmpUtilMemAlloc SnmpUtilMemAlloc;
  PFN_SnmpUtilMemFree SnmpUtilMemFree;
  PFN_SnmpUtilOidFree SnmpUtilOidFree;
  PFN_SnmpUtilVarBindFree SnmpUtilVarBindFree;
  PFN_SnmpUtilVarBindListFree SnmpUtilVarBindListFree;
  PFN_SnmpMgrOpen SnmpMgrOpen;
  PFN_SnmpMgrClose SnmpMgrClose;
  PFN_SnmpMgrRequest SnmpMgrRequest;
  PFN_SnmpMgrStrToOid SnmpMgrStrToOid;
};

extern SnmpApiTable g_SnmpApi;
extern DWORD g_dwSnmpApiBound;
extern HMODULE g_hMgmtApi;
extern HMODULE g_hSnmpApi;

BOOL BindSnmpApi();
void UnbindSnmpApi();
BOOL IsSnmpReady();

// The built-in manager.
LPVOID WINAPI BuiltinMemAlloc(UINT bytes);
void WINAPI BuiltinMemFree(LPVOID mem);
void WINAPI BuiltinOidFree(AsnObjectIdentifier* oid);
void WINAPI BuiltinVarBindFree(SnmpVarBind* vb);
void WINAPI BuiltinVarBindListFree(SnmpVarBindList* list);
LPSNMP_MGR_SESSION WINAPI BuiltinMgrOpen(LPCSTR agent, LPCSTR community, INT timeout, INT retries);
BOOL WINAPI BuiltinMgrClose(LPSNMP_MGR_SESSION session);
INT WINAPI BuiltinMgrRequest(LPSNMP_MGR_SESSION session, BYTE pduType, SnmpVarBindList* list, LONG* errorStatus,
                             LONG* errorIndex);
BOOL WINAPI BuiltinStrToOid(LPCSTR text, AsnObjectIdentifier* oid);

// The request id the session's next request carries (tests).
UINT32 BuiltinSessionNextRequestId(LPSNMP_MGR_SESSION session);
