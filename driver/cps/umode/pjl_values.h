// Values of the PJL job header's placeholders: keyword resolution over the
// values of one job, and the rule that keeps user and document texts inside
// their PJL value.
#pragma once

#include <string>
#include <string_view>

#include "pjl_text.h"
#include "template_expand.h"

// The job values that the header's keywords read. Texts are UTF-8.
struct PjlJobValues {
  // System family (source "API").
  std::string userName;
  std::string jobName;   // the document name
  std::string date;      // "YYYYMMDD", local date of the job
  // Settings family.
  std::string hostName;
  std::string securePrintId;
  std::string boxFileName;
  std::string emailAddress;
  std::string departmentName;
  std::string recipientUserName;
  int copies = 1;
  int duplex = 1;  // 1 off, 2 and up on
  int outputMethod = 0;  // the settings' output method code
};

// Resolves one placeholder against the job's values: false when the keyword
// belongs to the other family, when a user text cannot be written, or when
// the placeholder asks for a cipher (values are never sent in the clear in
// place of a ciphered one). A keyword that is not known gives an empty value.
bool ResolvePjlKeyword(const PjlJobValues& job, const PjlPlaceholder& p, std::string* value);
