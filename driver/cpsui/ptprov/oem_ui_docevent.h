// Document events of the PostScript UI plug-in: the event filters, and the
// print start (authentication, secure print and the per-user hand-off values
// that the rendering plug-in reads when it writes the job header).
#pragma once

#include <string>

#include "job_id.h"
#include "plat/printoem.h"

HRESULT OemDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                         PINT result);
