// Status of a locally attached device: a PJL status job through the spooler,
// whose answer (an INI section "PrinterStatus") arrives in a named file, and
// the readers that turn the answer into a model check, option values and
// tray media keys.
#pragma once

#include <string>

#include "mib_queries.h"
#include "plat/types.h"

#pragma pack(push, 1)

struct PrinterStatusEntry {
  CHAR szName[256];
  CHAR szValue[256];
};

struct PrinterStatusBlock {
  PrinterStatusEntry* pEntries;
  UINT64 nEntries;
  // the entries follow
};

struct TrayMediaItem {
  CHAR szTrayKey[32];  // in
  CHAR szSize[32];
  CHAR szOrientation[32];
  CHAR szMediaType[32];
  CHAR szWeight[32];
  CHAR szColor[32];
  CHAR szHole[32];
  INT32 nValue;
};
static_assert(sizeof(TrayMediaItem) == 228);

#pragma pack(pop)

// The status job's text asking the device to answer into FILE (8-bit path).
std::string BuildStatusJobText(const std::string& file);
// Spools the status job on PRINTER; FALSE when the spooler refused it.
BOOL SendStatusJob(HANDLE printer, const std::string& file);
// Reads the answer file's "PrinterStatus" section into a new block.
PrinterStatusBlock* ReadPrinterStatusFile(LPCSTR file);

