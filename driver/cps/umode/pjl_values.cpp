#include "pjl_values.h"

#include <cstdio>
#include <vector>

#include "plat/kernel.h"

namespace {

enum class Family { kSystem, kSettings };

struct TextKeyword {
  const char* keyword;
  Family family;
  std::string PjlJobValues::*field;
};

constexpr TextKeyword kTextKeywords[] = {
    {"UserName", Family::kSystem, &PjlJobValues::userName},
    {"JobName", Family::kSystem, &PjlJobValues::jobName},
    {"DateStamp", Family::kSystem, &PjlJobValues::date},
    {"HostName", Family::kSettings, &PjlJobValues::hostName},
    {"SecurePrintId", Family::kSettings, &PjlJobValues::securePrintId},
    {"BoxFileName", Family::kSettings, &PjlJobValues::boxFileName},
    {"EmailAddress", Family::kSettings, &PjlJobValues::emailAddress},
    {"DepartmentName", Family::kSettings, &PjlJobValues::departmentName},
    {"RecipientUserName", Family::kSettings, &PjlJobValues::recipientUserName},
};

}  // namespace

bool ResolvePjlKeyword(const PjlJobValues& job, const PjlPlaceholder& p, std::string* value) {
  value->clear();
  if (p.cipher != PjlCipher::kNone) return false;
  for (const TextKeyword& k : kTextKeywords) {
    if (p.keyword != k.keyword) continue;
    if (p.system != (k.family == Family::kSystem)) return false;
    return PjlUserText(job.*k.field, p.utf8, value);
  }
  static constexpr const char* kSettingsKeywords[] = {"Copies", "Duplex", "PublicUser", "DateStampType"};
  bool known = false;
  for (const char* k : kSettingsKeywords) known = known || p.keyword == k;
  if (!known) return true;  // a keyword that is not known: empty value
  if (p.system) return false;
  char buf[16];
  if (p.keyword == "Copies") {
    std::snprintf(buf, sizeof buf, "%d", job.copies);
    *value = buf;
  } else if (p.keyword == "Duplex") {
    *value = job.duplex == 1 ? "OFF" : "ON";
  } else if (p.keyword == "PublicUser") {
    *value = "Public";
  } else if (p.keyword == "DateStampType") {
    *value = "TYPE1";
  }
  return true;
}
