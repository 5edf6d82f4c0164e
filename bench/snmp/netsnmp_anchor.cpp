#include "netsnmp_anchor.h"

#include <cstdlib>

// clang-format off
#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>
// clang-format on

namespace netsnmp_anchor {

bool Init() {
  static const bool ready = [] {
    setenv("MIBS", "", 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    init_snmp("zemra_snmp_bench");
    return true;
  }();
  return ready;
}

int Round(const std::string& host, const std::string& community,
          const std::vector<std::vector<std::string>>& sessions) {
  int answered = 0;
  for (const std::vector<std::string>& oids : sessions) {
    netsnmp_session settings;
    snmp_sess_init(&settings);
    settings.version = SNMP_VERSION_1;
    settings.peername = const_cast<char*>(host.c_str());
    settings.community = reinterpret_cast<u_char*>(const_cast<char*>(community.c_str()));
    settings.community_len = community.size();
    settings.timeout = 2000000;  // microseconds, as the device library's 2000 ms
    settings.retries = 1;
    void* session = snmp_sess_open(&settings);
    if (!session) return -1;
    for (const std::string& text : oids) {
      oid name[MAX_OID_LEN];
      size_t length = MAX_OID_LEN;
      if (!read_objid(text.c_str(), name, &length)) {
        snmp_sess_close(session);
        return -1;
      }
      netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
      snmp_add_null_var(request, name, length);
      netsnmp_pdu* response = nullptr;
      const int status = snmp_sess_synch_response(session, request, &response);
      if (response) snmp_free_pdu(response);
      if (status != STAT_SUCCESS) {
        snmp_sess_close(session);
        return -1;
      }
      ++answered;
    }
    snmp_sess_close(session);
  }
  return answered;
}

}  // namespace netsnmp_anchor
