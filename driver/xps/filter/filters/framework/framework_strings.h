// The filter framework's names for the string library that it shares with
// the print-ticket provider (driver/common/cxd_string.h).
#pragma once

#include "cxd_string.h"

namespace xpsfw {

using zemra::BstrAppend;
using zemra::BstrHolder;
using zemra::CXDException;
using zemra::CXDString;
using zemra::CXDStringA;
using zemra::NewBstr;
using zemra::VariantHolder;
using zemra::XPathLiteral;

}  // namespace xpsfw
