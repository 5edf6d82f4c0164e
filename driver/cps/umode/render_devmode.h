// The plug-in's answer to the host's DevMode calls on its private part of
// the DEVMODE.
#pragma once

#include "plat/printoem.h"

HRESULT RenderOemDevMode(DWORD mode, POEMDMPARAM param);
