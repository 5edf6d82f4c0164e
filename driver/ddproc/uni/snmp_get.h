// One SNMP GET through the process's SNMP table (snmp_api.h), as the device
// queries make it: the identifier text of a column and an instance suffix,
// the answer's value read as text, a number or an object identifier.
//
// A GET is made only while the calling thread's talk has time left
// (plat/netwait.h); a GET that went unanswered spends the talk's budget, so
// that the rest of the talk gives up rather than waits for every GET in turn.
#pragma once

#include <cstddef>

#include "snmp_api.h"

// A varbind list freed with the table's own routine.
struct VarBindList : SnmpVarBindList {
  VarBindList() : SnmpVarBindList{} {}
  ~VarBindList() { g_SnmpApi.SnmpUtilVarBindListFree(this); }
  VarBindList(const VarBindList&) = delete;
  VarBindList& operator=(const VarBindList&) = delete;
};

// One GetRequest of column + suffix (cut at 255 characters); the reply's
// value stays in LIST for the caller. FALSE when the text is no identifier,
// the request got no answer or the talk has no time left.
BOOL MibGet(LPSNMP_MGR_SESSION session, const char* column, const char* suffix, SnmpVarBindList* list,
            LONG* status, LONG* index);
// A GET whose value, when it is text, lands in OUT (CAP bytes, cut with a
// terminator); OUT is empty otherwise. FALSE only when the GET failed.
BOOL QueryMibText(LPSNMP_MGR_SESSION s, const char* column, const char* suffix, char* out, size_t cap);
// A GET of a number: *valid only when the answer is a number without error.
BOOL QueryMibInteger(LPSNMP_MGR_SESSION s, const char* column, const char* suffix, LONG* value, bool* valid);
// Whether O is the dotted identifier (one leading dot ignored).
bool SameOid(const AsnObjectIdentifier& o, const char* dotted);
