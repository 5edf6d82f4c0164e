// Helpers the page filters share for streaming page and dictionary markup:
// parsing a part with the platform's SAX reader, reading a start tag's
// attributes, escaping attribute values on the way out, and listing a page's
// resource dictionaries.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com_ptr.h"
#include "plat/msxml.h"
#include "plat/xpsfilter.h"

namespace xpspages {

// Parses the markup of `stream` with a new SAX reader that reports to
// `handler`; the reader's result.
HRESULT ParseMarkup(IPrintReadStream* stream, ISAXContentHandler* handler);
HRESULT ParsePartMarkup(IPartBase* part, ISAXContentHandler* handler);

struct Attribute {
  std::u16string_view name;  // qualified name
  std::u16string_view value;
};
// The attributes of a start tag in the reader's order.
HRESULT ReadAttributes(ISAXAttributes* attributes, std::vector<Attribute>* out);

// Appends `value` with & < > " and ' as entities. The reader hands values
// over with their entities resolved, so every value written back into
// markup goes through here.
void AppendEscaped(std::u16string* out, std::u16string_view value);
// Appends ` name="value"` with the value escaped.
void AppendAttribute(std::u16string* out, std::u16string_view name, std::u16string_view value);

struct PageDictionary {
  std::u16string uri;  // absolute part name
  zemra::ComPtr<IPartResourceDictionary> part;
};
// The resource dictionary parts of a page, in the order its part iterator
// reports them.
HRESULT ListPageDictionaries(IFixedPage* page, std::vector<PageDictionary>* out);

// The part name of a part as a wide string.
HRESULT PartUri(IPartBase* part, std::u16string* uri);

}  // namespace xpspages
