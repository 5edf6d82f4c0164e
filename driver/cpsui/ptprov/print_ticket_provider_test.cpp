// The print-ticket provider object on the sample model: its interface
// answers, the conversions between settings and tickets (judged by xmllint
// and the structural checker), the checks that leave bad records alone,
// ticket validation with a conflicting pair, and its class factory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/text.h"
#include "oemdev.h"
#include "plat/settings.h"
#include "print_ticket_provider.h"
#include "print_schema_ns.h"
#include "ptprov_test_util.h"
#include "ticket_fault_hook.h"

namespace zemra::ptprov {
namespace {

std::u16string PackageFile(const char* name) {
  const std::string path = std::string(ZEMRA_PACKAGE_DIR) + "/" + name;
  return std::u16string(path.begin(), path.end());
}

// A provider on the sample model, as the class factory would make it.
ComRef<IPrintTicketProvider> MakeProvider() {
  auto* p = new PrintTicketProvider(std::make_unique<DeviceModel>(PackageFile("ZEMRAW_D.WRB").c_str()),
                                    PackageFile("ZEMRAW_M.WRB"));
  return ComRef<IPrintTicketProvider>(p);
}

// A public DEVMODE followed by a sound private record.
struct Settings {
  Settings() {
    devmode.dmSize = sizeof(DEVMODEW);
    oemdev::SetHeader(&record, kOemDevFrame);
    record.dwSize2 = INT32(kOemDevSize);
    record.nOrientation = 1;
    record.bNup = 1;
    record.nNup = 1;  // 2-up
    Seal();
  }
  void Seal() { record.dwChecksum = ComputeSettingsChecksum(&record); }
  DEVMODEW devmode{};
  OEMDEV record{};
};

// The ticket's option of a private feature, or "".
std::string OptionOf(IXMLDOMDocument2* doc, const std::string& feature) {
  const std::string xml = testing::XmlOf(doc);
  const std::string head = "name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:";
  const size_t at = xml.find(head);
  if (at == std::string::npos) return {};
  const size_t from = at + head.size();
  return xml.substr(from, xml.find('"', from) - from);
}

TEST(PrintTicketProvider, VersionsBindingAndNamespace) {
  ComRef<IPrintTicketProvider> p = MakeProvider();
  INT* versions = nullptr;
  INT count = -1;
  ASSERT_EQ(p->GetSupportedVersions(nullptr, &versions, &count), S_OK);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(versions[0], 1);
  CoTaskMemFree(versions);
  EXPECT_EQ(p->GetSupportedVersions(nullptr, nullptr, &count), E_POINTER);

  DWORD options = 0;
  BSTR* names = reinterpret_cast<BSTR*>(1);
  count = 7;
  HANDLE printer = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_EQ(p->BindPrinter(nullptr, 1, &options, &count, &names), E_HANDLE);
  EXPECT_EQ(count, 7);  // untouched
  EXPECT_EQ(p->BindPrinter(printer, 2, &options, &count, &names), E_VERSION_NOT_SUPPORTED);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(names, nullptr);
  EXPECT_EQ(p->BindPrinter(printer, 1, nullptr, &count, &names), E_POINTER);
  ASSERT_EQ(p->BindPrinter(printer, 1, &options, &count, &names), S_OK);
  EXPECT_EQ(options, 1u);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::u16string(names[0]), kDevmodeNamespace);
  SysFreeString(names[0]);
  CoTaskMemFree(names);

  BSTR uri = nullptr;
  ASSERT_EQ(p->QueryDeviceDefaultNamespace(&uri), S_OK);
  EXPECT_EQ(std::u16string(uri), kDevmodeNamespace);
  SysFreeString(uri);
  EXPECT_EQ(p->QueryDeviceDefaultNamespace(nullptr), E_POINTER);

