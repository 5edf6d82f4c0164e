#include <gtest/gtest.h>

#include <string>

#include "pt_features.h"

using namespace xpsfw;
using zemra::ComPtr;

namespace {

#define HEAD                                                                                                 \
  u"<psf:PrintTicket xmlns:psf='http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework' " \
  u"xmlns:k='http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords' "                    \
  u"xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' xmlns:xsd='http://www.w3.org/2001/XMLSchema' "    \
  u"xmlns:d='http://schemas.orventa.com/windows/printing/printschema/Devmode' "                              \
  u"xmlns:v='http://schemas.orventa.com/windows/printing/printschema/Varnock' version='1'>"

ComPtr<IXMLDOMDocument2> Load(const std::u16string& body) {
  ComPtr<IXMLDOMDocument2> d;
  EXPECT_EQ(NewDomDocument(d.Out()), S_OK);
  std::u16string xml = HEAD + body + u"</psf:PrintTicket>";
  BSTR b = SysAllocString(xml.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  d->loadXML(b, &ok);
  SysFreeString(b);
  EXPECT_EQ(ok, VARIANT_TRUE);
  return d;
}

std::u16string Xml(IXMLDOMDocument2* d) {
  BstrHolder x;
  d->get_xml(x.Out());
  return x.c_str();
}

// True when the feature named `feature` holds an option named `option`.
bool Holds(const std::u16string& xml, const std::u16string& feature, const std::u16string& option) {
  size_t f = xml.find(u"name=\"" + feature + u"\"");
  if (f == std::u16string::npos) return false;
  size_t end = xml.find(u"</psf:Feature>", f);
  size_t o = xml.find(u"<psf:Option ", f);
  return o < end && xml.find(u"name=\"" + option + u"\"", o) < xml.find(u">", o);
}

std::u16string F(const std::u16string& name, const std::u16string& option, const std::u16string& inner = u"") {
  return u"<psf:Feature name='d:" + name + u"'><psf:Option name='d:" + option + u"'/>" + inner + u"</psf:Feature>";
}

std::u16string Int(const std::u16string& name, int v) {
  std::string n = std::to_string(v);
  return u"<psf:ScoredProperty name='d:" + name + u"'><psf:Value xsi:type='xsd:integer'>" +
         std::u16string(n.begin(), n.end()) + u"</psf:Value></psf:ScoredProperty>";
}

TEST(Features, EnumeratedReaders) {
  typedef HRESULT (*Reader)(PrintTicketDocument*, int*);
  struct Case {
    std::u16string body;
    Reader read;
    int start;
    HRESULT hr;
    int want;
  } cases[] = {
      {F(u"PageQZdmPaperOrientation", u"Portrait"), PTFeature_GetPageQZdmPaperOrientation, -1, S_OK, 1},
      {F(u"PageQZdmPaperOrientation", u"Sideways"), PTFeature_GetPageQZdmPaperOrientation, -1, E_FAIL, -1},
      {F(u"PageQZdmPaperOrientation", u"Sideways"), PTFeature_GetPageQZdmPaperOrientation, 0, S_OK, 0},
      {u"", PTFeature_GetPageQZdmPaperOrientation, 0, E_ELEMENT_NOT_FOUND, 0},
      {F(u"PageQZdmOutputTray", u"Bin13"), PTFeature_GetPageQZdmOutputTray, 0, S_OK, 15},
      {F(u"PageQZdmMediaType", u"Prepunched"), PTFeature_GetPageQZdmMediaType, 0, S_OK, 14},
      {F(u"PageQZdmRotate180", u"on"), PTFeature_GetPageQZdmRotate180, 7, E_FAIL, 0},  // case counts
      {F(u"PageQZdmRotate180", u"ON"), PTFeature_GetPageQZdmRotate180, 0, S_OK, 1},
      {F(u"JobQZdmCombinationType", u"2RepeatRD"), PTFeature_GetJobQZdmCombinationType, 0, S_OK, 5},
      {F(u"JobQZdmCombinationType", u"3In1"), PTFeature_GetJobQZdmCombinationType, 0, E_INVALIDARG, 0},
      {F(u"JobQZdmPerPageSetting", u"Warn"), PTFeature_GetJobQZdmPerPageSetting, 5, S_OK, 0},
      {F(u"JobQZdmPrintQualityPattern", u"Fine"), PTFeature_GetJobQZdmPrintQualityPattern, 0, S_OK, 1},
      {F(u"JobQZdmPrintQualityResolutionForFilter", u"1200dpi"), PTFeature_GetJobQZdmPrintQualityResolutionForFilter,
       0, S_OK, 1},
      // Keyword options read the same with any prefix, or none.
      {u"<psf:Feature name='k:DocumentDuplex'><psf:Option name='k:TwoSidedLongEdge'/></psf:Feature>",
       PTFeature_GetDocumentDuplex, 0, S_OK, 2},
      {u"<psf:Feature name='k:DocumentDuplex'><psf:Option name='TwoSidedLongEdge'/></psf:Feature>",
       PTFeature_GetDocumentDuplex, 0, S_OK, 2},
      {u"<psf:Feature name='k:JobDuplexAllDocumentsContiguously'><psf:Option name='k:Other'/></psf:Feature>",
       PTFeature_GetJobDuplexAllDocumentsContiguously, 1, S_OK, 1},
  };
  int n = 0;
  for (const Case& c : cases) {
    auto d = Load(c.body);
    PrintTicketDocument t(d.Get());
    int out = c.start;
    EXPECT_EQ(c.read(&t, &out), c.hr) << n;
    EXPECT_EQ(out, c.want) << n;
    ++n;
  }
  auto d = Load(F(u"JobQZdmCombination", u"ON"));
  PTOnOffFeature combination(d.Get(), u"JobQZdmCombination");
  int on = 0;
  EXPECT_EQ(combination.Get(&on), S_OK);
  EXPECT_EQ(on, 1);
}

TEST(Features, WritersReplaceAndAppendLast) {
  auto d = Load(F(u"PageQZdmPaperOrientation", u"Portrait") + F(u"Other", u"X"));
  PrintTicketDocument t(d.Get());
  EXPECT_EQ(PTFeature_SetPageQZdmPaperOrientation(&t, 2), E_INVALIDARG);
  EXPECT_EQ(PTFeature_SetPageQZdmPaperOrientation(&t, 0), S_OK);
  EXPECT_EQ(PTFeature_SetPageQZdmPaperOrientation(&t, 0), S_OK);
  EXPECT_EQ(PTFeature_SetPageOutputBin(&t, 1), S_OK);
  EXPECT_EQ(PTFeature_SetPageFilterInsertPageType(&t, 2), S_OK);
  EXPECT_EQ(PTFeature_SetPageFilterInsertPageType(&t, 1), S_OK);
  TrayInfo tray;
  tray.tray = 0;
  EXPECT_EQ(PTFeature_SetPageInputBin(&t, tray), S_OK);
  std::u16string x = Xml(d.Get());
  EXPECT_EQ(x.find(u"d:PageQZdmPaperOrientation"), x.rfind(u"d:PageQZdmPaperOrientation"));
  EXPECT_LT(x.find(u"d:Other"), x.find(u"d:PageQZdmPaperOrientation"));
  EXPECT_TRUE(Holds(x, u"k:PageOutputBin", u"v:MAIN"));
  EXPECT_EQ(x.find(u"v:SeparatorPage"), std::u16string::npos);
  EXPECT_TRUE(Holds(x, u"v:PageFilterInsertPageType", u"v:BlankPage"));
  EXPECT_TRUE(Holds(x, u"k:PageInputBin", u"k:AutoSelect"));
  tray.tray = 2;
  EXPECT_EQ(PTFeature_SetPageInputBin(&t, tray), S_OK);
  x = Xml(d.Get());
  EXPECT_TRUE(Holds(x, u"k:PageInputBin", u"v:TRAY1"));
  EXPECT_EQ(x.find(u"k:AutoSelect"), std::u16string::npos);
  // The large-capacity tray, last of the list, is a tray of the device.
  tray.tray = 10;
  EXPECT_EQ(PTFeature_SetPageInputBin(&t, tray), S_OK);
  EXPECT_TRUE(Holds(Xml(d.Get()), u"k:PageInputBin", u"v:LCT"));
  for (int outside : {11, -1}) {
    tray.tray = outside;
    EXPECT_EQ(PTFeature_SetPageInputBin(&t, tray), E_INVALIDARG) << outside;
  }
  EXPECT_TRUE(Holds(Xml(d.Get()), u"k:PageInputBin", u"v:LCT"));  // unchanged
}

TEST(Features, PaperSizesAndTrays) {
  std::u16string size;
  for (const char16_t* s : {u"Width", u"Height", u"WidthDot", u"HeightDot", u"PrintableWidthDot",
                            u"PrintableHeightDot", u"MarginDot"})
    size += Int(std::u16string(u"PageQZdmPaperSize") + s, 100 + static_cast<int>(size.size() % 7));
  std::u16string body =
      u"<psf:Feature name='d:PageQZdmPaperSize'><psf:Option name='d:ISOA4'>" + size + u"</psf:Option></psf:Feature>" +
      u"<psf:Feature name='d:PageQZdmInputTray'><psf:Option name='d:TRAY2'><psf:ScoredProperty "
      u"name='d:QZDevicePrintTicketName'><psf:Value xsi:type='xsd:QName'>v:Cassette2</psf:Value>"
      u"</psf:ScoredProperty></psf:Option></psf:Feature>";
  auto d = Load(body);
  PrintTicketDocument t(d.Get());
  PaperSizeInfo p;
  EXPECT_EQ(PTFeature_GetPageQZdmPaperSize(&t, &p), S_OK);
  EXPECT_EQ(p.optionName, u"ISOA4");
  EXPECT_TRUE(p.deviceName.empty());  // none: still a success
  EXPECT_GE(p.Width, 100);
  PaperSizeInfo out;
  EXPECT_EQ(PTFeature_GetPageQZdmOutputPaperSize(&t, &out), E_ELEMENT_NOT_FOUND);

  TrayInfo tray;
  EXPECT_EQ(PTFeature_GetPageQZdmInputTray(&t, &tray), S_OK);
  EXPECT_EQ(tray.tray, 3);
  EXPECT_EQ(tray.deviceNameSlot, kSlotVarnock);
  EXPECT_EQ(tray.deviceName, u"Cassette2");
  // Written back, the device's name in its own namespace.
  EXPECT_EQ(PTFeature_SetPageInputBin(&t, tray), S_OK);
  EXPECT_TRUE(Holds(Xml(d.Get()), u"k:PageInputBin", u"v:Cassette2"));

  // An output size without a device name is not written; with one it is.
  p.deviceName.clear();
  EXPECT_EQ(PTFeature_SetPageQZdmOutputPaperSize(&t, p), S_FALSE);
  EXPECT_EQ(Xml(d.Get()).find(u"PageQZdmOutputPaperSize"), std::u16string::npos);
  p.deviceName = u"A4";
  p.deviceNameSlot = kSlotKeywords;
  EXPECT_EQ(PTFeature_SetPageQZdmOutputPaperSize(&t, p), S_OK);
  EXPECT_EQ(PTFeature_GetPageQZdmOutputPaperSize(&t, &out), S_OK);
  EXPECT_EQ(out.deviceName, u"A4");
  EXPECT_EQ(out.MarginDot, p.MarginDot);
  EXPECT_EQ(out.optionName, u"ISOA4");
}

TEST(Features, LayoutRecords) {
  std::u16string nin1_4 = F(u"PageQZdmNin1", u"ON", F(u"PageQZdmNin1Type", u"4in1"));
  std::u16string nin1_poster = F(u"PageQZdmNin1", u"ON", F(u"PageQZdmNin1Type", u"Poster33"));
  Nin1Settings n;
  n.order = 9;
  {
    auto d = Load(nin1_4);
    PrintTicketDocument t(d.Get());
    EXPECT_EQ(PTFeature_GetPageQZdmNin1(&t, &n), S_FALSE);
    EXPECT_EQ(n.enabled, 1);
    EXPECT_EQ(n.type, 1);
    EXPECT_EQ(n.order, 4);
  }
  {
    auto d = Load(nin1_poster);
    PrintTicketDocument t(d.Get());
    n = Nin1Settings{};
    n.posterMarginLine = 1;
    EXPECT_EQ(PTFeature_GetPageQZdmNin1(&t, &n), S_OK);
    EXPECT_EQ(n.type, 6);
    EXPECT_EQ(n.posterMarginLine, 0);
  }
  {
    auto d = Load(F(u"PageQZdmBindShift", u"ON", F(u"PageQZdmBindShiftLengthSame", u"OFF")) +
                  u"<psf:Feature name='d:PageQZdmBindShiftLengthFront'>" + Int(u"Ref", 3000) + u"</psf:Feature>" +
                  u"<psf:Feature name='d:PageQZdmBindShiftLengthBack'>" + Int(u"Ref", -5) + u"</psf:Feature>");
    PrintTicketDocument t(d.Get());
    BindShiftSettings b;
    EXPECT_EQ(PTFeature_GetPageQZdmBindShift(&t, &b), S_OK);
    EXPECT_EQ(b.frontLength, 1960);
    EXPECT_EQ(b.backLength, 0);
  }
  {
    auto d = Load(F(u"PageQZdmBindingForFilter", u"ShortedgeTop"));
    PTBindingFeature binding(d.Get(), u"PageQZdmBindingForFilter");
    BindingPosition pos;
    EXPECT_EQ(binding.GetPosition(&pos), S_OK);
    EXPECT_EQ(pos.side, 3);
    EXPECT_EQ(pos.edge, 2);
  }
  {
    auto d = Load(u"");
    PrintTicketDocument t(d.Get());
    DuplexTypeSettings dt;
    dt.type = 3;
    EXPECT_EQ(PTFeature_GetPageQZdmDuplexType(&t, &dt), S_OK);
    EXPECT_EQ(dt.type, 0);
  }
}

TEST(Features, PerPageListAndMediaSize) {
  auto text = [](int n) {
    std::string s = std::to_string(n);
    std::u16string e = u"JobQZdmPerPageSettingListElement" + std::u16string(s.begin(), s.end());
    return e;
  };
  auto element = [&](int n, const char16_t* state, const char16_t* mode) {
    return F(text(n), state, F(text(n) + u"Mode", mode));
  };
  std::u16string list = element(1, u"ON", u"PrintDuplex") + element(2, u"Warn", u"Blank") +
                        element(3, u"ON", u"Fold");
  std::u16string refs;
  for (int n = 1; n <= 3; ++n)
    refs += u"<psf:Feature name='d:" + text(n) + u"PageNumberText'><psf:Option name='d:x'>"
            u"<psf:ScoredProperty name='d:Ref'><psf:Value xsi:type='xsd:string'>2,4</psf:Value></psf:ScoredProperty>"
            u"</psf:Option></psf:Feature>";
  auto d = Load(F(u"JobQZdmPerPageSetting", u"ON", list) + refs);
  PrintTicketDocument t(d.Get());
  PerPageSettings s;
  EXPECT_EQ(PTFeature_GetJobQZdmPerPageSettingList(&t, &s), S_OK);
  ASSERT_EQ(s.entries.size(), 1u);
  EXPECT_EQ(s.entries[0].element, 1);
  EXPECT_EQ(s.entries[0].mode, 2);
  EXPECT_EQ(s.entries[0].pageNumberText, u"2,4");

  MediaSizeSpec custom{21000, 29700, u"CustomMediaSize", kSlotKeywords};
  EXPECT_EQ(PTFeature_SetPageMediaSize(&t, custom), S_OK);
  std::u16string x = Xml(d.Get());
  size_t feature = x.find(u"name=\"k:PageMediaSize\"");
  size_t width = x.find(u"name=\"k:PageMediaSizeMediaSizeWidth\"", x.find(u"<psf:ParameterInit "));
  size_t height = x.find(u"name=\"k:PageMediaSizeMediaSizeHeight\"", width);
  ASSERT_NE(feature, std::u16string::npos);
  EXPECT_LT(feature, width);
  EXPECT_LT(width, height);
  EXPECT_LT(x.find(u"<psf:ParameterRef "), width);
  MediaSizeSpec a4{21000, 29700, u"ISOA4", kSlotKeywords};
  EXPECT_EQ(PTFeature_SetPageMediaSize(&t, a4), S_OK);
  x = Xml(d.Get());
  EXPECT_EQ(x.find(u"ParameterInit"), std::u16string::npos);
  EXPECT_NE(x.find(u">21000</psf:Value>"), std::u16string::npos);
  EXPECT_EQ(x.find(u"CustomMediaSize"), std::u16string::npos);
}

}  // namespace
