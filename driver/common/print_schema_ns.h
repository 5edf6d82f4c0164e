// The private print-schema namespaces of the package. The schema host is
// one setting shared by the print-ticket provider, the rendering plug-in and
// every XPS filter; the two private namespaces hang off it.
#pragma once

namespace zemra {

#define ZEMRA_PRINT_SCHEMA_HOST u"http://schemas.orventa.com"

inline constexpr char16_t kPrintSchemaHost[] = ZEMRA_PRINT_SCHEMA_HOST;
inline constexpr char16_t kDevmodeNamespace[] = ZEMRA_PRINT_SCHEMA_HOST u"/windows/printing/printschema/Devmode";
inline constexpr char16_t kVarnockNamespace[] = ZEMRA_PRINT_SCHEMA_HOST u"/windows/printing/printschema/Varnock";

}  // namespace zemra
