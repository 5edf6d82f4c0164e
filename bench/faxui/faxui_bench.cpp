// The fax job's document start: a one-page fax to five recipients, timed
// from the document start (the fax driver's start-document events: job
// identifier, send-to answer, recipients handed to the rendering core and
// kept in the user's job key) to the job written to the spooler, which the
// rendering core does at the end of the document. The anchor is the same
// page through the engine and the core from the page start on, without the
// document start. Beside them, the send-to dialog opened and cancelled, and
// opened with a hundred recipients typed in; and a cover sheet composed and
// shown in the check window, as the cover-sheet dialog's check button does.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "check_window_exports.h"
#include "dev_settings.h"
#include "document.h"
#include "engine.h"
#include "fax_cover_compose.h"
#include "fax_job.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "plat/exports.h"
#include "plat/gdi.h"
#include "plat/kernel.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "plat/user.h"

namespace {

namespace fs = std::filesystem;
constexpr char16_t kPrinter[] = u"Bench Fax";

struct Fixture {
  fs::path dir;
  bool ok = false;
  Fixture() {
    std::string tmpl = (fs::temp_directory_path() / "zemra-faxuibench-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return;
    dir = tmpl;
    plat::settings::SetStorePath((dir / "store.db").string());
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
    std::string pkg = ZEMRA_PACKAGE_DIR;
    std::u16string path(pkg.begin(), pkg.end());
    di.pDriverPath = path.data();
    if (!AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di))) return;
    PRINTER_INFO_2W pi{};
    std::u16string name = kPrinter, port = u"IP_192.0.2.30";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(gdiengine::kFaxDriverName);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    if (!h) return;
    ClosePrinter(h);
    std::string error;
    if (!gdiengine::InstallFaxDefaults(kPrinter, &error)) return;
    gdiengine::AnswerSendTo(gdiengine::SendToAnswer({u"5550100", u"5550101", u"0612345678", u"0698765432", u"4930123456"}));
    ok = true;
  }
  ~Fixture() {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
};

Fixture& Shared() {
  static Fixture f;
  return f;
}

void DeleteJob(DWORD job) {
  HANDLE h = nullptr;
  std::u16string name = kPrinter;
  if (OpenPrinterW(name.data(), &h, nullptr)) {
    SetJobW(h, job, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(h);
  }
}

// One page: a heading bar and a few ruled boxes.
bool DrawPage(gdiengine::PrinterDc& dc) {
  bool ok = dc.FillRect({100, 100, 1500, 160}, 0x202020);
  for (int i = 0; i < 10; ++i) ok = ok && dc.FillRect({100, 300 + i * 120, 1500, 310 + i * 120}, 0x808080);
  return ok;
}

// The send-to answer: five recipients, with or without a cover sheet (a
// subject, a comment and a sender line, played as the job's first page),
// kept as the user's stored cover sheet; the job's settings turn it on.
bool Answer(bool cover) {
  gdiengine::SendToAnswer answer({u"5550100", u"5550101", u"0612345678", u"0698765432", u"4930123456"});
  if (cover) {
    answer.coverSheet = true;
    std::vector<BYTE> record(3746, 0);
    BYTE* basic = record.data() + 44;
    basic[1] = 1;
    const std::u16string subject = u"Quarterly figures", comment = u"The figures are attached.",
                         from = u"Front desk";
    std::memcpy(basic + 2, subject.c_str(), subject.size() * 2);
    std::memcpy(basic + 182, comment.c_str(), comment.size() * 2);
    BYTE* sender = record.data() + 2232;
    sender[0] = 1;
    std::memcpy(sender + 2, from.c_str(), from.size() * 2);
    record[1508] = 1;
    std::string error;
    if (!gdiengine::StoreCoverSheet(kPrinter, record, &error)) return false;
  }
  gdiengine::AnswerSendTo(answer);
  return true;
}

// The printer's settings with a watermark: "CONFIDENTIAL", 72 points,
// turned 45 degrees in a box, drawn on each page by the fax UI core.
bool WatermarkDevmode(std::vector<BYTE>* dm) {
  std::string error;
  if (!gdiengine::BuildJobDevmode(kPrinter,
                                  {{"bWmk", "1"}, {"WmkInfo.nStyle", "1"}, {"WmkInfo.wSize", "72"},
                                   {"WmkInfo.nAngle", "45"}, {"WmkInfo.wFrame", "3"}, {"WmkInfo.crColor", "8421504"}},
                                  dm, &error))
    return false;
  auto* s = reinterpret_cast<OEMDEV_FAX*>(dm->data() + 224);
  const std::u16string text = u"CONFIDENTIAL", face = u"DejaVu Sans";
  std::memcpy(s->WmkInfo.szWmkStr, text.c_str(), (text.size() + 1) * 2);
  std::memcpy(s->WmkInfo.szFontName, face.c_str(), (face.size() + 1) * 2);
  s->dwChecksum = oemdev::SumWords(s, oemdev::kFrameFax.checksumSpan);
  return true;
}

// from_start: time from the document start; otherwise from the page start.
void Run(benchmark::State& state, bool fromStart, bool cover = false, bool watermark = false) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  if (!Answer(cover)) return state.SkipWithError("the cover sheet cannot be stored");
  std::vector<BYTE> dm;
  if (watermark && !WatermarkDevmode(&dm)) return state.SkipWithError("no watermark settings");
  std::string built;
  if (cover && !gdiengine::BuildJobDevmode(kPrinter, {{"FaxSetting.fgFaxCoverSheet", "1"}}, &dm, &built))
    return state.SkipWithError(built.c_str());
  for (auto _ : state) {
    gdiengine::PrinterDc dc;
    std::string error;
    if (!dc.Open(kPrinter, dm.empty() ? nullptr : reinterpret_cast<const DEVMODEW*>(dm.data()), &error))
      return state.SkipWithError(error.c_str());
    auto t0 = std::chrono::steady_clock::now();
    const DWORD job = dc.StartDoc(u"bench");
    if (!job) return state.SkipWithError("the job did not start");
    if (!fromStart) t0 = std::chrono::steady_clock::now();
    const bool ok = dc.StartPage() && DrawPage(dc) && dc.EndPage() && dc.EndDoc();
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) return state.SkipWithError("the job was not written");
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    DeleteJob(job);
  }
}

