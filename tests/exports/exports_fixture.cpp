// A library for the export check: two marked names and one that is exported
// only because this library is built with default visibility.
#include "plat/types.h"

int UnmarkedFunction() { return 41; }

ZEMRA_EXPORT int MarkedFunction() { return UnmarkedFunction() + 1; }

#define MARKED_BY_MACRO(name) \
  ZEMRA_EXPORT int name() { return 0; }
MARKED_BY_MACRO(MarkedThroughMacro)
#undef MARKED_BY_MACRO
