// The options that exist for one printer and user only: entries of the
// per-user lists ("List%04d"), user papers ("UserPaper%04d") and screen
// fonts ("Font%04d"), through a ticket and back into the settings, and
// the names a ticket may not use for them.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "devmode_ticket.h"
#include "oemdev.h"
#include "printer_fixture.h"
#include "ptprov_test_util.h"

namespace zemra::ptprov {
namespace {

using namespace fixture;

// The option a ticket chooses for a private feature, with its device
// print-ticket name when it has one ("option|device").
std::string ChoiceOf(const std::string& xml, const std::string& feature) {
  const std::string head = "name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:";
  const size_t at = xml.find(head);
  if (at == std::string::npos) return "-";
  const size_t from = at + head.size();
  std::string choice = xml.substr(from, xml.find('"', from) - from);
  // An empty Option element carries no name of its own.
  const size_t end = xml.compare(xml.find('"', from), 3, "\"/>") == 0 ? from : xml.find("</psf:Option>", from);
  // A QName, or a string where the name is none.
  const std::string device = "QZDevicePrintTicketName\"><psf:Value xsi:type=\"";
  const size_t d = xml.find(device, from);
  if (d != std::string::npos && d < end) {
    const size_t v = xml.find('>', d + device.size()) + 1;
    choice += "|" + xml.substr(v, xml.find('<', v) - v);
  }
  return choice;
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
    if (e.kind >= 0 || !e.ranged) continue;
    const uint32_t raw = uint32_t(e.minimum);
    std::memcpy(reinterpret_cast<BYTE*>(&record) + e.offset, &raw, e.size);
  }
  return record;
}

class DynamicOptions : public PrinterWithLists {
 protected:
  void SetUp() override {
    PrinterWithLists::SetUp();
    const std::u16string path = W(ZEMRA_PACKAGE_DIR) + u"/ZEMRAW_D.WRB";
    model_ = std::make_unique<DeviceModel>(path.c_str());
    ASSERT_EQ(vocabulary_.Load(model_.get()), S_OK);
    printer_path_ = PrinterKeyPath(printer_);
  }
  std::unique_ptr<DeviceModel> model_;
  TicketVocabulary vocabulary_;
  std::u16string printer_path_;
};

TEST_F(DynamicOptions, ListEntriesPapersAndFontsMakeTheTrip) {
  ASSERT_FALSE(vocabulary_.Fonts().empty());
  const DynamicOptionEntry& font = vocabulary_.Fonts().back();
  // A custom paper of the printer (the sample model's page description
  // language keeps its user papers in the printer data).
  CustomPaperBlock block{};
  block.nCount = 1;
  block.Entries[0].nPaper = int16_t(kUserPaperIdBit | 3);
  block.Entries[0].nWidth = 100000;
  block.Entries[0].nLength = 148000;
  ASSERT_EQ(SetPrinterDataW(printer_, u"CustomPaperData", REG_BINARY, reinterpret_cast<BYTE*>(&block), sizeof(block)),
            ERROR_SUCCESS);
  const int16_t cardId = int16_t(kUserPaperIdBit | 3);
  // Three watermarks (two shared, one the user's) and one form: a ticket
  // names only entries the printer's lists hold.
  SetWatermark(true, 1);
  SetWatermark(true, 2);
  SetWatermark(false, 1);
  SetCount(u"WMInfoCnt", 2, true);
  SetCount(u"WMInfoCnt", 1, false);
  DWORD one = 1;
  SetUser(u"", u"FormCount", REG_DWORD, &one, 4);

  struct Case {
    const char* feature;
    std::function<void(OEMDEV*)> set;
    std::string expected;  // "-": no option written
  } cases[] = {
      {"PageQZdmWatermarkList", [](OEMDEV* r) { r->wWmkListPos = 2; }, "List0003"},
      {"JobQZdmOverlayList", [](OEMDEV* r) { r->nFormListPos = 0; }, "List0001"},
      {"JobQZdmOverlayList", [](OEMDEV* r) { r->nFormListPos = -1; }, "-"},
      {"JobQZdmOverlayList", [](OEMDEV* r) { r->nFormListPos = 1; }, "-"},  // past the printer's one form
      {"PageQZdmWatermarkList", [](OEMDEV* r) { r->wWmkListPos = 3; }, "-"},
      {"PageQZdmPaperSize", [&](OEMDEV* r) { r->nPaperSize = cardId; },
       "UserPaper" + std::to_string(cardId) + "|psk:CustomMediaSize"},
      {"PageQZdmWatermarkTextFontName",
       [&](OEMDEV* r) {
         WCHAR face[32] = {};
         MultiByteToWideChar(CP_ACP, 0, font.displayText.c_str(), -1, face, 31);
         std::memcpy(reinterpret_cast<BYTE*>(r) + 2894, face, sizeof face);  // the watermark's face name
       },
       font.optionKey},
  };
  const TicketPrinter printer{printer_, printer_path_};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.feature) + " " + c.expected);
    const TicketVocabulary::Entry* e = vocabulary_.Find(W(c.feature));
    ASSERT_NE(e, nullptr) << "the sample model offers it";
    OEMDEV record = SoundRecord(vocabulary_);
    c.set(&record);
    std::string xml;
    ASSERT_EQ(BuildTicketFromSettings(vocabulary_, record, &xml, &printer), S_OK);
    EXPECT_EQ(ChoiceOf(xml, c.feature), c.expected);
    if (c.expected == "-") continue;
    OEMDEV back{};
    TicketMergeResult result;
    ASSERT_EQ(MergeTicketIntoSettings(vocabulary_, xml, &back, &result), S_OK) << result.error;
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&back) + e->offset, reinterpret_cast<BYTE*>(&record) + e->offset,
                          e->size),
              0);
    if (std::string(c.feature) == "PageQZdmPaperSize") {
      // The user paper's sizes from the spooler's form, in hundredths of a
      // millimetre and in dots at 600 dpi.
      EXPECT_EQ(ScoredValue(xml, "PageQZdmPaperSizeWidth"), 10000);
      EXPECT_EQ(ScoredValue(xml, "PageQZdmPaperSizeHeight"), 14800);
      EXPECT_EQ(ScoredValue(xml, "PageQZdmPaperSizeWidthDot"), 2362);
      EXPECT_EQ(ScoredValue(xml, "PageQZdmPaperSizeHeightDot"), 3496);
    }
    testing::ExpectJudgedSound(testing::LoadDoc(W(xml)).Get());
  }
}

