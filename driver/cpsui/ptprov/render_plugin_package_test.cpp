// The print-ticket provider with the packaged rendering plug-in (ZEMRAW_G in
// the driver directory's folder "3"), beside the stand-in tests: the
// plug-in's private job values land in the tickets the provider writes,
// once however often a ticket is converted, and the documents stay sound
// for xmllint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "oemdev.h"
#include "print_ticket_provider.h"
#include "printer_fixture.h"
#include "ptprov_test_util.h"
#include "render_plugin_bridge.h"

namespace zemra::ptprov {
namespace {

using namespace fixture;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

int Xmllint(const std::string& xml, std::string* said) {
  const std::string path = testing::WriteTemp(xml);
  const int rc = testing::Run("xmllint --noout --nonet " + path, said);
  unlink(path.c_str());
  return rc;
}

class PackagedRenderPlugin : public PrinterWithLists {
 protected:
  void SetUp() override {
    PrinterWithLists::SetUp();
    setenv("ZEMRA_DRIVER_DIR", ZEMRA_PACKAGE_DIR, 1);
  }
  void TearDown() override {
    unsetenv("ZEMRA_DRIVER_DIR");
    PrinterWithLists::TearDown();
  }
};

TEST_F(PackagedRenderPlugin, ProviderTicketsCarryThePluginsJobValuesOnce) {
  ASSERT_FALSE(RenderPluginLibraryPath().empty());
  const std::u16string package = W(ZEMRA_PACKAGE_DIR);
  ComRef<IPrintTicketProvider> p(new PrintTicketProvider(
      std::make_unique<DeviceModel>((package + u"/3/ZEMRAW_D.WRB").c_str()), package + u"/3/ZEMRAW_M.WRB"));
  DWORD options = 0;
  INT count = 0;
  BSTR* names = nullptr;
  ASSERT_EQ(p->BindPrinter(printer_, 1, &options, &count, &names), S_OK);
  SysFreeString(names[0]);
  CoTaskMemFree(names);

  DEVMODEW devmode{};
  devmode.dmSize = sizeof devmode;
  devmode.dmCopies = 2;
  OEMDEV s{};
  oemdev::SetHeader(&s, kOemDevFrame);
  s.dwSize2 = INT32(kOemDevSize);
  s.nOrientation = 2;
  s.dwChecksum = ComputeSettingsChecksum(&s);
  ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(testing::Ticket(u""));
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(p->ConvertDevModeToPrintTicket(sizeof devmode, &devmode, sizeof s, &s, ticket.Get()), S_OK);
    const std::string xml = testing::XmlOf(ticket.Get());
    std::string said;
    EXPECT_EQ(Xmllint(xml, &said), 0) << said << xml;
    // The plug-in's values under the private print-schema namespace, and
    // the provider's own features beside them.
    EXPECT_EQ(Count(xml, "ns0000:JobQZdmPJLOrientation\""), 1u) << pass << xml;
    EXPECT_NE(xml.find("ns0000:Landscape"), std::string::npos) << xml;
    EXPECT_EQ(Count(xml, "ns0000:JobQZdmJobName\""), 1u) << pass << xml;
    EXPECT_EQ(Count(xml, "ns0000:JobQZdmPJLCopies\""), 1u) << pass << xml;
    EXPECT_NE(xml.find("ns0000:PageQZdmPaperOrientation"), std::string::npos) << xml;
    EXPECT_EQ(Count(xml, "xmlns:ns0000="), 1u) << xml;
    EXPECT_EQ(Count(xml, "xmlns:qz="), 1u) << xml;
  }
  // The provider's structural checker judges the ticket too.
  testing::ExpectJudgedSound(ticket.Get());

  ComRef<IXMLDOMDocument2> caps;
  ASSERT_EQ(CreateEmptyCapabilities(caps.Out()), S_OK);
  ASSERT_EQ(p->CompletePrintCapabilities(nullptr, caps.Get()), S_OK);
  std::string said;
  const std::string capsXml = testing::XmlOf(caps.Get());
  EXPECT_EQ(Xmllint(capsXml, &said), 0) << said << capsXml;
  EXPECT_NE(capsXml.find("ns0000:PageQZdmPaperSize"), std::string::npos);
  // The plug-in's device features, written after the provider's own: its
  // media sizes one option per model paper, its user paper range.
  EXPECT_EQ(Count(capsXml, "ns0000:JobQZdmDeviceStaple\""), 1u) << capsXml;
  EXPECT_EQ(Count(capsXml, "ns0000:PageQZdmDeviceMediaSize\""), 1u) << capsXml;
  const size_t media = capsXml.find("ns0000:PageQZdmDeviceMediaSize\"");
  ASSERT_NE(media, std::string::npos) << capsXml;
  const std::string feature = capsXml.substr(media, capsXml.find("</psf:Feature>", media) - media);
  for (const char* paper : {"psk:ISOA4\"", "psk:NorthAmericaLetter\"", "psk:ISOA3\"", "psk:NorthAmericaLegal\""})
    EXPECT_EQ(Count(feature, std::string("<psf:Option name=\"") + paper), 1u) << paper << capsXml;
  EXPECT_EQ(Count(feature, "<psf:Option "), 4u) << capsXml;
  EXPECT_EQ(Count(capsXml, "ns0000:PageQZdmDeviceUserPaperWidth\""), 1u) << capsXml;
  testing::ExpectJudgedSound(caps.Get());
}

}  // namespace
}  // namespace zemra::ptprov
