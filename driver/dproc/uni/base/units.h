// Unit conversions of paper and page extents: the model data and the private
// settings count tenths of a millimetre, the public DEVMODE and the host's
// forms count hundredths or thousandths of an inch.
#pragma once

#include "plat/types.h"

// Rounded to the nearest unit.
INT32 MmTenthsToInchHundredths(INT32 v);
INT32 MmTenthsToInchThousandths(INT32 v);
