// The driver job identifier that the PostScript and fax kits hand the device
// at print start: 12 hexadecimal digits of the machine's first LAN adapter
// address and 14 of the UTC time, 26 characters in all.
#pragma once

#include "plat/types.h"

// Makes the identifier: the adapter address, or "ACDE48" and six digits of a
// pseudo-random number when no adapter answers or when the process holds
// netapi32.dll already (the address is not asked for then); followed by the
// UTC month, day, hour, minute, second and milliseconds. False, with both
// outputs left as they were, when no time stamp can be made.
bool MakeJobId(char ansi[27], char16_t wide[27]);

// The address of the first LAN adapter (in adapter-number order) that
// answers a status query, as 12 upper-case hexadecimal digits; false when
// none answers, an adapter reset fails or Netbios cannot be bound.
bool GetMacAddressText(char16_t text[13]);

// The UTC time as 14 hexadecimal digits; false when the functions it is made
// with cannot be bound.
bool GetTimeStampText(char16_t text[15]);
