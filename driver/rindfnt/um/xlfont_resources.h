// The font resources compiled into ZEMRAS_F (generated at build time by
// tools/xlfontgen): raw resource data by type, id and language, as the
// module's resource section would hold it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace xlfont {

struct ResourceData {
  uint16_t type;
  uint16_t id;
  uint16_t language;
  const unsigned char* data;
  uint32_t size;
};

extern const ResourceData kResources[];
extern const size_t kResourceCount;

}  // namespace xlfont
