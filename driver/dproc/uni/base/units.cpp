#include "base/units.h"

INT32 MmTenthsToInchHundredths(INT32 v) { return INT32((INT64(v) * 100 + 127) / 254); }
INT32 MmTenthsToInchThousandths(INT32 v) { return INT32((INT64(v) * 1000 + 127) / 254); }
