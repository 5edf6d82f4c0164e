// The public part of a DEVMODE as the driver takes it: each field that
// dmFields marks present holds a value the field can have (orientation 1 or
// 2, positive sizes, scale, copies and resolution, a known quality, colour,
// duplex, TrueType option, collate and N-up value).
#pragma once

#include "plat/spooler.h"

bool IsValidPublicDevmode(const DEVMODEW* dm);