void BM_FaxDocumentStartToJobWritten(benchmark::State& state) { Run(state, true); }
void BM_FaxPageStartToJobWritten(benchmark::State& state) { Run(state, false); }
void BM_FaxWithCoverSheetDocumentStartToJobWritten(benchmark::State& state) { Run(state, true, true); }
// The anchor's page with the job's watermark stamped at its end.
void BM_FaxWatermarkedPageStartToJobWritten(benchmark::State& state) { Run(state, false, false, true); }

// The send-to dialog opened as the fax interface library opens it (the fax
// user-interface library's export, its seven blocks) and closed with Cancel;
// and the same with a hundred recipients typed and added, then OK.
void SendTo(benchmark::State& state, int recipients) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  const std::string pkg = std::string(ZEMRA_PACKAGE_DIR) + "/ZEMRAS_U.DLL";
  HMODULE ui = LoadLibraryW(std::u16string(pkg.begin(), pkg.end()).c_str());
  using PopupFn = INT (*)(faxjob::FaxSendToArgs*);
  auto popup = reinterpret_cast<PopupFn>(ui ? GetProcAddress(ui, "Popup_FaxSendToDlg") : nullptr);
  if (!popup) return state.SkipWithError("no send-to dialog");
  std::vector<std::u16string> numbers;
  for (int i = 0; i < recipients; ++i) numbers.push_back(u"555" + std::u16string(1, char16_t(u'0' + i / 10)) +
                                                         char16_t(u'0' + i % 10));
  const gdiengine::SendToAnswer answer(numbers);
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog || !m.hwnd) return;
    if (answer.numbers.empty()) plat::ui::Click(GetDlgItem(m.hwnd, IDCANCEL));
    else gdiengine::AnswerSendToDialog(m, answer);
  });
  std::u16string name = kPrinter;
  HANDLE printer = nullptr;
  OpenPrinterW(name.data(), &printer, nullptr);
  for (auto _ : state) {
    WORD count = 0;
    std::vector<BYTE> list(faxjob::kRecipientArraySize), cover(faxjob::kCoverSheetSize), block(faxjob::kFaxBlockSize),
        settings(sizeof(OEMDEV_FAX));
    DevOptionArea device{};
    faxjob::FaxSendToArgs args{&count, list.data(), cover.data(), block.data(), &printer, settings.data(), &device};
    const auto t0 = std::chrono::steady_clock::now();
    const INT r = popup(&args);
    const auto t1 = std::chrono::steady_clock::now();
    if (r != (recipients ? 1 : 2) || count != recipients) return state.SkipWithError("the dialog did not answer");
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  ClosePrinter(printer);
  plat::ui::OnModal({});
  FreeLibrary(ui);
}
void BM_SendToDialogOpenAndCancel(benchmark::State& state) { SendTo(state, 0); }
void BM_SendToDialogHundredRecipients(benchmark::State& state) { SendTo(state, 100); }

