// The fax cover sheet record as the user keeps it: the built-in record, and
// its six values under the user's "...\FaxCoverSheet" key, which the fax
// interface library reads when a job is sent and the fax pages and dialogs
// read and write.
#pragma once

#include "fax_job.h"
#include "plat/registry.h"
#include "plat/types.h"

namespace faxcover {

// The built-in record: subject on, one page in all, zoom 100, both image
// positions 1, and `toText` (at most 32 characters; null: empty) as the
// standard recipient text.
void DefaultRecord(BYTE* record, const WCHAR* toText);
// Fills the record from the open key: the set name (at most 42 bytes), the
// cover size and the four parts; a value that is missing or of another size
// keeps its part of the built-in record.
void ReadRecord(HKEY key, BYTE* record, const WCHAR* toText);
// Writes the six values, stopping at the first failure; true when all were
// written.
bool WriteRecord(HKEY key, const BYTE* record);

}  // namespace faxcover
