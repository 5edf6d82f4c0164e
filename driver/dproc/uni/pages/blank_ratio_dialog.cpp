// The question the fax driver asks at document start when pages of the job
// look blank.
#include "pages/blank_ratio_dialog.h"

#include "model/library_state.h"
#include "pages/page_frame.h"
#include "plat/user.h"

namespace {

constexpr INT32 kBlankRatioTemplate = 3229;
constexpr int kBlankPageList = 3230;

// What the fax driver hands over: the job's private settings, its own
// context and the blank pages' numbers, separated by commas.
struct BlankRatioRecord {
  void* settings;
  void* context;
  const WCHAR* pages;
};

INT_PTR CALLBACK BlankRatioDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      const auto* record = reinterpret_cast<const BlankRatioRecord*>(lParam);
      if (record && record->pages) SetDlgItemTextW(dialog, kBlankPageList, record->pages);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDYES:
          EndDialog(dialog, IDYES);
          return TRUE;
        case IDNO:
        case IDCANCEL:
          // Closing the question does not send pages the user has not seen.
          EndDialog(dialog, IDNO);
          return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

// 6 to print the job, 7 to refuse it, -1 when the dialog cannot be created.
ZEMRA_EXPORT INT32 Popup_ChkBlankRatioDlg(void* record) {
  return MyDialogBox(g_hDlgResInst, GetActiveWindow(), kBlankRatioTemplate, BlankRatioDlgProc,
                     reinterpret_cast<LPARAM>(record));
}