  // A helper without the helper interface is no failure.
  ComRef<IXMLDOMDocument2> notAHelper = testing::LoadDoc(testing::Ticket(u""));
  EXPECT_EQ(p->PublishPrintTicketHelper(notAHelper.Get()), S_OK);
  EXPECT_EQ(p->PublishPrintTicketHelper(nullptr), E_POINTER);
  EXPECT_EQ(p->ExpandIntentOptions(nullptr), S_OK);

  void* other = nullptr;
  EXPECT_EQ(p->QueryInterface(IID_IClassFactory, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
}

TEST(PrintTicketProvider, SettingsToTicketAndBack) {
  ComRef<IPrintTicketProvider> p = MakeProvider();
  Settings s;
  ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(testing::Ticket(u""));
  ASSERT_EQ(p->ConvertDevModeToPrintTicket(sizeof(DEVMODEW), &s.devmode, sizeof(OEMDEV), &s.record, ticket.Get()),
            S_OK);
  testing::ExpectJudgedSound(ticket.Get());
  const std::string xml = testing::XmlOf(ticket.Get());
  EXPECT_NE(xml.find("ns0000:PageQZdmNin1Type"), std::string::npos);
  EXPECT_NE(xml.find("ns0000:JobQZdmPrintQualityResolutionForFilter"), std::string::npos);
  // Converting again replaces the private features instead of doubling them.
  ASSERT_EQ(p->ConvertDevModeToPrintTicket(sizeof(DEVMODEW), &s.devmode, sizeof(OEMDEV), &s.record, ticket.Get()),
            S_OK);
  const std::string again = testing::XmlOf(ticket.Get());
  const std::string nup = "name=\"ns0000:PageQZdmNin1\"";
  EXPECT_EQ(again.find(nup), again.rfind(nup));

  // The ticket read back: the record takes the ticket's orientation and its
  // checksum stays sound.
  EXPECT_EQ(OptionOf(ticket.Get(), "PageQZdmNin1Type"), "2in1");
  ASSERT_EQ(OptionOf(ticket.Get(), "PageQZdmPaperOrientation"), "Portrait");
  ComRef<IXMLDOMDocument2> landscape = testing::LoadDoc(testing::Ticket(
      u"<psf:Feature name='ns0000:PageQZdmPaperOrientation'><psf:Option name='ns0000:Landscape'/></psf:Feature>"));
  ASSERT_EQ(p->ConvertPrintTicketToDevMode(landscape.Get(), sizeof(DEVMODEW), &s.devmode, sizeof(OEMDEV),
                                           &s.record),
            S_OK);
  EXPECT_EQ(s.record.nOrientation, 2);
  EXPECT_EQ(s.record.dwChecksum, ComputeSettingsChecksum(&s.record));
}

// The ticket names the process that last prepared the record (its 16
// characters at byte 7498, read no further than the field), or this
// process when the record names none; the version property is written only
// when the program's version can be read.
TEST(PrintTicketProvider, TicketNamesTheParentProcess) {
  ComRef<IPrintTicketProvider> p = MakeProvider();
  WCHAR self[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string selfName(self, n);
  selfName.erase(0, selfName.find_last_of(u"\\/") + 1);
  struct Case {
    std::u16string stored;  // at most 16 characters, terminated when shorter
    std::u16string expected;
  } cases[] = {
      {u"WINWORD.EXE", u"WINWORD.EXE"},
      {u"ABCDEFGHIJKL.EXE", u"ABCDEFGHIJKL.EXE"},  // fills the field, no terminator
      {u"", selfName},
  };
  for (const Case& c : cases) {
    Settings s;
    std::memcpy(reinterpret_cast<BYTE*>(&s.record) + 7498, c.stored.data(), c.stored.size() * 2);
    // What follows the field is not part of the name.
    std::memcpy(reinterpret_cast<BYTE*>(&s.record) + 7498 + 32, u"XY", 4);
    s.Seal();
    ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(testing::Ticket(u""));
    ASSERT_EQ(p->ConvertDevModeToPrintTicket(sizeof(DEVMODEW), &s.devmode, sizeof(OEMDEV), &s.record, ticket.Get()),
              S_OK);
    const std::string xml = testing::XmlOf(ticket.Get());
    const std::string head = "name=\"ns0000:QZdmParentProcessName\"><psf:Value xsi:type=\"xsd:string\">";
    const size_t at = xml.find(head);
    ASSERT_NE(at, std::string::npos) << testing::Utf8(c.stored);
    const size_t from = at + head.size();
    EXPECT_EQ(xml.substr(from, xml.find('<', from) - from), testing::Utf8(c.expected));
    // The test program carries no version information: no version property.
    EXPECT_EQ(xml.find("QZdmParentProcessVersion"), std::string::npos);
    testing::ExpectJudgedSound(ticket.Get());
  }
}

// Records the conversions must not touch: each leaves the record and the
// ticket as they were and answers S_OK.
TEST(PrintTicketProvider, BadRecordsAreLeftAlone) {
  ComRef<IPrintTicketProvider> p = MakeProvider();
  struct Case {
    const char* what;
    ULONG devmodeSize;
    ULONG privateSize;
    void (*spoil)(Settings*);
  };
  const Case cases[] = {
      {"DEVMODE of 219 bytes", 219, sizeof(OEMDEV), [](Settings*) {}},
      {"no private part", sizeof(DEVMODEW), 0, [](Settings*) {}},
      {"private part shorter than the record", sizeof(DEVMODEW), 100, [](Settings*) {}},
      {"wrong checksum", sizeof(DEVMODEW), sizeof(OEMDEV), [](Settings* s) { s->record.dwChecksum ^= 1; }},
      {"wrong signature", sizeof(DEVMODEW), sizeof(OEMDEV),
       [](Settings* s) {
         s->record.dwSignature = 0;
         s->Seal();
       }},
      {"public orientation 3", sizeof(DEVMODEW), sizeof(OEMDEV),
       [](Settings* s) {
         s->devmode.dmFields = 0x1;
         s->devmode.dmOrientation = 3;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Settings s;
    c.spoil(&s);
    const Settings before = s;
    ComRef<IXMLDOMDocument2> ticket = testing::LoadDoc(testing::Ticket(
        u"<psf:Feature name='ns0000:PageQZdmPaperOrientation'><psf:Option name='ns0000:Landscape'/></psf:Feature>"));
    const std::string xml = testing::XmlOf(ticket.Get());
    EXPECT_EQ(p->ConvertPrintTicketToDevMode(ticket.Get(), c.devmodeSize, &s.devmode, c.privateSize, &s.record), S_OK);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    EXPECT_EQ(p->ConvertDevModeToPrintTicket(c.devmodeSize, &s.devmode, c.privateSize, &s.record, ticket.Get()), S_OK);
    EXPECT_EQ(testing::XmlOf(ticket.Get()), xml);
  }
}

// A ticket whose public and private orientation disagree: validation takes
// the public choice into the private feature and says it resolved a
// conflict; a ticket that agrees is reported as without conflict.
TEST(PrintTicketProvider, ValidationResolvesAConflictingPair) {
  ComRef<IPrintTicketProvider> p = MakeProvider();
  EXPECT_EQ(p->ValidatePrintTicket(nullptr), E_POINTER);
  auto ticket = [](const char16_t* publicOption) {
    return testing::LoadDoc(testing::Ticket(
        std::u16string(u"<psf:Feature name='psk:PageOrientation'><psf:Option name='psk:") + publicOption +
        u"'/></psf:Feature><psf:Feature name='ns0000:PageQZdmPaperOrientation'><psf:Option "
        u"name='ns0000:Portrait'/></psf:Feature>"));
  };
  ComRef<IXMLDOMDocument2> agree = ticket(u"Portrait");
  EXPECT_EQ(p->ValidatePrintTicket(agree.Get()), S_PT_NO_CONFLICT);
  EXPECT_EQ(OptionOf(agree.Get(), "PageQZdmPaperOrientation"), "Portrait");

  ComRef<IXMLDOMDocument2> conflict = ticket(u"Landscape");
  EXPECT_EQ(p->ValidatePrintTicket(conflict.Get()), S_PT_CONFLICT_RESOLVED);
  EXPECT_EQ(OptionOf(conflict.Get(), "PageQZdmPaperOrientation"), "Landscape");
  testing::ExpectJudgedSound(conflict.Get());
  // Validated once more, the ticket has nothing left to resolve.
  EXPECT_EQ(p->ValidatePrintTicket(conflict.Get()), S_PT_NO_CONFLICT);
}

TEST(PrintTicketProvider, CapabilitiesAndTheClassFactory) {
  ComRef<IPrintTicketProvider> p = MakeProvider();
  EXPECT_EQ(p->CompletePrintCapabilities(nullptr, nullptr), E_POINTER);
  ComRef<IXMLDOMDocument2> caps;
  ASSERT_EQ(CreateEmptyCapabilities(caps.Out()), S_OK);
  ASSERT_EQ(p->CompletePrintCapabilities(nullptr, caps.Get()), S_OK);
  testing::ExpectJudgedSound(caps.Get());
  EXPECT_NE(testing::XmlOf(caps.Get()).find("ns0000:PageQZdmPaperSize"), std::string::npos);

  auto* factory = new PrintTicketProviderFactory();
  void* object = nullptr;
  EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&object), IID_IPrintTicketProvider, &object),
            CLASS_E_NOAGGREGATION);
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IPrintTicketProvider, &object), S_OK);
  ComRef<IPrintTicketProvider> made(static_cast<IPrintTicketProvider*>(object));
  BSTR uri = nullptr;
  ASSERT_EQ(made->QueryDeviceDefaultNamespace(&uri), S_OK);
  SysFreeString(uri);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  factory->Release();
}

}  // namespace
}  // namespace zemra::ptprov

