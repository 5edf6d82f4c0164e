// The numbers of the page number stamp as the printer takes them in the job
// header: the start page and the start number from 1 to 99999, the chapter
// number from 1 to 100. The dialogs never store another value; one outside
// its range (a damaged record) is sent as 1, never cut to the width of its
// command.
#pragma once

#include <string_view>

// True when the keyword is one of the stamp's numbers; *value is then the
// number to send.
inline bool PjlStampNumber(std::string_view keyword, long stored, long* value) {
  long max = 0;
  if (keyword == "DPE_PageNumStartPage" || keyword == "DPE_PageNumStartNum") max = 99999;
  else if (keyword == "DPE_PN_ChapterNum") max = 100;
  else return false;
  *value = stored >= 1 && stored <= max ? stored : 1;
  return true;
}
