// The send-to dialog's export. The dialog itself (its template, recipient
// list and phone book) is not built yet; until it is, the fax build asks the
// platform's modal hook with the dialog's argument block, so a host or a test
// can answer as the user would: fill the recipients and end with OK (1). With
// nobody to answer, the dialog counts as closed (2). The PostScript builds
// show nothing and answer 2.
#include "fax_job.h"
#include "plat/types.h"
#include "plat/modal_answer.h"

namespace {
constexpr INT kSendToClosed = 2;
#if defined(KIT_S)
constexpr int kSendToTemplate = 180;
constexpr INT kSendToOk = 1;
#endif
}  // namespace

ZEMRA_EXPORT INT Popup_FaxSendToDlg(faxjob::FaxSendToArgs* args) {
#if defined(KIT_S)
  if (!args || !args->count || !args->recipients || !args->coverSheet || !args->jobBlock || !args->printer ||
      !args->oemdev || !args->devOptions)
    return kSendToClosed;
  plat::ui::Modal m;
  m.kind = plat::ui::ModalKind::Dialog;
  m.templateId = kSendToTemplate;
  m.data = args;
  m.result = kSendToClosed;
  if (!plat::ui::AskModal(m)) return kSendToClosed;
  return m.result == kSendToOk ? kSendToOk : kSendToClosed;
#else
  (void)args;
  return kSendToClosed;
#endif
}
