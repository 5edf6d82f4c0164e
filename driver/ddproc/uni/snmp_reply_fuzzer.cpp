// Fuzz target: a datagram as an SNMP reply, parsed and its value stored.
#include <cstddef>
#include <cstdint>

#include "snmp_ber.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  SnmpReply r;
  if (!ParseSnmpReply(data, static_cast<DWORD>(size), &r)) return 0;
  SnmpVarBind vb{};
  if (StoreSnmpValue(r, &vb.value)) BuiltinVarBindFree(&vb);
  return 0;
}
