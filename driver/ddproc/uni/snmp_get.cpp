#include "snmp_get.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "plat/kernel.h"
#include "plat/netwait.h"

// One GetRequest of column + suffix; the reply's value stays in *vb for the
// caller, who frees it. FALSE when the text is no identifier or the request
// got no answer.
BOOL MibGet(LPSNMP_MGR_SESSION session, const char* column, const char* suffix, SnmpVarBindList* list,
            LONG* status, LONG* index) {
  // Once one GET of the talk went unanswered, the rest gives up: a silent
  // device costs one time-out, not one per GET.
  if (plat::net::RemainingWaitMs() == 0) {
    SetLastError(kSnmpErrorNoReply);
    return FALSE;
  }
  char text[256];
  std::snprintf(text, sizeof text, "%.255s%s", column, suffix ? suffix : "");
  AsnObjectIdentifier oid{};
  if (!g_SnmpApi.SnmpMgrStrToOid(text, &oid)) return FALSE;
  list->list = static_cast<SnmpVarBind*>(g_SnmpApi.SnmpUtilMemAlloc(sizeof(SnmpVarBind)));
  if (!list->list) {
    g_SnmpApi.SnmpUtilOidFree(&oid);
    return FALSE;
  }
  list->len = 1;
  SnmpVarBind& vb = list->list[0];
  vb.name.ids = static_cast<UINT*>(g_SnmpApi.SnmpUtilMemAlloc(oid.idLength * sizeof(UINT)));
  if (vb.name.ids) {
    std::memcpy(vb.name.ids, oid.ids, oid.idLength * sizeof(UINT));
    vb.name.idLength = oid.idLength;
  }
  g_SnmpApi.SnmpUtilOidFree(&oid);
  vb.value.asnType = ASN_NULL;
  *status = *index = -1;
  if (!vb.name.ids) return FALSE;
  if (g_SnmpApi.SnmpMgrRequest(session, SNMP_PDU_GET, list, status, index)) return TRUE;
  if (GetLastError() == kSnmpErrorNoReply) plat::net::SpendWaitBudget();
  return FALSE;
}

// A GET whose value, when it is text, lands in OUT (CAP bytes, cut with a
// terminator); OUT is empty otherwise. FALSE only when the GET failed.
BOOL QueryMibText(LPSNMP_MGR_SESSION s, const char* column, const char* suffix, char* out, size_t cap) {
  std::memset(out, 0, cap);
  VarBindList list;
  LONG status, index;
  if (!MibGet(s, column, suffix, &list, &status, &index)) return FALSE;
  const AsnAny& v = list.list[0].value;
  if (status == 0 && index == 0) {
    switch (v.asnType) {
      case ASN_OCTETSTRING:
      case ASN_SEQUENCE:
      case ASN_IPADDRESS:
      case ASN_OPAQUE:
      case ASN_BITS: {
        size_t n = v.asnValue.string.stream ? v.asnValue.string.length : 0;
        if (n > 255) n = 255;
        if (n > cap - 1) n = cap - 1;
        std::memcpy(out, v.asnValue.string.stream, n);
        out[n] = 0;
        break;
      }
      default:
        break;
    }
  }
  return TRUE;
}

// A GET of a number: *valid only when the answer is a number without error.
BOOL QueryMibInteger(LPSNMP_MGR_SESSION s, const char* column, const char* suffix, LONG* value, bool* valid) {
  *value = -1;
  *valid = false;
  VarBindList list;
  LONG status, index;
  if (!MibGet(s, column, suffix, &list, &status, &index)) return FALSE;
  const AsnAny& v = list.list[0].value;
  if (status == 0 && index == 0) {
    switch (v.asnType) {
      case ASN_INTEGER:
      case ASN_COUNTER32:
      case ASN_GAUGE32:
      case ASN_TIMETICKS:
      case ASN_UNSIGNED32:
        *value = v.asnValue.number;
        *valid = true;
        break;
      default:
        break;
    }
  }
  return TRUE;
}

bool SameOid(const AsnObjectIdentifier& o, const char* dotted) {
  if (*dotted == '.') ++dotted;
  std::string text;
  for (UINT i = 0; i < o.idLength; ++i) {
    if (i) text += '.';
    text += std::to_string(o.ids[i]);
  }
  return text == dotted;
}