// A cover sheet (subject, comment, three sender lines, a 400 x 300 picture
// pasted at two thirds across and down, one recipient) composed on the
// screen and shown in the check window until its view has drawn the page;
// the user then closes it.
void BM_CoverSheetComposedAndShownInCheckWindow(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.ok) return state.SkipWithError("no fixture");
  const std::string pkg = ZEMRA_PACKAGE_DIR;
  HMODULE library = LoadLibraryW(std::u16string(pkg.begin(), pkg.end()).append(u"/ZEMRAS_Z.DLL").c_str());
  auto show = library ? GET_EXPORT(library, DispCheckFcsWindow) : nullptr;
  if (!show) return state.SkipWithError("no check window");
  if (ModelDataFile* model = OpenModelDataFile(std::u16string(pkg.begin(), pkg.end()).append(u"/ZEMRAS_D.WRB").c_str())) {
    faxcover::LoadCoverSheetTexts(model);
    CloseModelDataFile(model);
  }
  // The picture: a grey 400 x 300 bitmap file.
  const fs::path bmp = f.dir / "logo.bmp";
  {
    const int w = 400, h = 300, row = w * 3;
    std::vector<BYTE> file(54 + size_t(row) * h, 0x80);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfSize = DWORD(file.size());
    fh.bfOffBits = 54;
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof ih;
    ih.biWidth = w;
    ih.biHeight = h;
    ih.biPlanes = 1;
    ih.biBitCount = 24;
    std::memcpy(file.data(), &fh, 14);
    std::memcpy(file.data() + 14, &ih, 40);
    FILE* out = std::fopen(bmp.string().c_str(), "wb");
    if (!out) return state.SkipWithError("no picture");
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
  }
  std::vector<BYTE> record(faxjob::kCoverSheetSize, 0);
  BYTE* basic = record.data() + faxjob::cover::kCoverBasic;
  basic[1] = 1;
  const std::u16string subject = u"Quarterly figures", comment = u"The figures are attached.";
  std::memcpy(basic + 2, subject.c_str(), subject.size() * 2);
  std::memcpy(basic + 182, comment.c_str(), comment.size() * 2);
  BYTE* sender = record.data() + faxjob::cover::kCoverSender;
  sender[0] = 1;
  const std::u16string lines[3] = {u"Front desk", u"Example Ltd", u"+31 20 555 0100"};
  for (size_t i = 0; i < 3; ++i) std::memcpy(sender + 2 + i * 162, lines[i].c_str(), lines[i].size() * 2);
  BYTE* image = record.data() + faxjob::cover::kCoverImage;
  image[0] = 1;
  const std::u16string file = [&] {
    const std::string p = bmp.string();
    return std::u16string(p.begin(), p.end());
  }();
  std::memcpy(image + 2, file.c_str(), file.size() * 2);
  const INT16 x = 66, y = 66;
  std::memcpy(image + 526, &x, 2);
  std::memcpy(image + 528, &y, 2);
  faxjob::FaxRecipient recipient{};
  const std::u16string to = u"Accounts", number = u"5550100";
  std::memcpy(recipient.szName, to.c_str(), to.size() * 2);
  std::memcpy(recipient.szFaxNumber, number.c_str(), number.size() * 2);
  bool drawn = true;
  plat::ui::OnModal([&](plat::ui::Modal& m) {
    if (m.kind != plat::ui::ModalKind::Dialog || !m.hwnd) return;
    HWND view = GetDlgItem(m.hwnd, 0x1002);
    drawn = drawn && view && UpdateWindow(view);
    PostMessageW(m.hwnd, WM_CLOSE, 0, 0);
  });
  HDC screen = GetDC(nullptr);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    SIZE size{};
    HENHMETAFILE sheet = faxcover::ComposeCoverSheet(0, screen, u"18/12/2026", false, u"", reinterpret_cast<const BYTE*>(&recipient), 1, basic,
                                                     sender, image, &size);
    const int shown = show(nullptr, sheet, image[0], x, y);
    const auto t1 = std::chrono::steady_clock::now();
    if (sheet) DeleteEnhMetaFile(sheet);
    if (!sheet || shown != 1 || !drawn) {
      state.SkipWithError("the check window did not show the cover sheet");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  ReleaseDC(nullptr, screen);
  plat::ui::OnModal({});
  FreeLibrary(library);
}

}  // namespace

BENCHMARK(BM_CoverSheetComposedAndShownInCheckWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_SendToDialogOpenAndCancel)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_SendToDialogHundredRecipients)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FaxDocumentStartToJobWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_FaxPageStartToJobWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK(BM_FaxWithCoverSheetDocumentStartToJobWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FaxWatermarkedPageStartToJobWritten)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
