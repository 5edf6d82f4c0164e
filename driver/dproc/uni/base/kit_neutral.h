// Forced into the sources that are compiled once for several kits. There,
// asking which kit is being built is an error at compile time, so a source
// that needs to ask is moved to the per-kit list of CMakeLists.txt instead of
// silently taking another kit's answer. ZEMRA_ANY_KIT marks the sources that
// every kit shares; without it, the sources that the two PostScript kits
// share (they may still ask for the fax kit's settings record layout).
#pragma once

#pragma GCC poison KIT_A KIT_W
#if defined(ZEMRA_ANY_KIT)
#pragma GCC poison KIT_S
#endif
