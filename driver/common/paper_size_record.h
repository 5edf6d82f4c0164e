// The paper records of the model data's "PaperSize" table, as the settings
// model and the device-dependent library's dialogs read them.
#pragma once

#include "model_data_file.h"
#include "plat/types.h"

// One entry of the "PaperSize" table; the paper id is the 32-bit value at
// byte 16.
inline constexpr DWORD kPaperSizeRecordSize = 884;
inline constexpr DWORD kPaperSizeRecordIdOffset = 16;

// The SIZE-byte record of TABLE's default entry; FALSE when the table, its
// default entry or the record cannot be read.
BOOL ReadModelTableDefaultRecord(ModelDataFile* f, LPCSTR table, DWORD size, void* record);

// The "PaperSize" record whose key equals KEY without regard to case (the
// first in display order), else the table's default entry, into RECORD
// (kPaperSizeRecordSize bytes), and its paper id into *ID (when given).
// FALSE when the table is missing or no record can be read.
BOOL ReadPaperSizeRecord(ModelDataFile* f, LPCSTR key, INT32* id, BYTE* record);
