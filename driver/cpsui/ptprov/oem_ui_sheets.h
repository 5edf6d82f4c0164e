// The plug-in's part of the host's sheets: its option item on the host's
// common UI with the host items it hides, the document and printer property
// pages of the user-interface procedure library, and the call-backs of its
// option items.
#pragma once

#include "oem_ui_plugin.h"

HRESULT OemCommonUIProp(OemUiPlugin& ui, DWORD mode, POEMCUIPPARAM cuip);
HRESULT OemDocumentPropertySheets(OemUiPlugin& ui, PPROPSHEETUI_INFO info, LPARAM lParam);
HRESULT OemDevicePropertySheets(OemUiPlugin& ui, PPROPSHEETUI_INFO info, LPARAM lParam);
