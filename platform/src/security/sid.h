// SIDs in binary form (revision, count, 6-byte big-endian authority,
// little-endian 32-bit sub-authorities) and their "S-1-..." text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace plat::security {

// Length in bytes of a valid SID at P (revision 1, at most 15
// sub-authorities), 0 when it is not one.
DWORD SidLength(const void* p);

// The binary SID of a text "S-1-<authority>-<sub>..." (authority decimal or
// 0x-hex, letters in either case); nothing when the text is not a valid SID.
std::optional<std::vector<BYTE>> SidFromText(std::u16string_view text);

// The canonical text of a valid binary SID ("" for an invalid one).
std::u16string SidToText(const void* sid);

}  // namespace plat::security
