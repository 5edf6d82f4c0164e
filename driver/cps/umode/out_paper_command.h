// The per-sheet output-paper command: at page set-up, the "BP_OutPaperSize"
// entry named after the paper of the sheet, or the tab-paper entry when the
// sheet is a tab sheet of the job's per-page list, written only when the
// paper of a new physical sheet differs from the last one written.
#pragma once

#include <string>

#include "command_file.h"
#include "pjl_per_page.h"

// Injection points the command is considered at.
inline constexpr int kOutPaperPointTrailer = 18;
inline constexpr int kOutPaperPointPageSetup = 101;
// The paper ids of the tab papers.
inline constexpr INT16 kA4TabPaperId = 0x1009, kLetterTabPaperId = 0x1001;

struct OutPaperSheet {
  int point = 0;          // the injection point
  int pass = 0;           // 0 the tab pass, any other value the paper pass
  DWORD pageCounter = 0;  // pages started in the job
  DWORD pageNumber = 0;   // the current page number
  int pagesPerSheet = 1;
  std::string paperKey;   // the key of the paper in effect; empty when none
  INT16 paperId = 0;
};

// The entry of the section to write for the sheet, or null. `lastPaper` is
// the id of the paper written last; it takes the new id when an entry is
// chosen. usePerPage: the job uses its per-page list.
const CommandEntry* ChooseOutPaperCommand(const CommandSection* section, bool usePerPage, const PerPageList& list,
                                          const OutPaperSheet& sheet, INT16* lastPaper);
