// The two paper lists every document page of a sheet shows and the
// constraint engine checks: the paper sizes and the output paper sizes, each
// made of the model's papers, the printer's custom papers and the print
// server's forms that may stand as papers of the model. Both are arrays of
// SheetPaperEntry ended by an entry with an empty key, allocated with
// LocalAlloc; the caller frees them.
#pragma once

#include "custom_paper.h"
#include "dev_settings.h"
#include "plat/types.h"
#include "settings/paper_geometry.h"

// How the print server's forms join the paper-size list.
struct ServerFormRules {
  // Every usable form, built-in ones too (the Settings page's switch for
  // the print server's forms); otherwise only forms users added.
  bool allForms = false;
  // The fax kit lists forms only with allForms, as "OutServerPaper", with
  // their sizes rounded up and kept exactly.
  bool fax = false;
};

// The paper-size list of the printer (its forms are read when it opens):
// the model's papers, the custom papers of the block (may be null) and the
// usable forms. The number of entries; 0 and no list when memory runs out.
INT32 BuildPaperSizeList(LPCWSTR printerName, const CustomPaperBlock* custom, ServerFormRules rules,
                         SheetPaperEntry** out, const DevOptionArea* area);
// The output-paper-size list: the model's output papers, the custom papers
// and the forms of the paper-size list that lie in the user paper range or
// the long-length range.
INT32 BuildOutPaperSizeList(const CustomPaperBlock* custom, const SheetPaperEntry* paperList, SheetPaperEntry** out);