// Names a ticket may not give these features: not taken, the record keeps
// the setting and the feature is named as resolved.
TEST_F(DynamicOptions, OtherNamesAreRefused) {
  struct Case {
    const char* feature;
    const char* option;
  } cases[] = {
      {"PageQZdmWatermarkList", "List"},
      {"PageQZdmWatermarkList", "ListX1"},
      {"PageQZdmWatermarkList", "List99999"},  // past the 16-bit field
      {"JobQZdmOverlayList", "Form0001"},
      {"PageQZdmPaperSize", "UserPaper0007"},  // no user paper's number
      {"PageQZdmWatermarkTextFontName", "Font9999"},
  };
  for (const Case& c : cases) {
    const std::string xml = testing::Utf8(testing::Ticket(
        u"<psf:Feature name='ns0000:" + W(c.feature) + u"'><psf:Option name='ns0000:" + W(c.option) + u"'/></psf:Feature>"));
    OEMDEV record{};
    record.wWmkListPos = 4;
    const OEMDEV before = record;
    TicketMergeResult result;
    EXPECT_EQ(MergeTicketIntoSettings(vocabulary_, xml, &record, &result), S_OK) << c.feature << " " << c.option;
    EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0) << c.option;
    ASSERT_EQ(result.resolved.size(), 1u) << c.option;
    EXPECT_EQ(result.resolved[0].first, c.feature);
  }
  // "List0000" is the first entry, as "List0001" is.
  const std::string first = testing::Utf8(testing::Ticket(
      u"<psf:Feature name='ns0000:PageQZdmWatermarkList'><psf:Option name='ns0000:List0000'/></psf:Feature>"));
  OEMDEV record{};
  record.wWmkListPos = 4;
  TicketMergeResult result;
  ASSERT_EQ(MergeTicketIntoSettings(vocabulary_, first, &record, &result), S_OK) << result.error;
  EXPECT_EQ(record.wWmkListPos, 0);
}

// The capabilities of a printer offer the entries of its lists after the
// model's own options.
TEST_F(DynamicOptions, CapabilitiesOfferThePrintersLists) {
  SetWatermark(true, 1);
  SetWatermark(true, 2);
  SetWatermark(false, 1);
  SetCount(u"WMInfoCnt", 2, true);
  SetCount(u"WMInfoCnt", 1, false);
  DWORD two = 2;
  SetUser(u"", u"FormCount", REG_DWORD, &two, 4);
  CustomPaperBlock block{};
  block.nCount = 1;
  block.Entries[0].nPaper = int16_t(kUserPaperIdBit | 3);
  block.Entries[0].nWidth = 100000;
  block.Entries[0].nLength = 148000;
  ASSERT_EQ(SetPrinterDataW(printer_, u"CustomPaperData", REG_BINARY, reinterpret_cast<BYTE*>(&block), sizeof(block)),
            ERROR_SUCCESS);
  ComRef<IXMLDOMDocument2> doc;
  ASSERT_EQ(CreateEmptyCapabilities(doc.Out()), S_OK);
  const TicketPrinter printer{printer_, printer_path_};
  ASSERT_EQ(AddTicketCapabilities(vocabulary_, doc.Get(), &printer), S_OK);
  testing::ExpectJudgedSound(doc.Get());
  auto options = [&](const std::u16string& feature, const std::u16string& prefix) {
    return testing::Count(doc.Get(), u"//psf:Feature[@name='ns0000:" + feature +
                                         u"']/psf:Option[starts-with(@name, 'ns0000:" + prefix + u"')]");
  };
  EXPECT_EQ(options(u"PageQZdmWatermarkList", u"List"), 3);
  EXPECT_EQ(options(u"JobQZdmOverlayList", u"List"), 2);
  EXPECT_EQ(options(u"PageQZdmWatermarkTextFontName", u"Font"), LONG(vocabulary_.Fonts().size()));
  EXPECT_EQ(options(u"PageQZdmPaperSize", u"UserPaper4099"), 1);
  // Without a printer the lists are not read.
  ComRef<IXMLDOMDocument2> plain;
  ASSERT_EQ(CreateEmptyCapabilities(plain.Out()), S_OK);
  ASSERT_EQ(AddTicketCapabilities(vocabulary_, plain.Get(), nullptr), S_OK);
  EXPECT_EQ(testing::Count(plain.Get(), u"//psf:Feature[@name='ns0000:PageQZdmWatermarkList']/psf:Option"), 0);
}

}  // namespace
}  // namespace zemra::ptprov
