// Temporary job stream files and the spooler's write call.
#include "spool_file.h"

#include "plat/kernel.h"

// The platform's file services are not available in this build: a job runs
// without a job stream file, as when the temporary folder cannot be had.
BOOL MakeSpoolTempPath(DWORD, WCHAR path[MAX_PATH]) {
  path[0] = 0;
  return FALSE;
}
BOOL SpoolTempFile_Open(SpoolBufferFile*, DWORD) { return FALSE; }
void SpoolTempFile_Truncate(SpoolBufferFile*) {}
void SpoolTempFile_Delete(SpoolBufferFile*) {}
BOOL SpoolTempFile_Write(SpoolBufferFile*, DWORD, const BYTE*, DWORD) { return FALSE; }
BOOL SpoolTempFile_Read(SpoolBufferFile*, DWORD, BYTE*, DWORD, DWORD*) { return FALSE; }

JobOutputWriter DefaultJobOutputWriter() { return nullptr; }
