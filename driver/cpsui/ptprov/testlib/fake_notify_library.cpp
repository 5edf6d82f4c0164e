// A stand-in for the print-notification library: it keeps what the last
// print start told it, for the UI plug-in's document-event tests.
#include <string>

#include "notify_library.h"
#include "plat/types.h"

namespace {
std::string g_jobId, g_printer;
int g_calls = 0;
}  // namespace

ZEMRA_EXPORT BOOL BdcSetNotifyPrint(LPCSTR jobId, LPCSTR printer) {
  g_jobId = jobId ? jobId : "";
  g_printer = printer ? printer : "";
  ++g_calls;
  return 1;
}
ZEMRA_EXPORT int FakeNotify_Calls() { return g_calls; }
ZEMRA_EXPORT const char* FakeNotify_JobId() { return g_jobId.c_str(); }
ZEMRA_EXPORT const char* FakeNotify_Printer() { return g_printer.c_str(); }
