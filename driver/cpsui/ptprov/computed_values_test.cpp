// The values a ticket carries that no settings field holds: worked out from
// the other settings, the user's lists and the printer's data (watermark
// sharing and transparency, the overlay form files, the colour profile
// files, the half-size output paper), the output paper of an input paper
// too large for the custom size, and the copy-protect stamp kinds. Tickets
// carrying them go back into the settings unchanged and store nothing of
// them; every ticket is judged by xmllint and the structural checker.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "devmode_ticket.h"
#include "oemdev.h"
#include "plat/settings.h"
#include "printer_fixture.h"
#include "ptprov_test_util.h"
#include "testsupport.h"

namespace zemra::ptprov {
namespace {

using namespace fixture;

// The option a ticket chooses for a private feature ("-": none), with its
// device print-ticket name when it has one ("option|device").
std::string ChoiceOf(const std::string& xml, const std::string& feature) {
  const std::string head = "name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:";
  const size_t at = xml.find(head);
  if (at == std::string::npos) return "-";
  const size_t from = at + head.size();
  std::string choice = xml.substr(from, xml.find('"', from) - from);
  const size_t end = xml.find("</psf:Option>", from);
  // A QName, or a string where the name is none.
  const std::string device = "QZDevicePrintTicketName\"><psf:Value xsi:type=\"";
  const size_t d = xml.find(device, from);
  if (d != std::string::npos && d < end) {
    const size_t v = xml.find('>', d + device.size()) + 1;
    choice += "|" + xml.substr(v, xml.find('<', v) - v);
  }
  return choice;
}

// The value text of a parameter's ParameterInit ("-": none).
std::string ParameterOf(const std::string& xml, const std::string& name) {
  const std::string head = "name=\"ns0000:" + name + "Ref\"><psf:Value xsi:type=\"";
  const size_t at = xml.find(head);
  if (at == std::string::npos) return "-";
  const size_t from = xml.find('>', at + head.size()) + 1;
  return xml.substr(from, xml.find('<', from) - from);
}

// The integer a ScoredProperty of the ticket holds, or -1.
int ScoredValue(const std::string& xml, const std::string& scored) {
  const std::string head = "name=\"ns0000:" + scored + "\"><psf:Value xsi:type=\"xsd:integer\">";
  const size_t at = xml.find(head);
  return at == std::string::npos ? -1 : std::atoi(xml.c_str() + at + head.size());
}

// A record the ticket reader takes back: the ranged parameters at their
// least value.
OEMDEV SoundRecord(const TicketVocabulary& vocabulary) {
  OEMDEV record{};
  for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
    if (e.kind >= 0 || !e.ranged || e.computed) continue;
    const uint32_t raw = uint32_t(e.minimum);
    std::memcpy(reinterpret_cast<BYTE*>(&record) + e.offset, &raw, e.size);
  }
  return record;
}

std::string SampleModelText() {
  std::ifstream in(ZEMRA_SAMPLE_MODEL, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sample model with other feature settings ("KEY VALUE" pairs, each
// replacing the sample's own) and `edit` applied to its text.
std::u16string SampleVariant(const modeltest::TempDir& dir, const std::vector<std::string>& pairs,
                             const std::function<void(std::string*)>& edit = nullptr) {
  std::string text = SampleModelText();
  const std::string table = "table FeatureSetting pairs\n";
  for (const std::string& pair : pairs) {
    const std::string key = "  pair " + pair.substr(0, pair.find(' ') + 1);
    if (const size_t at = text.find(key); at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    text.insert(text.find(table) + table.size(), "  pair " + pair + "\n");
  }
  if (edit) edit(&text);
  return modeltest::Wide(modeltest::Compile(dir, text, "ZEMRAW_D.WRB"));
}

class ComputedValues : public PrinterWithLists {
 protected:
  void SetUp() override {
    PrinterWithLists::SetUp();
    LoadModel(W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_D.WRB");
    printer_path_ = PrinterKeyPath(printer_);
  }
  void TearDown() override {
    plat::settings::SetLocale(1033, 1, 1);
    PrinterWithLists::TearDown();
  }
  void LoadModel(const std::u16string& path) {
    model_ = std::make_unique<DeviceModel>(path.c_str());
    vocabulary_ = std::make_unique<TicketVocabulary>();
    ASSERT_EQ(vocabulary_->Load(model_.get()), S_OK);
  }
  // A custom paper of the printer (the sample model keeps its user papers
  // in the printer data), in thousandths of a millimetre.
  void SetCustomPaper(int number, int32_t width, int32_t length) {
    CustomPaperBlock block{};
    block.nCount = 1;
    block.Entries[0].nPaper = int16_t(kUserPaperIdBit | number);
    block.Entries[0].nWidth = width;
    block.Entries[0].nLength = length;
    ASSERT_EQ(SetPrinterDataW(printer_, u"CustomPaperData", REG_BINARY, reinterpret_cast<BYTE*>(&block), sizeof block),
              ERROR_SUCCESS);
  }
  // The order record of a watermark position: shared or the user's own.
  void SetOrder(int position, bool shared) {
    BYTE record[kWatermarkOrderSize] = {};
    const DWORD flag = shared ? 1 : 0;
    std::memcpy(record + 32, &flag, 4);
    char name[16];
    std::snprintf(name, sizeof name, "WMOrder%02d", position);
    SetUser(u"WMOrder", W(name), REG_BINARY, record, sizeof record);
  }
  std::string Build(const OEMDEV& record, bool withPrinter = true) {
    const TicketPrinter printer{printer_, printer_path_};
    std::string xml;
    EXPECT_EQ(BuildTicketFromSettings(*vocabulary_, record, &xml, withPrinter ? &printer : nullptr), S_OK);
    testing::ExpectJudgedSound(testing::LoadDoc(W(xml)).Get());
    return xml;
  }
  // The ticket goes back into a record that started as `record`: accepted,
  // and not a byte of it changes.
  void ExpectSameBack(const std::string& xml, const OEMDEV& record) {
    OEMDEV back = record;
    TicketMergeResult result;
    ASSERT_EQ(MergeTicketIntoSettings(*vocabulary_, xml, &back, &result), S_OK) << result.error;
    EXPECT_EQ(std::memcmp(&back, &record, sizeof record), 0);
    EXPECT_TRUE(result.ignored.empty()) << result.ignored.front();
  }

  std::unique_ptr<DeviceModel> model_;
  std::unique_ptr<TicketVocabulary> vocabulary_;
  std::u16string printer_path_;
};

// Each computed value in a ticket of the sample printer, and the record
// that made it back unchanged from it.
TEST_F(ComputedValues, TicketsCarryTheComputedValues) {
  SetWatermark(true, 1);
  SetWatermark(false, 1);
  SetCount(u"WMInfoCnt", 1, true);
  SetCount(u"WMInfoCnt", 1, false);
  SetOrder(0, false);
  SetOrder(1, true);
  const std::u16string form = u"C:\\Forms\\letterhead.frm", created = u"C:\\Forms\\new.frm", named = u"New form";
  SetUser(u"", u"Form2", REG_SZ, form.c_str(), DWORD((form.size() + 1) * 2));
  SetUser(u"", u"CreateFormPath_XPS", REG_SZ, created.c_str(), DWORD((created.size() + 1) * 2));
  SetUser(u"", u"CreateFormName_XPS", REG_SZ, named.c_str(), DWORD((named.size() + 1) * 2));
  const std::u16string profile = u"sample.icc";
  std::u16string files = profile + u'\0';
  ASSERT_EQ(SetPrinterDataExW(printer_, u"CopyFiles\\ICM", u"Files", REG_MULTI_SZ,
                              reinterpret_cast<const BYTE*>(files.c_str()), DWORD((files.size() + 1) * 2)),
            ERROR_SUCCESS);
  SetCustomPaper(3, 100000, 148000);
  const int16_t card = int16_t(kUserPaperIdBit | 3);
  for (const char* name : {"PageQZdmWatermarkSharing", "PageQZdmWatermarkTransparentPercent",
                           "JobQZdmPrintQualityICMProfileName", "PageQZdmOutputHalfPaperSize"}) {
    const TicketVocabulary::Entry* e = vocabulary_->Find(W(name));
    ASSERT_NE(e, nullptr) << name << ": the sample model offers it";
    EXPECT_TRUE(e->computed) << name;
  }

  struct Case {
    std::string what;
    std::function<void(OEMDEV*)> set;
    std::string name;      // a feature (its option) or a parameter (its value)
    std::string expected;  // "-": not written
  } cases[] = {
      // The watermark at position 1 is the printer's shared one, at 0 the user's.
      {"shared watermark", [](OEMDEV* r) { r->bWmk = 1, r->wWmkListPos = 1; }, "PageQZdmWatermarkSharing", "ON"},
      {"own watermark", [](OEMDEV* r) { r->bWmk = 1, r->wWmkListPos = 0; }, "PageQZdmWatermarkSharing", "OFF"},
      {"transparency", [](OEMDEV* r) { r->bWmk = 1, r->WmkInfo.bBkGrnd = 1; }, "PageQZdmWatermarkTransparentPercent",
       "50"},
      {"colour profile files", [](OEMDEV*) {}, "JobQZdmPrintQualityICMProfileName", testing::Utf8(profile)},
      // A3 is printed on two A4 halves; a paper without a partner has none.
      {"half of the output paper", [](OEMDEV* r) { r->nPaperSize = 9, r->nOutPaperSize = 8; },
       "PageQZdmOutputHalfPaperSize", "A4|ISOA4Twice"},
      {"half of the input paper", [](OEMDEV* r) { r->nPaperSize = 8, r->nOutPaperSize = 357; },
       "PageQZdmOutputHalfPaperSize", "A4|ISOA4Twice"},
      {"no half-size partner", [](OEMDEV* r) { r->nPaperSize = 5, r->nOutPaperSize = 357; },
       "PageQZdmOutputHalfPaperSize", "-"},
      {"half of a user paper", [&](OEMDEV* r) { r->nPaperSize = card, r->nOutPaperSize = 357; },
       "PageQZdmOutputHalfPaperSize", "UserPaper" + std::to_string(card) + "|psk:CustomMediaSize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OEMDEV record = SoundRecord(*vocabulary_);
    c.set(&record);
    const std::string xml = Build(record);
    const bool feature = vocabulary_->Find(W(c.name))->kind >= 0;
    EXPECT_EQ(feature ? ChoiceOf(xml, c.name) : ParameterOf(xml, c.name), c.expected);
    ExpectSameBack(xml, record);
    if (c.what == "half of a user paper") {
      // Half the form's length across, its width down.
      EXPECT_EQ(ScoredValue(xml, "PageQZdmOutputHalfPaperSizeWidth"), 7400);
      EXPECT_EQ(ScoredValue(xml, "PageQZdmOutputHalfPaperSizeHeight"), 10000);
    }
  }
  // Without a printer only what needs none is written.
  OEMDEV record = SoundRecord(*vocabulary_);
  record.bWmk = 1, record.WmkInfo.bBkGrnd = 1, record.nOutPaperSize = 8;
  const std::string xml = Build(record, false);
  EXPECT_EQ(ParameterOf(xml, "PageQZdmWatermarkTransparentPercent"), "50");
  EXPECT_EQ(ChoiceOf(xml, "PageQZdmOutputHalfPaperSize"), "A4|ISOA4Twice");
  EXPECT_EQ(ChoiceOf(xml, "PageQZdmWatermarkSharing"), "-");
  EXPECT_EQ(ParameterOf(xml, "JobQZdmPrintQualityICMProfileName"), "-");
}

// The overlay form files: the form printed or being created, its name, and
// the form of the other pages, on the models whose dialogs offer them.
TEST_F(ComputedValues, OverlayFormFiles) {
  const std::u16string form = u"C:\\Forms\\letterhead.frm", other = u"C:\\Forms\\plain.frm",
                       created = u"C:\\Forms\\new.frm", named = u"New form";
  SetUser(u"", u"Form2", REG_SZ, form.c_str(), DWORD((form.size() + 1) * 2));
  SetUser(u"", u"Form3", REG_SZ, other.c_str(), DWORD((other.size() + 1) * 2));
  SetUser(u"", u"CreateFormPath_XPS", REG_SZ, created.c_str(), DWORD((created.size() + 1) * 2));
  SetUser(u"", u"CreateFormName_XPS", REG_SZ, named.c_str(), DWORD((named.size() + 1) * 2));
  const std::string f = testing::Utf8(form), o = testing::Utf8(other), c = testing::Utf8(created),
                    n = testing::Utf8(named);
  struct Case {
    std::string what;
    std::vector<std::string> settings;
    std::function<void(OEMDEV*)> set;
    std::string name;
    std::string expected;
  } cases[] = {
      // A model whose overlay dialog is the driver's: the creation switch
      // says whether a form is created.
      {"form printed", {"Overlay_DlgType Driver"}, [](OEMDEV* r) { r->bOverlay = 1, r->nFormListPos = 1; },
       "JobQZdmOverlayFileName", f},
      {"no such form", {"Overlay_DlgType Driver"}, [](OEMDEV* r) { r->bOverlay = 1, r->nFormListPos = 0; },
       "JobQZdmOverlayFileName", "-"},
      {"form created", {"Overlay_DlgType Driver"},
       [](OEMDEV* r) { r->bOverlay = 1, r->bCreateForm = 1, r->nFormListPos = 1; }, "JobQZdmOverlayFileName", c},
      {"created form's name", {"Overlay_DlgType Driver"}, [](OEMDEV* r) { r->bOverlay = 1, r->bCreateForm = 1; },
       "JobQZdmOverlayOverlayName", n},
      {"printed form has no name", {"Overlay_DlgType Driver"}, [](OEMDEV* r) { r->bOverlay = 1, r->nFormListPos = 1; },
       "JobQZdmOverlayOverlayName", "-"},
      // Host and printer overlays: the overlay mode says it all.
      {"mode: create", {"Overlay_DlgType SoftAndPrinter2Overlay"},
       [](OEMDEV* r) { r->nOverlay_Switch_op = 1, r->nFormListPos = 1; }, "JobQZdmOverlayFileName", c},
      {"mode: print", {"Overlay_DlgType SoftAndPrinter2Overlay"},
       [](OEMDEV* r) { r->nOverlay_Switch_op = 2, r->nFormListPos = 1, r->bCreateForm = 1; }, "JobQZdmOverlayFileName",
       f},
      {"mode: print, overlay on", {"Overlay_DlgType SoftAndPrinter2Overlay"},
       [](OEMDEV* r) { r->nOverlay_Switch_op = 2, r->bOverlay = 0; }, "JobQZdmOverlayPrint", "ON"},
      {"mode: none, the switch as stored", {"Overlay_DlgType SoftAndPrinter2Overlay"},
       [](OEMDEV* r) { r->nOverlay_Switch_op = 0, r->bOverlay = 1; }, "JobQZdmOverlayPrint", "ON"},
      // The other pages' form: only while it is switched on for all pages.
      {"other pages' form", {"SoftOverlay_DlgType TYPE2"},
       [](OEMDEV* r) { r->bOverlay = 1, r->bEnable2p = 1, r->nOverlay = 2, r->nFormListPos2p = 2; },
       "JobQZdmOtherOverlayFileName", o},
      {"other pages' form off", {"SoftOverlay_DlgType TYPE2"},
       [](OEMDEV* r) { r->bOverlay = 1, r->bEnable2p = 0, r->nOverlay = 2, r->nFormListPos2p = 2; },
       "JobQZdmOtherOverlayFileName", "-"},
      {"other pages' form, first page only", {"SoftOverlay_DlgType TYPE2"},
       [](OEMDEV* r) { r->bOverlay = 1, r->bEnable2p = 1, r->nOverlay = 3, r->nFormListPos2p = 2; },
       "JobQZdmOtherOverlayFileName", "-"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    modeltest::TempDir dir;
    LoadModel(SampleVariant(dir, k.settings));
    const TicketVocabulary::Entry* e = vocabulary_->Find(W(k.name));
    ASSERT_NE(e, nullptr) << k.name << " is offered";
    OEMDEV record = SoundRecord(*vocabulary_);
    k.set(&record);
    const std::string xml = Build(record);
    EXPECT_EQ(e->kind >= 0 ? ChoiceOf(xml, k.name) : ParameterOf(xml, k.name), k.expected);
    // Computed, or (the overlay switch of host and printer overlays)
    // following from the mode: nothing of them is stored.
    ExpectSameBack(xml, record);
  }
}

// An input paper too large for the custom size is not printed on itself:
// an output that follows the input takes the paper of the user's locale
// (the model's first paper when the locale has none), and the half-size
// output paper follows that paper. A long-length paper is never too large;
// a large custom paper always is.
TEST_F(ComputedValues, OversizeInputPaperGivesTheLocalesPaper) {
  // Japan prefers A3 (whose halves are A4); the sample's Letter is the
  // United States' and Canada's. The custom size runs from 100 x 148 to
  // 320 x 457 mm.
  auto model = [](const std::string& tables) {
    return [tables](std::string* text) {
      const size_t a3 = text->find("  entry A3 wide");
      text->insert(text->find('\n', a3), " @696 i32 81");
      *text += tables;
    };
  };
  // The long-length and large custom paper limits: the table's first two
  // words.
  auto range = [](const char* table, int lo, int hi) {
    return "table " + std::string(table) + "\n  extra @0 i32 " + std::to_string(lo) + " @4 i32 " + std::to_string(hi) +
           "\nend\n";
  };
  const std::string longPaper =
      range("UserLongLengthPaper_Width", 500, 3200) + range("UserLongLengthPaper_Length", 1000, 12000);
  const std::string largePaper = range("UserLargePaper_Width", 500, 4000) + range("UserLargePaper_Length", 1000, 6000);
  struct Case {
    std::string what;
    std::vector<std::string> settings;
    std::string tables;
    int32_t width, length;  // the form, thousandths of a millimetre
    DWORD country;
    std::string output, half;
  } cases[] = {
      {"too large, Japan", {}, "", 400000, 600000, 81, "A3", "A4|ISOA4Twice"},
      {"too large, United States", {}, "", 400000, 600000, 1, "Letter", "-"},  // Letter has no half
      {"too large, no paper of the locale's", {}, "", 400000, 600000, 44, "A4", "-"},  // the model's first
      {"fits", {}, "", 100000, 148000, 81, "UsePaperSize", "UserPaper4101|psk:CustomMediaSize"},
      {"long-length paper", {"UseLongLengthPaper Enable"}, longPaper, 300000, 1000000, 81, "UsePaperSize",
       "UserPaper4101|psk:CustomMediaSize"},
      {"long-length and large custom paper", {"UseLongLengthPaper Enable", "UseLargeCustomPaper Enable"},
       longPaper + largePaper, 300000, 600000, 81, "UsePaperSize", "UserPaper4101|psk:CustomMediaSize"},
      {"large custom paper", {"UseLargeCustomPaper Enable"}, largePaper, 400000, 600000, 81, "A3", "A4|ISOA4Twice"},
      // Narrower than the custom size allows, within the large custom range.
      {"small large custom paper", {"UseLargeCustomPaper Enable"}, largePaper, 80000, 148000, 81, "A3",
       "A4|ISOA4Twice"},
      {"small paper", {}, "", 80000, 148000, 81, "UsePaperSize", "UserPaper4101|psk:CustomMediaSize"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plat::settings::SetLocale(1033, c.country, 0);
    modeltest::TempDir dir;
    LoadModel(SampleVariant(dir, c.settings, model(c.tables)));  // the locale's paper is read with the model
    SetCustomPaper(5, c.width, c.length);
    OEMDEV record = SoundRecord(*vocabulary_);
    record.nPaperSize = int16_t(kUserPaperIdBit | 5);
    record.nOutPaperSize = 357;
    const std::string xml = Build(record);
    EXPECT_EQ(ChoiceOf(xml, "PageQZdmOutputPaperSize").substr(0, c.output.size()), c.output);
    EXPECT_EQ(ChoiceOf(xml, "PageQZdmOutputHalfPaperSize"), c.half);
  }
}

// The copy-protect string is a fixed stamp or one the machine holds; the
// stamp kind says which field holds it. A model of the second copy-protect
// type keeps both in the fixed stamp's field.
TEST_F(ComputedValues, CopyProtectStringKinds) {
  auto record = [&](int kind, int fixed, int machine) {
    OEMDEV r = SoundRecord(*vocabulary_);
    r.bCopyProtect = 1, r.bStamp = 1, r.nStampType = BYTE(kind), r.nFixedStamp = BYTE(fixed),
    r.nRecordStamp = BYTE(machine);
    return r;
  };
  ASSERT_NE(vocabulary_->Find(u"JobQZdmCopyProtectStringType"), nullptr);
  // Settings to a ticket and back.
  struct Written {
    int kind, fixed, machine;
    std::string expected;
  } written[] = {{0, 2, 3, "COPY"}, {1, 2, 3, "MachineSetting3"}, {1, 7, 8, "MachineSetting8"}};
  for (const Written& w : written) {
    SCOPED_TRACE(w.expected);
    const OEMDEV r = record(w.kind, w.fixed, w.machine);
    const std::string xml = Build(r);
    EXPECT_EQ(ChoiceOf(xml, "JobQZdmCopyProtectStringType"), w.expected);
    ExpectSameBack(xml, r);
  }
  // A ticket's choice into settings that held the other kind.
  struct Read {
    std::vector<std::string> settings;
    std::string option;
    int kind, fixed, machine;  // after
  } read[] = {
      {{}, "MachineSetting5", 1, 2, 5},
      {{}, "Confidential", 0, 5, 3},
      // A copy-security model keeps a registered stamp as a string of its
      // own (101 to 108).
      {{"CopyProtect TYPE2"}, "MachineSetting5", 0, 105, 3},
      {{"CopyProtect TYPE2"}, "COPY", 0, 2, 3},
  };
  for (const Read& c : read) {
    SCOPED_TRACE(c.option + (c.settings.empty() ? "" : " " + c.settings[0]));
    modeltest::TempDir dir;
    LoadModel(c.settings.empty() ? W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_D.WRB" : SampleVariant(dir, c.settings));
    OEMDEV r = record(c.option == "Confidential" ? 1 : 0, 2, 3);
    const std::string xml = testing::Utf8(testing::Ticket(u"<psf:Feature name='ns0000:JobQZdmCopyProtectStringType'>"
                                                          u"<psf:Option name='ns0000:" +
                                                          W(c.option) + u"'/></psf:Feature>"));
    TicketMergeResult result;
    ASSERT_EQ(MergeTicketIntoSettings(*vocabulary_, xml, &r, &result), S_OK) << result.error;
    EXPECT_EQ(r.nStampType, c.kind);
    EXPECT_EQ(r.nFixedStamp, c.fixed);
    EXPECT_EQ(r.nRecordStamp, c.machine);
  }
  // The capabilities offer the machine's stamps as strings too.
  LoadModel(W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_D.WRB");
  ComRef<IXMLDOMDocument2> doc;
  ASSERT_EQ(CreateEmptyCapabilities(doc.Out()), S_OK);
  ASSERT_EQ(AddTicketCapabilities(*vocabulary_, doc.Get(), nullptr), S_OK);
  EXPECT_EQ(testing::Count(doc.Get(), u"//psf:Feature[@name='ns0000:JobQZdmCopyProtectStringType']/"
                                      u"psf:Option[@name='ns0000:MachineSetting3']"),
            1);
  testing::ExpectJudgedSound(doc.Get());
}

// Tickets naming computed values: a value the model offers is taken and
// stores nothing (it is worked out again for the next ticket); an option
// the model does not offer refuses the ticket, the settings kept.
TEST_F(ComputedValues, TicketsNamingComputedValues) {
  struct Case {
    std::u16string body;
    const char* resolved;  // the name not taken, or null
  } cases[] = {
      {u"<psf:Feature name='ns0000:PageQZdmOutputHalfPaperSize'><psf:Option name='ns0000:A4'/></psf:Feature>",
       nullptr},
      {u"<psf:Feature name='ns0000:PageQZdmOutputHalfPaperSize'><psf:Option name='ns0000:UserPaper4099'/></psf:Feature>",
       nullptr},
      {u"<psf:Feature name='ns0000:PageQZdmWatermarkSharing'><psf:Option name='ns0000:ON'/></psf:Feature>", nullptr},
      {u"<psf:ParameterInit name='ns0000:PageQZdmWatermarkTransparentPercentRef'>"
       u"<psf:Value xsi:type='xsd:integer'>70</psf:Value></psf:ParameterInit>"
       u"<psf:ParameterInit name='ns0000:JobQZdmPrintQualityICMProfileNameRef'>"
       u"<psf:Value xsi:type='xsd:string'>other.icc</psf:Value></psf:ParameterInit>",
       nullptr},
      {u"<psf:Feature name='ns0000:PageQZdmOutputHalfPaperSize'><psf:Option name='ns0000:B9'/></psf:Feature>",
       "PageQZdmOutputHalfPaperSize"},
      {u"<psf:Feature name='ns0000:PageQZdmWatermarkSharing'><psf:Option name='ns0000:MAYBE'/></psf:Feature>",
       "PageQZdmWatermarkSharing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Utf8(c.body));
    OEMDEV record = SoundRecord(*vocabulary_);
    record.bWmk = 1, record.nPaperSize = 8, record.nOutPaperSize = 357;
    const OEMDEV before = record;
    TicketMergeResult result;
    EXPECT_EQ(MergeTicketIntoSettings(*vocabulary_, testing::Utf8(testing::Ticket(c.body)), &record, &result), S_OK)
        << result.error;
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
    EXPECT_TRUE(result.ignored.empty());
    EXPECT_EQ(result.resolved.size(), c.resolved ? 1u : 0u);
    if (c.resolved && !result.resolved.empty()) {
      EXPECT_EQ(result.resolved[0].first, c.resolved);
    }
  }
}

// A public media size an application chose goes into the private paper
// size with the values it carries; when the output follows the input
// paper, the output carries the new paper's values and the half-size
// output paper follows it. A custom media size takes its size from the
// public parameters (micrometres).
TEST_F(ComputedValues, PublicMediaSizeSetsThePaperFeatures) {
  struct Case {
    std::string what;
    std::vector<std::string> settings;
    std::u16string media;                // the public option
    int32_t customWidth, customHeight;  // its parameters, micrometres; 0: none
    int16_t paper;                      // the private paper before
    int16_t userWidth, userLength;      // the settings' custom size, tenths of a millimetre
    std::string paperOption, outputOption, halfOption;
    int paperWidth, paperWidthDot, halfWidth, halfWidthDot;  // -1: not checked
    int16_t paperAfter, outputAfter;
  } cases[] = {
      {"A3 for A4", {}, u"ISOA3", 0, 0, 9, 2100, 2970, "ISOA3", "UsePaperSize", "A4", 29700, -1, 21000, -1, 8, 357},
      // The sample is a multifunction device: its dots are rounded twice.
      {"custom size", {}, u"CustomMediaSize", 210000, 297000, 9, 2100, 2970, "UserPaper", "UsePaperSize", "UserPaper",
       21000, 4960, 14850, 3507, 256, 357},
      {"the paper it had", {}, u"ISOA4", 0, 0, 9, 2100, 2970, "ISOA4", "UsePaperSize", "-", 21000, -1, -1, -1, 9, 357},
  };
  const std::string large = "table UserLargePaper_Width\n  extra @0 i32 500 @4 i32 4000\nend\n"
                            "table UserLargePaper_Length\n  extra @0 i32 1000 @4 i32 6000\nend\n";
  plat::settings::SetLocale(1041, 81, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    modeltest::TempDir dir;
    const std::u16string path = SampleVariant(dir, c.settings, [&](std::string* text) {
      // The custom size answers the public custom media size; Japan
      // prefers A3.
      const size_t user = text->find("  entry UserPaper wide");
      text->insert(text->find('\n', user), " @312 str8[128] \"%s{NS(mspsk)}CustomMediaSize\"");
      const size_t a3 = text->find("  entry A3 wide");
      text->insert(text->find('\n', a3), " @696 i32 81");
      *text += large;
    });
    LoadModel(path);
    PublicFeatureMap map;
    map.Load(W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_M.WRB", model_.get());
    ASSERT_FALSE(map.Empty());
    OEMDEV record = SoundRecord(*vocabulary_);
    record.nPaperSize = c.paper, record.nOutPaperSize = 357;
    record.sizInUserDefPaperMM.cx = c.userWidth, record.sizInUserDefPaperMM.cy = c.userLength;
    // The settings' own ticket, its public media size then changed.
    std::string xml;
    ASSERT_EQ(BuildTicketFromSettings(*vocabulary_, record, &xml), S_OK);
    std::u16string media = u"<psf:Feature name='psk:PageMediaSize'><psf:Option name='psk:" + c.media + u"'/></psf:Feature>";
    if (c.customWidth) {
      media += u"<psf:ParameterInit name='psk:PageMediaSizeMediaSizeWidth'><psf:Value xsi:type='xsd:integer'>" +
               W(std::to_string(c.customWidth)) + u"</psf:Value></psf:ParameterInit>" +
               u"<psf:ParameterInit name='psk:PageMediaSizeMediaSizeHeight'><psf:Value xsi:type='xsd:integer'>" +
               W(std::to_string(c.customHeight)) + u"</psf:Value></psf:ParameterInit>";
    }
    xml.insert(xml.rfind("</psf:PrintTicket>"), testing::Utf8(media));
    ComRef<IXMLDOMDocument2> doc = testing::LoadDoc(W(xml));
    TicketMergeResult result;
    ASSERT_EQ(AlignTicketWithPublicFeatures(*vocabulary_, map, doc.Get(), &result, &record), S_OK) << result.error;
    const std::string aligned = testing::XmlOf(doc.Get());
    testing::ExpectJudgedSound(doc.Get());
    EXPECT_EQ(ChoiceOf(aligned, "PageQZdmPaperSize").substr(0, c.paperOption.size()), c.paperOption);
    EXPECT_EQ(ChoiceOf(aligned, "PageQZdmOutputPaperSize").substr(0, c.outputOption.size()), c.outputOption);
    const std::string half = ChoiceOf(aligned, "PageQZdmOutputHalfPaperSize");
    EXPECT_EQ(half.substr(0, c.halfOption == "-" ? half.size() : c.halfOption.size()),
              c.halfOption == "-" ? ChoiceOf(xml, "PageQZdmOutputHalfPaperSize") : c.halfOption);
    EXPECT_EQ(ScoredValue(aligned, "PageQZdmPaperSizeWidth"), c.paperWidth);
    if (c.paperWidthDot >= 0) {
      EXPECT_EQ(ScoredValue(aligned, "PageQZdmPaperSizeWidthDot"), c.paperWidthDot);
    }
    if (c.halfWidth >= 0) {
      EXPECT_EQ(ScoredValue(aligned, "PageQZdmOutputHalfPaperSizeWidth"), c.halfWidth);
    }
    if (c.halfWidthDot >= 0) {
      EXPECT_EQ(ScoredValue(aligned, "PageQZdmOutputHalfPaperSizeWidthDot"), c.halfWidthDot);
    }
    // Only the paper itself was the application's choice.
    for (const std::string& conflict : result.conflicts) EXPECT_EQ(conflict, "PageQZdmPaperSize");
    // The aligned ticket into the settings.
    OEMDEV back = record;
    TicketMergeResult merged;
    ASSERT_EQ(MergeTicketDocument(*vocabulary_, doc.Get(), &back, &merged), S_OK) << merged.error;
    EXPECT_EQ(back.nPaperSize, c.paperAfter);
    EXPECT_EQ(back.nOutPaperSize, c.outputAfter);
  }
}

// A public choice that replaces a private option gives the new option the
// device print-ticket name the mapping names: the public option for the
// paper size and the input tray; an output paper that follows the paper
// carries none. A choice the ticket had already keeps its own. The aligned
// ticket goes back into the settings with the public choices.
TEST_F(ComputedValues, MappedChoicesCarryTheirDeviceNames) {
  PublicFeatureMap map;
  map.Load(W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_M.WRB", model_.get());
  ASSERT_FALSE(map.Empty());
  const std::u16string a3 = u"<psf:Feature name='psk:PageMediaSize'><psf:Option name='psk:ISOA3'/></psf:Feature>";
  const std::u16string tray2 = u"<psf:Feature name='psk:PageInputBin'><psf:Option name='TRAY2'/></psf:Feature>";
  struct Case {
    std::string what;
    std::u16string publicFeatures;
    std::string paper, tray, output;  // the aligned options, "option|device"
    int16_t paperAfter, trayAfter;
  } cases[] = {
      {"the tray", tray2, "ISOA4|psk:ISOA4", "TRAY2|TRAY2", "UsePaperSize|qz:UsePaperSize", 9, 258},
      {"the paper", a3, "ISOA3|psk:ISOA3", "TRAY1|TRAY1", "UsePaperSize", 8, 257},
      {"both", a3 + tray2, "ISOA3|psk:ISOA3", "TRAY2|TRAY2", "UsePaperSize", 8, 258},
      {"the choices it had", u"<psf:Feature name='psk:PageInputBin'><psf:Option name='TRAY1'/></psf:Feature>",
       "ISOA4|psk:ISOA4", "TRAY1|TRAY1", "UsePaperSize|qz:UsePaperSize", 9, 257},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OEMDEV record = SoundRecord(*vocabulary_);
    record.nPaperSize = 9, record.nOutPaperSize = 357, record.nDefaultSource = 257;
    std::string xml;
    ASSERT_EQ(BuildTicketFromSettings(*vocabulary_, record, &xml), S_OK);
    xml.insert(xml.rfind("</psf:PrintTicket>"), testing::Utf8(c.publicFeatures));
    ComRef<IXMLDOMDocument2> doc = testing::LoadDoc(W(xml));
    TicketMergeResult result;
    ASSERT_EQ(AlignTicketWithPublicFeatures(*vocabulary_, map, doc.Get(), &result, &record), S_OK) << result.error;
    const std::string aligned = testing::XmlOf(doc.Get());
    testing::ExpectJudgedSound(doc.Get());
    EXPECT_EQ(ChoiceOf(aligned, "PageQZdmPaperSize"), c.paper);
    EXPECT_EQ(ChoiceOf(aligned, "PageQZdmInputTray"), c.tray);
    EXPECT_EQ(ChoiceOf(aligned, "PageQZdmOutputPaperSize"), c.output);
    OEMDEV back = record;
    TicketMergeResult merged;
    ASSERT_EQ(MergeTicketDocument(*vocabulary_, doc.Get(), &back, &merged), S_OK) << merged.error;
    EXPECT_EQ(back.nPaperSize, c.paperAfter);
    EXPECT_EQ(back.nDefaultSource, c.trayAfter);
  }
}

// The colour profiles of the printer's lists as options of the profile
// features: simulation and destination profiles as List%04d of their place
// (values 128 and up), RGB source profiles likewise (values 256 and up),
// beside the model's own options; both ways, and in the capabilities.
// The sample's page description language hides the profile features; a
// PostScript variant of it offers them. The simulation profile has no
// feature of a ticket's own (no handler writes it).
TEST_F(ComputedValues, ColourProfileOptions) {
  modeltest::TempDir dir;
  LoadModel(SampleVariant(dir, {}, [](std::string* text) {
    const std::string pdl = "  pair PDLType PS3\n";
    text->replace(text->find(pdl), pdl.size(), "  pair PDLType PS\n");
  }));
  DWORD two = 2, three = 3;
  SetUser(u"Printer Resident\\Simulation Profiles", u"ICCSmNum", REG_DWORD, &two, 4);
  SetUser(u"Printer Resident\\RGB Source Profiles", u"RGBScNum", REG_DWORD, &three, 4);
  SetUser(u"Printer Resident\\Destination Profiles", u"DESTiNum", REG_DWORD, &two, 4);
  struct Case {
    const char* feature;
    std::function<void(OEMDEV*)> set;
    std::string expected;
  } cases[] = {
      {"JobQZdmPrintQualityColoradjustRGBColorProfileModeForText", [](OEMDEV* r) { r->nCharRGBColor = 258; },
       "List0002"},
      {"JobQZdmPrintQualityColoradjustRGBColorProfileModeForPhoto", [](OEMDEV* r) { r->nImageRGBColor = 256; },
       "List0000"},
      {"JobQZdmPrintQualityColoradjustRGBColorProfileModeForPhoto", [](OEMDEV* r) { r->nImageRGBColor = 128; },
       "AdobeRGB1998"},
      {"JobQZdmPrintQualityColoradjustRGBColorProfileModeForGraph", [](OEMDEV* r) { r->nGraphicsRGBColor = 257; },
       "List0001"},
      {"JobQZdmPrintQualityColoradjustDestinationProfileModeForGraph", [](OEMDEV* r) { r->nGraphDestColor = 129; },
       "List0001"},
      {"JobQZdmPrintQualityColoradjustDestinationProfileModeForPhoto", [](OEMDEV* r) { r->nImageDestColor = 0; },
       "Auto"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + " " + c.expected);
    const TicketVocabulary::Entry* e = vocabulary_->Find(W(c.feature));
    ASSERT_NE(e, nullptr) << "the variant offers it";
    OEMDEV record = SoundRecord(*vocabulary_);
    c.set(&record);
    const std::string xml = Build(record);
    EXPECT_EQ(ChoiceOf(xml, c.feature), c.expected);
    OEMDEV back{};
    TicketMergeResult result;
    ASSERT_EQ(MergeTicketIntoSettings(*vocabulary_, xml, &back, &result), S_OK) << result.error;
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&back) + e->offset, reinterpret_cast<BYTE*>(&record) + e->offset,
                          e->size),
              0);
  }
  ComRef<IXMLDOMDocument2> doc;
  ASSERT_EQ(CreateEmptyCapabilities(doc.Out()), S_OK);
  const TicketPrinter printer{printer_, printer_path_};
  ASSERT_EQ(AddTicketCapabilities(*vocabulary_, doc.Get(), &printer), S_OK);
  testing::ExpectJudgedSound(doc.Get());
  auto lists = [&](const char16_t* feature) {
    return testing::Count(doc.Get(), u"//psf:Feature[@name='ns0000:" + std::u16string(feature) +
                                         u"']/psf:Option[starts-with(@name, 'ns0000:List')]");
  };
  // No ticket carries the simulation profile, so the capabilities do not
  // declare it either.
  EXPECT_EQ(testing::Count(doc.Get(), u"//psf:Feature[@name='ns0000:JobQZdmPrintQualityColoradjustSimulationProfileMode']"),
            0);
  EXPECT_EQ(lists(u"JobQZdmPrintQualityColoradjustRGBColorProfileModeForText"), 3);
  EXPECT_EQ(lists(u"JobQZdmPrintQualityColoradjustDestinationProfileModeForGraph"), 2);
  EXPECT_EQ(testing::Count(doc.Get(), u"//psf:Feature[@name='ns0000:JobQZdmPrintQualityColoradjustRGBColorProfileModeForText']"
                                      u"/psf:Option[@name='ns0000:List0000' or @name='ns0000:List0002']"),
            2);
}

}  // namespace
}  // namespace zemra::ptprov
