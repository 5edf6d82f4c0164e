// The feature item table: the library's static list of every setting that a
// constraint rule can name and of the control that shows it, and the
// building of the constraint item table from it, the model's option lists
// and the device option list. Also the item-index registers that other parts
// of the engine read, and the switching of the binding-edge item between its
// three model-dependent keys.
#pragma once

#include "constraints/cst_items.h"
#include "model/device_options.h"
#include "oemdev.h"
#include "plat/types.h"

struct FeatureItem {
  INT32 nTemplateIds[10];  // dialog templates that carry the control, ended by 0
  INT32 nControlId;
  INT32 nKind;             // kItemKind…
  CHAR szFeature[32];      // an empty key ends the table
  CHAR szOption[32];       // radio rows only
  INT32 nStopIconId;       // 0 for none
  INT32 nRelatedIds[10];   // labels, spin buttons and unit texts, ended by 0
  INT32 reserved;
};

// The rows, ended by a row with an empty feature key. Only the binding-edge
// row's key changes at run time.
extern FeatureItem g_FeatureItemTable[];
// Number of rows before the end row.
int CountFeatureItems();

// Item-index registers: the index of the last item built with each of these
// keys, -1 when there is none. Cleared at attach and filled by
// BuildConstraintItemTable.
struct ConstraintItemRegisters {
  INT32 PaperSize;
  INT32 OutPaperSize;
  INT32 Resolution;
  INT32 Staple_op;
  INT32 HolePunch_op;
  INT32 UserPaper_Width;
  INT32 UserPaper_Length;
  INT32 OutUserPaper_Width;
  INT32 OutUserPaper_Length;
  INT32 PerPageListStaple;
  INT32 PerPageListHolePunch;
  INT32 ColAdj_Smoothing;
  INT32 HeaderFooter;
  INT32 bPaperSizeTwice;  // the output paper size list holds "PaperSizeTwice"
};
extern ConstraintItemRegisters g_CstItemIndex;

// Clears the registers and the cached binding-edge item index and gives the
// binding-edge row its built-in key back (attach step before the model load).
void ResetConstraintItemIndices();

// 1 when the row gets no item on this model.
BOOL IsFeatureItemOmitted(const FeatureItem* row);
// The row's stop-icon control, or 0 where the model does not offer the feature.
INT32 GetFeatureItemStopIcon(const FeatureItem* row);

// Builds the constraint item table from the rows and the device option list
// (may be null). Null when the allocation fails. The caller keeps it in
// g_pConstraintItems and frees it with FreeConstraintItemTable.
ConstraintItem* BuildConstraintItemTable(FeatureItem* rows, const DeviceOptionEntry* deviceOptions);
void FreeConstraintItemTable(ConstraintItem* table);

// True when the model binds by sheet orientation (its BindingEdge feature
// setting is "4Bind").
bool ModelBindsByOrientation();
// Index of the binding-edge item (the first item of control 1046) in
// g_pConstraintItems, found once per table; -1 when there is none.
int GetBindingEdgeItemIndex();
// Switches the binding-edge row and item to "BindingEdge_PRN_Portrait",
// "BindingEdge_PRN_Landscape" or "BindingEdge_MFP" (whole key, any case) with
// the option list of that key; 0 and nothing changes for any other key.
BOOL SetBindingEdgeItemKey(LPCSTR key);
// Chooses the binding-edge key for a settings record; 0 for a null record.
BOOL SelectBindingEdgeItem(const OEMDEV* settings);
