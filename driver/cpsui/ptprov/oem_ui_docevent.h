// Document events of the PostScript UI plug-in: the event filters, and the
// print start (authentication, secure print and the per-user hand-off values
// that the rendering plug-in reads when it writes the job header).
#pragma once

#include <string>

#include "plat/printoem.h"

HRESULT OemDocumentEvent(HANDLE printer, HDC hdc, INT event, ULONG cbIn, PVOID in, ULONG cbOut, PVOID out,
                         PINT result);

// The driver job identifier: 12 hexadecimal digits of an adapter address (or
// "ACDE48" and six digits of a pseudo-random number when none is found, or
// when the process holds netapi32.dll already) and 14 of the UTC time
// (month, day, hour, minute, second, milliseconds). Always 1; both outputs
// stay as they were when no time stamp can be made.
int MakeJobId(char ansi[27], char16_t wide[27]);

// The address of the first LAN adapter (in adapter-number order) that
// answers a status query, as 12 upper-case hexadecimal digits; false when
// none answers, an adapter reset fails or Netbios cannot be bound.
bool GetMacAddressText(char16_t text[13]);

// The UTC time as 14 hexadecimal digits; false when the functions it is made
// with cannot be bound.
bool GetTimeStampText(char16_t text[15]);