namespace zemra::ptprov {
namespace {

// Every option of every feature of the sample model, round by round (round
// k gives each feature its k-th option), goes into a ticket and comes back
// into a record unchanged.
TEST(DevmodeTicket, EveryOptionOfEveryFeatureSurvivesTheTrip) {
  DeviceModel model(PackageFile("ZEMRAW_D.WRB").c_str());
  TicketVocabulary vocabulary;
  ASSERT_EQ(vocabulary.Load(&model), S_OK);
  size_t rounds = 0;
  for (const TicketVocabulary::Entry& e : vocabulary.Entries())
    if (e.kind >= 0) rounds = std::max(rounds, e.items.size());
  ASSERT_GT(rounds, 1u);
  auto put = [](OEMDEV* r, const TicketVocabulary::Entry& e, int64_t v) {
    const uint32_t raw = uint32_t(v);
    std::memcpy(reinterpret_cast<uint8_t*>(r) + e.offset, &raw, e.size);
  };
  auto get = [](const OEMDEV& r, const TicketVocabulary::Entry& e) {
    uint32_t raw = 0;
    std::memcpy(&raw, reinterpret_cast<const uint8_t*>(&r) + e.offset, e.size);
    return raw;
  };
  // Features that share their field with another name (a box switch and
  // its shape) are left out: the field holds one of their values.
  std::map<uint64_t, int> users;
  for (const TicketVocabulary::Entry& e : vocabulary.Entries()) ++users[e.offset];
  int checked = 0;
  for (size_t k = 0; k < rounds; ++k) {
    SCOPED_TRACE("round " + std::to_string(k));
    OEMDEV record{};
    for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
      if (e.kind < 0) {
        if (e.ranged) put(&record, e, e.minimum);
      } else if (!e.items.empty()) {
        put(&record, e, e.items[std::min(k, e.items.size() - 1)].value);
      }
    }
    std::string xml;
    ASSERT_EQ(BuildTicketFromSettings(vocabulary, record, &xml), S_OK);
    OEMDEV back{};
    TicketMergeResult result;
    ASSERT_EQ(MergeTicketIntoSettings(vocabulary, xml, &back, &result), S_OK) << result.error;
    for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
      if (e.kind < 0 || k >= e.items.size() || users[e.offset] > 1) continue;
      const uint64_t mask = (uint64_t(1) << (8 * e.size)) - 1;
      if ((uint64_t(uint32_t(e.items[k].value)) & mask) != get(record, e)) continue;  // does not fit its field
      // A custom colour comes back as its red, green and blue parts.
      if (e.name == "PageQZdmWatermarkTextFontColor" && std::string(e.items[k].optionKey) == "Custom") {
        EXPECT_EQ(get(back, e), get(record, e) & 0xFFFFFFu);
        continue;
      }
      // An option name that stands for several values ("Blank" for a
      // blank cover made by the driver or by the printer) comes back as
      // one of them.
      std::set<uint64_t> named;
      for (const OptionItem& item : e.items)
        if (std::string(item.optionKey) == e.items[k].optionKey) named.insert(uint64_t(uint32_t(item.value)) & mask);
      if (named.size() > 1) {
        EXPECT_TRUE(named.count(get(back, e))) << e.name << " " << e.items[k].optionKey;
      } else {
        EXPECT_EQ(get(back, e), get(record, e)) << e.name << " " << e.items[k].optionKey;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 300);
}

// 8-bit texts of the record are in the ANSI code page, both ways; a
// character the code page lacks is not taken and the record keeps its text.
TEST(DevmodeTicket, EightBitTextsAreInTheAnsiCodePage) {
  DeviceModel model(PackageFile("ZEMRAW_D.WRB").c_str());
  TicketVocabulary vocabulary;
  ASSERT_EQ(vocabulary.Load(&model), S_OK);
  const TicketVocabulary::Entry* text8 = nullptr;
  for (const TicketVocabulary::Entry& e : vocabulary.Entries())
    if (e.kind == kKindText8 && !e.secret && e.size >= 8) text8 = &e;
  ASSERT_NE(text8, nullptr) << "the sample model has an 8-bit text parameter";
  const UINT saved = plat::settings::AnsiCodePage();
  struct Case {
    UINT codePage;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {1252, "Caf\xE9 \x80", u"Caf\u00E9 \u20AC"},
      {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
  };
  OEMDEV base{};
  for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
    if (e.kind >= 0 || !e.ranged || e.conversion != TicketVocabulary::Entry::Conversion::kNone) continue;
    const uint32_t raw = uint32_t(e.minimum);
    std::memcpy(reinterpret_cast<BYTE*>(&base) + e.offset, &raw, e.size);
  }
  for (const Case& c : cases) {
    plat::settings::SetAnsiCodePage(c.codePage);
    OEMDEV record = base;
    std::memcpy(reinterpret_cast<BYTE*>(&record) + text8->offset, c.bytes.data(), c.bytes.size());
    std::string xml;
    ASSERT_EQ(BuildTicketFromSettings(vocabulary, record, &xml), S_OK);
    const std::string value = "<psf:Value xsi:type=\"xsd:string\">" + testing::Utf8(c.text) + "</psf:Value>";
    EXPECT_NE(xml.find(value), std::string::npos) << c.codePage;
    OEMDEV back{};
    TicketMergeResult result;
    ASSERT_EQ(MergeTicketIntoSettings(vocabulary, xml, &back, &result), S_OK) << result.error;
    EXPECT_EQ(std::memcmp(reinterpret_cast<BYTE*>(&back) + text8->offset, c.bytes.c_str(), c.bytes.size() + 1), 0)
        << c.codePage;
  }
  plat::settings::SetAnsiCodePage(1252);
  OEMDEV record{};
  const OEMDEV before = record;
  const std::string omega = testing::Utf8(testing::Ticket(
      u"<psf:ParameterInit name='ns0000:" + std::u16string(text8->name.begin(), text8->name.end()) +
      u"Ref'><psf:Value xsi:type='xsd:string'>\u03A9</psf:Value></psf:ParameterInit>"));
  TicketMergeResult result;
  EXPECT_EQ(MergeTicketIntoSettings(vocabulary, omega, &record, &result), S_OK);
  EXPECT_EQ(std::memcmp(&record, &before, sizeof record), 0);
  ASSERT_EQ(result.resolved.size(), 1u);
  EXPECT_EQ(result.resolved[0].first, text8->name);
  plat::settings::SetAnsiCodePage(saved);
}

// A record of the sample model: parameters at their least value (those
// held in another unit or with a direction flag at 0), features at their
// first option.
OEMDEV FirstChoices(const TicketVocabulary& vocabulary) {
  OEMDEV record{};
  for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
    if (e.kind < 0 && (!e.ranged || e.conversion != TicketVocabulary::Entry::Conversion::kNone)) continue;
    if (e.kind >= 0 && e.items.empty()) continue;
    const uint32_t raw = uint32_t(e.kind < 0 ? e.minimum : e.items.front().value);
    std::memcpy(reinterpret_cast<BYTE*>(&record) + e.offset, &raw, e.size);
  }
  return record;
}

// `text` with every `from` replaced by `to`.
std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// What stands between and inside the elements of a ticket's text does not
// change what it sets: comments, processing instructions, white space,
// character references, another prefix for the private namespace, a
// declared encoding (the text is UTF-8 whatever it says), anything after a
// NUL. Bytes that are not UTF-8 are read as replacement characters.
TEST(DevmodeTicket, TicketTextsAreReadForTheirElementsAlone) {
  DeviceModel model(PackageFile("ZEMRAW_D.WRB").c_str());
  TicketVocabulary vocabulary;
  ASSERT_EQ(vocabulary.Load(&model), S_OK);
  const TicketVocabulary::Entry* text16 = nullptr;
  for (const TicketVocabulary::Entry& e : vocabulary.Entries())
    if (e.kind == kKindText16 && !e.secret && !e.computed && e.size >= 32) text16 = &e;
  ASSERT_NE(text16, nullptr) << "the sample model has a text parameter";
  OEMDEV record = FirstChoices(vocabulary);
  std::memcpy(reinterpret_cast<BYTE*>(&record) + text16->offset, u"plain", 12);
  std::string xml;
  ASSERT_EQ(BuildTicketFromSettings(vocabulary, record, &xml), S_OK);
  ASSERT_NE(xml.find(">plain<"), std::string::npos);
  ASSERT_NE(xml.find("<psf:Feature name=\"ns0000:"), std::string::npos);
  ASSERT_EQ(xml.find("<?xml version=\"1.0\"?>"), 0u);
  const OEMDEV other{};
  OEMDEV clean = other;
  TicketMergeResult result;
  ASSERT_EQ(MergeTicketIntoSettings(vocabulary, xml, &clean, &result), S_OK) << result.error;
  ASSERT_EQ(std::memcmp(&clean, &record, sizeof record), 0);
  struct Case {
    const char* name;
    std::string text;
    const char16_t* value;  // the text parameter's value after the merge
  } cases[] = {
      {"comments, instructions, white space",
       ReplaceAll(ReplaceAll(xml, "<psf:Feature ", "<!-- note -->\n <?pi x?> <psf:Feature "), "/>", "/>\n\t"),
       u"plain"},
      {"character references", ReplaceAll(xml, "name=\"ns0000:", "name=\"ns&#48;&#x30;00:"), u"plain"},
      {"another prefix", ReplaceAll(ReplaceAll(xml, "ns0000:", "dm:"), "xmlns:ns0000=", "xmlns:dm="), u"plain"},
      {"text after a NUL", xml + std::string(1, '\0') + "<psf:Feature", u"plain"},
      {"a declared encoding", ReplaceAll(ReplaceAll(xml, "<?xml version=\"1.0\"?>",
                                                    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"),
                                         ">plain<", ">pl\xc3\xa4in<"),
       u"pl\u00e4in"},
      {"bytes that are not UTF-8", ReplaceAll(xml, ">plain<", ">p\xff\xc0\x80\xed\xa0\x80l\xe6<"),
       u"p\ufffd\ufffd\ufffdl\ufffd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OEMDEV back = other;
    ASSERT_EQ(MergeTicketIntoSettings(vocabulary, c.text, &back, &result), S_OK) << result.error;
    OEMDEV expected = record;
    std::memset(reinterpret_cast<BYTE*>(&expected) + text16->offset, 0, text16->size);
    std::memcpy(reinterpret_cast<BYTE*>(&expected) + text16->offset, c.value,
                std::char_traits<char16_t>::length(c.value) * 2);
    EXPECT_EQ(std::memcmp(&back, &expected, sizeof back), 0);
  }
}

// The ticket text's option of a private feature, or "".
std::string OptionIn(const std::string& xml, const std::string& feature) {
  const std::string head = "name=\"ns0000:" + feature + "\"><psf:Option name=\"ns0000:";
  const size_t at = xml.find(head);
  if (at == std::string::npos) return {};
  const size_t from = at + head.size();
  return xml.substr(from, xml.find('"', from) - from);
}

// An automatic binding reaches the filters as the edge the job binds on,
// worked out as the settings model does: the long edge of the printed
// sheet, which N-up turns; a binding edge chosen by the user goes as it is.
TEST(DevmodeTicket, AutomaticBindingGoesToTheFiltersAsItsEdge) {
  DeviceModel model(PackageFile("ZEMRAW_D.WRB").c_str());
  TicketVocabulary vocabulary;
  ASSERT_EQ(vocabulary.Load(&model), S_OK);
  ASSERT_NE(vocabulary.SettingsModelTable(), nullptr);
  struct Case {
    const char* what;
    INT16 orientation;
    INT16 nup;  // -1: no N-up
    BYTE binding;
    const char* edge;
  } cases[] = {
      {"portrait", 1, -1, 14, "Left"},
      {"landscape", 2, -1, 14, "Top"},
      {"portrait 2-up", 1, 1, 14, "Top"},
      {"landscape 2-up", 2, 1, 14, "Left"},
      {"portrait 4-up", 1, 2, 14, "Left"},
      {"chosen right edge", 2, 1, 16, "Right"},
      {"chosen top edge", 1, -1, 17, "Top"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OEMDEV record = FirstChoices(vocabulary);
    record.nOrientation = c.orientation;
    record.bNup = c.nup >= 0 ? 1 : 0;
    record.nNup = c.nup >= 0 ? c.nup : 0;
    record.nBinding = c.binding;
    std::string xml;
    ASSERT_EQ(BuildTicketFromSettings(vocabulary, record, &xml), S_OK);
    EXPECT_EQ(OptionIn(xml, "PageQZdmBindingForFilter"), c.edge);
    // The user's own binding feature keeps the setting as it is.
    EXPECT_EQ(OptionIn(xml, "PageQZdmBinding"), c.binding == 14 ? "Auto" : c.edge);
  }
}

// The private Features and ParameterInits of a ticket's text, each name as
// often as it occurs.
std::multiset<std::string> PrivateElements(const std::string& xml) {
  static const std::regex element("<psf:(Feature|ParameterInit) name=\"ns0000:([A-Za-z0-9_]+)\"");
  std::multiset<std::string> names;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), element); it != std::sregex_iterator(); ++it)
    names.insert((*it)[1].str() + " " + (*it)[2].str());
  return names;
}

// A feature whose elements cannot be built, or cannot be attached, is
// switched off on its own: it leaves the ticket with the features nested in
// it and whatever of it had reached the ticket, the rest of the ticket is
// written as without the fault, and the ticket stays sound.
TEST(DevmodeTicket, AFeatureThatFailsIsLeftOutAlone) {
  DeviceModel model(PackageFile("ZEMRAW_D.WRB").c_str());
  TicketVocabulary vocabulary;
  ASSERT_EQ(vocabulary.Load(&model), S_OK);
  OEMDEV record = FirstChoices(vocabulary);
  record.bNup = 1;
  record.nNup = 1;
  std::string clean;
  ASSERT_EQ(BuildTicketFromSettings(vocabulary, record, &clean), S_OK);
  const std::multiset<std::string> all = PrivateElements(clean);
  // A ranged parameter nested in a feature: it has a ParameterInit under
  // the root besides its Feature.
  const TicketVocabulary::Entry* parameter = nullptr;
  for (const TicketVocabulary::Entry& e : vocabulary.Entries())
    if (e.kind < 0 && e.ranged && e.parent >= 0 && all.count("ParameterInit " + e.name + "Ref")) parameter = &e;
  ASSERT_NE(parameter, nullptr);
  // What a fault leaves out: the feature and every feature nested in it,
  // with their ParameterInits.
  auto subtree = [&](const std::string& name) {
    const std::vector<TicketVocabulary::Entry>& entries = vocabulary.Entries();
    std::vector<bool> in(entries.size(), false);
    std::multiset<std::string> gone;
    for (size_t i = 0; i < entries.size(); ++i) {
      in[i] = entries[i].name == name || (entries[i].parent >= 0 && in[size_t(entries[i].parent)]);
      if (!in[i]) continue;
      for (const std::string& g : {"Feature " + entries[i].name, "ParameterInit " + entries[i].name + "Ref"})
        if (all.count(g)) gone.insert(g);
    }
    return gone;
  };
  struct Case {
    std::string feature;
    FeatureFault where;
    std::vector<std::string> among;  // some of what must go
  } cases[] = {
      {"PageQZdmNin1", FeatureFault::kBuild,
       {"Feature PageQZdmNin1", "Feature PageQZdmNin1Type", "Feature PageQZdmNin1BorderType"}},
      {"PageQZdmNin1Type", FeatureFault::kAttach, {"Feature PageQZdmNin1Type"}},
      {parameter->name, FeatureFault::kBuild,
       {"Feature " + parameter->name, "ParameterInit " + parameter->name + "Ref"}},
      {parameter->name, FeatureFault::kAttach,
       {"Feature " + parameter->name, "ParameterInit " + parameter->name + "Ref"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feature + (c.where == FeatureFault::kBuild ? " build" : " attach"));
    const std::multiset<std::string> gone = subtree(c.feature);
    for (const std::string& g : c.among) ASSERT_EQ(gone.count(g), 1u) << g;
    std::multiset<std::string> expected = all;
    for (const std::string& g : gone) expected.erase(expected.find(g));
    testing::InjectFeatureFault(c.feature, c.where);
    std::string xml;
    const HRESULT hr = BuildTicketFromSettings(vocabulary, record, &xml);
    testing::InjectFeatureFault({});
    ASSERT_EQ(hr, S_OK);
    const std::multiset<std::string> got = PrivateElements(xml);
    std::vector<std::string> missing, extra;
    std::set_difference(expected.begin(), expected.end(), got.begin(), got.end(), std::back_inserter(missing));
    std::set_difference(got.begin(), got.end(), expected.begin(), expected.end(), std::back_inserter(extra));
    EXPECT_EQ(missing, std::vector<std::string>());
    EXPECT_EQ(extra, std::vector<std::string>());
    ComRef<IXMLDOMDocument2> doc = testing::LoadDoc(plat::Utf8ToUtf16(xml));
    testing::ExpectJudgedSound(doc.Get());
  }
}

}  // namespace
}  // namespace zemra::ptprov
