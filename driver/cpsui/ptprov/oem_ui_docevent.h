// Document events of the PostScript UI plug-in: the event filters, and the
// print start (authentication, secure print and the per-user hand-off values
// that the rendering plug-in reads when it writes the job header).
#pragma once

#include <string>

#include "plat/printoem.h"

HRESULT OemDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                         PINT result);

// The driver job identifier: 12 hexadecimal digits of an adapter address (or
// "ACDE48" and six digits of a pseudo-random number when none is known) and
// 14 of the UTC time (month, day, hour, minute, second, milliseconds).
// Always 1; both outputs stay as they were when no time stamp can be made.
int MakeJobId(char ansi[27], char16_t wide[27]);
