// The temporary-file side of the spool stores and the spooler's write call:
// the parts of the job output that go through the platform's file and
// spooler services.
#pragma once

#include "xl_output.h"

BOOL SpoolTempFile_Open(SpoolBufferFile* store, DWORD jobNumber);
void SpoolTempFile_Truncate(SpoolBufferFile* store);
void SpoolTempFile_Delete(SpoolBufferFile* store);
BOOL SpoolTempFile_Write(SpoolBufferFile* store, DWORD offset, const BYTE* bytes, DWORD length);
BOOL SpoolTempFile_Read(SpoolBufferFile* store, DWORD offset, BYTE* buffer, DWORD length, DWORD* read);

// The spooler's WritePrinter, or null when the platform offers none.
JobOutputWriter DefaultJobOutputWriter();
