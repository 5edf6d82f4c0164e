// The file names of the plug-in's kit. The rendering plug-in is compiled
// once per PostScript kit: the XP kit's ZEMRAA_G and the Vista kit's
// ZEMRAW_G read their own kit's model data, command file and procedure
// library, which sit beside them.
#pragma once

#if defined(KIT_W)
#define ZEMRA_RENDER_KIT_NAME(tail) u"ZEMRAW" tail
#define ZEMRA_RENDER_KIT_TAG "ZEMRAW_G"
#define ZEMRA_RENDER_KIT_COMMAND_FILE "ZEMRAW_M.WRB"
#else
#define ZEMRA_RENDER_KIT_NAME(tail) u"ZEMRAA" tail
#define ZEMRA_RENDER_KIT_TAG "ZEMRAA_G"
#define ZEMRA_RENDER_KIT_COMMAND_FILE "ZEMRAA_M.WRB"
#endif
