// The data of the device-specific dialogs, built from the model data beside
// the library once per load, when a dialog first needs it, and read-only
// afterwards: the display strings of three model sections, the option lists
// of the colour setting dialogs, the three destination lists, the column
// headings of the tray media list, the library's model table, media lists
// and default document settings. Each table starts with built-in keys and
// values that stay in force where the model data has no section of its own.
#pragma once

#include "model/disp_strings.h"
#include "model/option_lists.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "plat/types.h"

namespace devdlg {

// The page objects of the colour settings, in the order of the lists below.
enum ColourObject { kText, kImage, kGraphics };

struct HeadingRow {
  WCHAR szText[48];
  CHAR szKey[32];
};

// Display strings: the pages' common items, the colour setting dialogs and
// the tray media dialog; each ends with an empty entry.
extern DlgDispString g_Property0Strings[17];
extern DlgDispString g_ColorSettingStrings[34];
extern DlgDispString g_TraySettingStrings[17];

// Option lists of the colour setting dialogs; each ends with an empty key,
// so a list of n slots holds n - 1 entries.
extern FeatureOption g_CommonRgbList[3];
extern FeatureOption g_RgbFullLists[3][17];
extern FeatureOption g_RgbShortLists[3][3];
extern FeatureOption g_ColorMatchLists[3][5];
extern FeatureOption g_GrayLists[3][4];
extern FeatureOption g_HalftoneLists[2][4];  // Text and Image
extern FeatureOption g_GraphHalftoneList[6];
extern FeatureOption g_SimulationList[8];
extern FeatureOption g_DestProfileList[2];
extern FeatureOption g_CmykGrayList[4];
extern FeatureOption g_DestinationLists[3][2];

// The tray media list's column headings in column order, then an empty key.
extern HeadingRow g_MediaTypeListHeadings[8];

// The custom paper defaults of the user's locale (ApplyLocaleDefaults).
struct LocalePaperDefaults {
  INT32 nPaperId;
  INT32 nWidth, nLength;  // tenths of a millimetre
  INT32 Margins[4];
  INT32 nWidthInch, nLengthInch;  // hundredths or thousandths of an inch
  BYTE bInch;                     // the user measures in inches
};
extern LocalePaperDefaults g_LocalePaper;

// Puts every table back to its built-in content.
void ResetDeviceDialogData();
// Builds the dialog data from the model data file in DIR (the library's own
// folder, ending with a separator) now; a build noted before is then done.
void BuildDeviceDialogDataIn(LPCWSTR dir);
// Notes that the dialog data is to be built from DIR when first needed (the
// library's attach); nothing is read yet.
void DeferDeviceDialogData(LPCWSTR dir);
// Builds the noted dialog data unless that was done; nothing when no build
// is noted. Everything the build fills (the tables here, g_pModelTable,
// g_pMediaTypeLists, the default settings and the model's option lists)
// is read only after this: the dialog hook calls it before a dialog of this
// library takes a message. Two threads calling it at once get one build,
// and both return after it.
void EnsureDeviceDialogData();
// Frees what the build made (model table, media lists) and resets the
// tables; a noted build that has not run is dropped.
void FreeDeviceDialogData();

}  // namespace devdlg

// Builds the dialog data from the model data file beside MODULE.
void BuildDeviceDialogData(HMODULE module);
// Replaces a destination list by the model's section (object 1 Text, 2
// Image, 4 Graphics; any other value does nothing).
void ReadDestinationList(ModelDataFile* f, INT32 object);
// The sheet's default settings record, filled from the printer's stored
// defaults or the model's; null when the context has none.
OEMDEV* LoadDialogDefaultSettings(const void* context);
// Sets the custom paper defaults of the user's locale; the paper id.
INT32 ApplyLocaleDefaults(ModelDataFile* f);
// The RGB source list of an object that a sheet offers: the full list on
// the PostScript sheets (and without a context), the short one on the fax
// sheets.
const FeatureOption* GetTextRgbProfileList(const void* context);
const FeatureOption* GetImageRgbProfileList(const void* context);
const FeatureOption* GetGraphicsRgbProfileList(const void* context);
