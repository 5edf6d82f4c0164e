// The fax driver's question at document start when pages of the job look
// blank.
#pragma once

#include "plat/types.h"

// record: the job's private settings, the caller's context and the blank
// pages' numbers separated by commas (three pointers). 6 (Yes) prints the
// job, 7 (No) refuses it, -1 when the dialog cannot be created.
ZEMRA_EXPORT INT32 Popup_ChkBlankRatioDlg(void* record);
