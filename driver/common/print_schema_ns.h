// The private print-schema namespaces of the package. The schema host is
// one setting shared by the print-ticket provider, the rendering plug-in and
// every XPS filter; the two private namespaces hang off it.
#pragma once

namespace zemra {

#define ZEMRA_PRINT_SCHEMA_HOST u"http://schemas.orventa.com"

inline constexpr char16_t kPrintSchemaHost[] = ZEMRA_PRINT_SCHEMA_HOST;
inline constexpr char16_t kDevmodeNamespace[] = ZEMRA_PRINT_SCHEMA_HOST u"/windows/printing/printschema/Devmode";
inline constexpr char16_t kVarnockNamespace[] = ZEMRA_PRINT_SCHEMA_HOST u"/windows/printing/printschema/Varnock";

// The public namespaces of print tickets and print capabilities.
inline constexpr char16_t kPrintSchemaFrameworkNamespace[] =
    u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr char16_t kPrintSchemaKeywordsNamespace[] =
    u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
inline constexpr char16_t kXmlSchemaNamespace[] = u"http://www.w3.org/2001/XMLSchema";
inline constexpr char16_t kXmlSchemaInstanceNamespace[] = u"http://www.w3.org/2001/XMLSchema-instance";

}  // namespace zemra
