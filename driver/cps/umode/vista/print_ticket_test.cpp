// The Vista kit's rendering plug-in: its exports, the ticket text routines
// and the job's PJL content in print tickets, judged by xmllint. The
// end-to-end cases load the packaged library from the driver directory's
// "3" folder, as the print-ticket provider and the UI plug-in do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "com_ptr.h"
#include "capabilities.h"
#include "command_file.h"
#include "files/cipher.h"
#include "files/credential_store.h"
#include "model_data_file.h"
#include "oemdev.h"
#include "password_cipher.h"
#include "pjl_values.h"
#include "base/vendor_name.h"
#include "pjl_cipher.h"
#include "pjl_output.h"
#include "plat/kernel.h"
#include "plat/msxml.h"
#include "plat/printoem.h"
#include "plat/registry.h"
#include "plat/settings.h"
#include "plat/spooler.h"
#include "print_schema_ns.h"
#include "print_ticket.h"
#include "schema_document.h"
#include "store/temp_store.h"
#include "stored_cipher.h"
#include "ticket_commands.h"
#include "user_forms.h"
#include "media_property.h"
#include "model/paper_list.h"
#include "dev_settings.h"
#include "model/default_settings.h"
#include "model/device_options.h"
#include "model/model_table.h"
#include "model/option_lists.h"
#include "separator_page.h"
#include "testsupport.h"
#include "sprinst_escape.h"

// The plug-in's library entry, linked into this test from its core.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID);

namespace zemra::vista {
namespace {

// Three bytes for each UTF-16 unit cover the worst case, since a surrogate pair takes four bytes
// for two units. The length is passed explicitly, so no terminator is counted in the result, and a
// failed conversion leaves an empty string.
std::string Utf8(std::u16string_view s) {
  std::string out(s.size() * 3 + 1, '\0');
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), int(out.size()), nullptr, nullptr);
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}
// A UTF-8 text never has more UTF-16 units than bytes, so the byte count plus one is room enough.
// As in Utf8, the explicit length keeps a terminator out of the result and a failure gives an
// empty string.
std::u16string Wide(std::string_view s) {
  std::u16string out(s.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), int(out.size()));
  out.resize(n > 0 ? size_t(n) : 0);
  return out;
}

// Loads the text into a new DOM document through loadXML, which takes a BSTR that this helper
// allocates and frees itself. With expectParsed false a text that does not parse is no test
// failure: the document is returned as loadXML left it, which is how the tests get a document that
// failed to load.
ComPtr<IXMLDOMDocument2> LoadDoc(const std::string& xml, bool expectParsed = true) {
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc.OutVoid()), S_OK);
  const std::u16string w = Wide(xml);
  BSTR text = SysAllocStringLen(w.data(), UINT(w.size()));
  VARIANT_BOOL ok = VARIANT_FALSE;
  doc->loadXML(text, &ok);
  SysFreeString(text);
  if (expectParsed) {
    EXPECT_EQ(ok, VARIANT_TRUE) << xml;
  }
  return doc;
}

// Gives the DOM's own serialisation, so a test compares against what the DOM writes (attribute
// values in double quotes), not against the text it loaded. The length comes from the BSTR and not
// from a terminator; SysFreeString accepts null, so the empty case needs no branch.
std::string XmlOf(IXMLDOMDocument2* doc) {
  BSTR xml = nullptr;
  doc->get_xml(&xml);
  std::string s = xml ? Utf8(std::u16string_view(xml, SysStringLen(xml))) : std::string();
  SysFreeString(xml);
  return s;
}

// xmllint's verdict on a text: 0 when well-formed.
int Xmllint(const std::string& text, std::string* said) {
  // mkstemp replaces the six X characters in place, so the array must be writable and holds the
  // real file name afterwards, for the command line and for unlink.
  char path[] = "/tmp/zemraw-g-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return -1;
  if (write(fd, text.data(), text.size()) != ssize_t(text.size())) return close(fd), -1;
  close(fd);
  // xmllint reports on its error stream; joining it to the output lets popen's one pipe carry the
  // message into *said, which the tests print when the verdict is not 0.
  FILE* p = popen((std::string("xmllint --noout --nonet ") + path + " 2>&1").c_str(), "r");
  std::array<char, 512> buf;
  while (p && fgets(buf.data(), buf.size(), p)) *said += buf.data();
  // When popen fails the status stays -1, which does not read as a normal exit, so the function
  // answers -1. A shell that cannot find xmllint exits with a non-zero code. In both cases a test
  // that expects 0 fails instead of passing without a check.
  const int status = p ? pclose(p) : -1;
  unlink(path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Counts plain text matches, each search starting one character after the last match. A name is
// therefore also found inside a longer one: callers that mean the exact name end the text with the
// closing quote, so that "JobQZdmPerPageSetting1" with its quote does not match the settings 10 to
// 19.
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Builds a whole document around `body`. An empty framework makes the print-schema framework the
// default namespace, so the root tag gets no prefix. The psk, xsi and xsd prefixes are declared in
// either form. `extra` goes into the root tag as it stands, so it must begin with a blank.
std::string Root(const std::string& framework, const std::string& extra, const std::string& body,
                 const std::string& root = "PrintTicket") {
  const std::string p = framework.empty() ? "" : framework + ":";
  const std::string decl = framework.empty() ? "xmlns" : "xmlns:" + framework;
  return "<" + p + root + " " + decl + "='" + Utf8(kPrintSchemaFrameworkNamespace) + "' xmlns:psk='" +
         Utf8(kPrintSchemaKeywordsNamespace) + "' xmlns:xsi='" + Utf8(kXmlSchemaInstanceNamespace) + "' xmlns:xsd='" +
         Utf8(kXmlSchemaNamespace) + "'" + extra + " version='1'>" + body + "</" + p + root + ">";
}

// ---------------------------------------------------------------------------
// Ticket text: the prefixes a document declares, and the append that keeps
// the document well-formed whatever prefixes it uses.

TEST(TicketText, AppendDeclaresWhatTheDocumentLacksAndClosesUnderItsOwnPrefix) {
  // The private namespaces are what the append may have to declare. The rows differ in what the
  // root already declares: nothing, the namespace under another prefix, or the wanted prefix bound
  // to something else.
  const std::string varnock = Utf8(kVarnockNamespace), devmode = Utf8(kDevmodeNamespace);
  struct Case {
    const char* name;
    std::string xml;
    std::string qzpse;     // the private print-schema prefix text in use
    size_t varnockDecls;   // declarations of the namespace after the append
  } cases[] = {
      {"no private namespace", Root("psf", "", ""), "qz:", 1},
      {"declared under its own prefix", Root("psf", " xmlns:v='" + varnock + "'", ""), "v:", 1},
      {"qz taken by another namespace", Root("psf", " xmlns:qz='urn:someone-else'", ""), "qz1:", 1},
      {"framework under another prefix", Root("p", " xmlns:ns0000='" + devmode + "'", ""), "qz:", 1},
      {"framework as default namespace", Root("", "", ""), "qz:", 1},
  };
  // Wrapping the document settles the prefixes first; the head and closing text are then cut from
  // the document's XML with those prefixes. A prefix that is taken gets a number: with qz bound to
  // another namespace the private one becomes qz1.
  for (const Case& c : cases) {
    ComPtr<IXMLDOMDocument2> doc = LoadDoc(c.xml);
    SchemaDocument wrapper(doc.Get(), u"PrintTicket");
    ASSERT_EQ(wrapper.Status(), S_OK) << c.name;
    EXPECT_EQ(wrapper.Prefixes().qzpse, c.qzpse) << c.name;
    std::string head, closing;
    ASSERT_TRUE(OpenTextForAppend(XmlOf(doc.Get()), wrapper.Prefixes(), "PrintTicket", &head, &closing)) << c.name;
    // The content uses both private prefixes inside attribute values. To an XML parser such a
    // value is plain text, so xmllint would not notice a missing declaration there. The count of
    // the namespace name further down is what shows that it is declared, and declared once.
    const std::string content = "<" + wrapper.Prefixes().psf + "ParameterInit name=\"" + wrapper.Prefixes().qzpse +
                                "JobQZdmJobName\"/><" + wrapper.Prefixes().psf + "Feature name=\"" +
                                wrapper.Prefixes().qzpsd + "JobQZdmX\"/>";
    const std::string text = head + content + closing;
    std::string said;
    EXPECT_EQ(Xmllint(text, &said), 0) << c.name << ": " << said << text;
    EXPECT_EQ(Count(text, varnock), c.varnockDecls) << c.name << ": " << text;
  }
}

// A root written as one self-closing tag has no closing tag to insert before. OpenTextForAppend
// must turn it into an opening tag in `head` and supply the matching end tag in `closing`;
// otherwise the appended feature would stand after the root and the text would have no single root
// element.
TEST(TicketText, SelfClosingRootIsReopened) {
  ComPtr<IXMLDOMDocument2> doc = LoadDoc("<psf:PrintTicket xmlns:psf='" + Utf8(kPrintSchemaFrameworkNamespace) + "'/>");
  SchemaDocument wrapper(doc.Get(), u"PrintTicket");
  std::string head, closing;
  ASSERT_TRUE(OpenTextForAppend(XmlOf(doc.Get()), wrapper.Prefixes(), "PrintTicket", &head, &closing));
  std::string said;
  EXPECT_EQ(Xmllint(head + "<psf:Feature name='qz:A'/>" + closing, &said), 0) << said;
}

// Three text helpers. The escaping must not treat its own output again: "<" becomes "&lt;" and not
// "&amp;lt;". The namespace expansion fills in the prefixes of the record.
// DropParameterPlaceholders removes a closed placeholder and also an unclosed one at the end, so
// "a", "b" and the damaged rest give "ab".
TEST(TicketText, ValuesAreEscapedAndOtherPlaceholdersGiveNothing) {
  std::string v = "a<b>&\"c\"";
  EscapeXmlText(&v);
  EXPECT_EQ(v, "a&lt;b&gt;&amp;&quot;c&quot;");
  SchemaPrefixes p;
  p.psf = "psf:";
  p.qzpse = "qz:";
  EXPECT_EQ(ExpandNamespacePlaceholders("<%s{NS(mspsf)}Feature name=\"%s{NS(qzpse)}X\">", p),
            "<psf:Feature name=\"qz:X\">");
  EXPECT_EQ(DropParameterPlaceholders("a%s{NS(PaperSize),PD}b%s{NS(x"), "ab");
}

// A document text past the limit is refused whole; one at the limit is read.
TEST(TicketText, ADocumentPastTheSizeLimitIsRefused) {
  // Both sides of the limit are tried, so an error of one byte in the comparison shows in one of
  // the two rounds.
  for (const size_t size : {kMaxDocumentText, kMaxDocumentText + 1}) {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.Out()), S_OK);
    // The text goes into the stream in pieces of one mebibyte; the last piece is whatever remains.
    // For the larger size that remainder includes the single byte past the limit.
    const std::string chunk(1u << 20, 'x');
    for (size_t left = size; left;) {
      const ULONG n = ULONG(std::min(left, chunk.size()));
      ULONG written = 0;
      ASSERT_EQ(stream->Write(chunk.data(), n, &written), S_OK);
      left -= n;
    }
    // The writes leave the stream position at the end of the text, so it is set back to the
    // beginning before the read.
    LARGE_INTEGER start{};
    ASSERT_EQ(stream->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
    // The string starts non-empty to show that a refused document clears the output: a caller that
    // overlooked the result would find no text, neither a part of the document nor an older one.
    std::string text = "left over";
    const HRESULT hr = ReadDocumentText(stream.Get(), &text);
    if (size > kMaxDocumentText) {
      EXPECT_EQ(hr, E_FAIL);
      EXPECT_TRUE(text.empty());
    } else {
      EXPECT_EQ(hr, S_OK);
      EXPECT_EQ(text.size(), size);
    }
  }
}

// The feature to remove holds another feature. A removal that stopped at the first closing Feature
// tag would leave the option qz:B and a stray end tag behind, so the nesting has to be followed.
// The quote at the end of a pattern closes the name, which is why the feature whose name goes on
// with "X" stays.
TEST(TicketText, RewriteDropsANestedPrivateFeatureWhole) {
  SchemaPrefixes p;
  p.psf = "psf:";
  const std::string text =
      "<psf:PrintTicket><psf:Feature name=\"qz:JobQZdmUserAuthentication\"><psf:Feature name=\"qz:Sub\">"
      "<psf:Option name=\"qz:A\"/></psf:Feature><psf:Option name=\"qz:B\"/></psf:Feature>"
      "<psf:Feature name=\"qz:JobQZdmUserAuthenticationX\"/><psf:ParameterInit name=\"qz:JobQZdmJobName\">"
      "<psf:Value>x</psf:Value></psf:ParameterInit></psf:PrintTicket>";
  const std::vector<RewritePattern> patterns = {{"qz:JobQZdmUserAuthentication\"", 1}, {"qz:JobQZdmJobName\"", 2}};
  EXPECT_EQ(RemovePatternElements(text, patterns, p),
            "<psf:PrintTicket><psf:Feature name=\"qz:JobQZdmUserAuthenticationX\"/></psf:PrintTicket>");
}

// ---------------------------------------------------------------------------
// Commands: a command joins the fragments it names; damaged lists and counts
// from the command file stay within their bounds.

CommandSection Section(std::string name, std::vector<std::pair<std::string, std::string>> commands) {
  // Builds one command-file section with its entries in the order given. The order matters to the
  // code under test: a count is read from "MAX" when it comes before "PC_01", and a plain
  // capabilities section ends at its "PT_01" entry.
  CommandSection s;
  s.name = std::move(name);
  for (auto& [n, t] : commands) s.commands.push_back({n, t});
  return s;
}

// A command's text is a list of entry names; the texts of those entries are joined and their
// placeholders replaced. The values carry characters that could break the ticket: the markup
// characters of the user name come out escaped, while the line break and quotes of the job name
// are dropped, giving "ReportQ3".
TEST(TicketCommands, ACommandJoinsItsFragmentsAndEscapesItsValues) {
  PjlJobValues values;
  values.userName = "Ann <&> Lee";
  values.jobName = "Report\r\n\"Q3\"";
  values.copies = 3;
  SchemaPrefixes prefixes;
  prefixes.psf = "psf:";
  prefixes.qzpse = "qz:";
  TicketJob job;
  job.job = &values;
  job.prefixes = &prefixes;
  struct Case {
    const char* name;
    std::string list;
    std::string expected;
  } cases[] = {
      {"three fragments", "PT_01,PT_02,PT_03", "<psf:P name=\"qz:U\">Ann &lt;&amp;&gt; Lee</psf:P>"},
      {"a missing fragment adds nothing", "PT_01,PT_09,PT_02,PT_03", "<psf:P name=\"qz:U\">Ann &lt;&amp;&gt; Lee</psf:P>"},
      {"a user text cannot end its value", "PT_01,PT_04,PT_03", "<psf:P name=\"qz:U\">ReportQ3</psf:P>"},
      {"a number", "PT_05", "<psf:C>3</psf:C>"},
      {"an unknown keyword is empty", "PT_06", "<psf:N></psf:N>"},
  };
  for (const Case& c : cases) {
    // The templates hold a quote as a backslash and a quote, as the command file stores it, and
    // the expected texts show the plain quote the writer makes of it. Fragments 1 and 3 are the
    // opening and closing tag; 2 and 4 are values to put between them.
    const CommandSection s = Section("S", {{"Cmd", c.list},
                                           {"PT_01", "<%s{NS(mspsf)}P name=\\\"%s{NS(qzpse)}U\\\">"},
                                           {"PT_02", "%s{API(UserName),80,UTF8,}"},
                                           {"PT_03", "</%s{NS(mspsf)}P>"},
                                           {"PT_04", "%s{API(JobName),80,UTF8,}"},
                                           {"PT_05", "<psf:C>%s{SET(Copies),3,,}</psf:C>"},
                                           {"PT_06", "<psf:N>%s{SET(NoSuchKeyword),3,,}</psf:N>"}});
    std::string out;
    EXPECT_TRUE(WriteTicketCommand(s, "Cmd", job, &out)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  // More than fifty names: the fifty-first is not used.
  std::string list;
  // Fifty names of the entry "a" are followed by one of the entry "b". The expected text is fifty
  // letters "a": the name after the fiftieth is passed over without failing the command.
  for (int i = 0; i < 50; ++i) list += "PT_01,";
  CommandSection s = Section("S", {{"Cmd", list + "PT_02"}, {"PT_01", "a"}, {"PT_02", "b"}});
  std::string out;
  EXPECT_TRUE(WriteTicketCommand(s, "Cmd", job, &out));
  EXPECT_EQ(out, std::string(50, 'a'));
  // A joined text past its capacity drops the command.
  s = Section("S", {{"Cmd", "PT_01,PT_01,PT_01"}, {"PT_01", std::string(1000, 'x')}});
  // The three fragments would join to 3000 characters. The command then answers false and adds
  // nothing, where a cut text could end in the middle of a tag and leave the ticket malformed.
  out.clear();
  EXPECT_FALSE(WriteTicketCommand(s, "Cmd", job, &out));
  EXPECT_TRUE(out.empty());
}

// Copies an ASCII text into a wide settings field.
template <size_t N>
void SetWide(WCHAR (&field)[N], std::string_view text) {
  // Clearing the whole field first and stopping one unit before its end keeps the text terminated:
  // a text longer than the field is cut to N - 1 characters. Each byte becomes one unit, which is
  // right for ASCII texts and for no others.
  std::memset(field, 0, sizeof field);
  for (size_t i = 0; i < text.size() && i + 1 < N; ++i) field[i] = WCHAR(text[i]);
}

// Checks the keywords the ticket path answers itself: cover settings, tab shift, colour profiles
// and media properties. Each row changes a cleared settings record, asks for one keyword, and
// expects the value in the SET form and nothing in the API form.
TEST(TicketCommands, TheTicketPathsOwnKeywordsHaveTheirValues) {
  PjlModel model;
  // The model's lists pair a name and a number with the word sent to the device. A number that is
  // in no list gives "NOSET": in the row for tray 2, type 2 gives THICK, weight 4 gives WEIGHT1,
  // and colour 9, which the list lacks, gives NOSET.
  model.mediaTypes = {{"Plain", 1, "PLAIN"}, {"Thick", 2, "THICK"}};
  model.mediaWeights = {{"W1", 4, "WEIGHT1"}};
  model.mediaColors = {{"White", 6, "WHITE"}};
  CommandFile file;
  // The section "Plain" has an entry "Weight_Class" but none called "Weight". The ticket keyword
  // accepts an entry whose name merely begins with the property and gives "Heavy";
  // FormatMediaProperty, which the capabilities use, compares the whole name and would not take
  // it.
  file.tables[size_t(CommandTableKind::kBeginPage)] = std::vector<CommandSection>{
      {"Plain", {{"Weight_Class", "Heavy"}, {"Recycled", "Yes\\\\No"}}},
      {"Thick", {{"Weight", "Thick<1>"}}},
  };
  SchemaPrefixes prefixes;
  prefixes.psf = "psf:";
  prefixes.qzpsd = "ns0000:";
  const UserFormList forms = {{0x1002, "UserPaper4098", "Card", 100000, 150000}};
  using Setup = std::function<void(OEMDEV&, PjlJobValues&, PjlModel&)>;
  struct Case {
    const char* keyword;
    Setup setup;
    std::string want;
  } cases[] = {
      {"PBMode", [](OEMDEV& s, auto&, auto&) { s.nCoverMode = 3; }, ""},  // no perfect binding: no value
      {"PBMode", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1, s.nCoverMode = 3; }, "2IN1"},
      {"PBMode", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1, s.nCoverMode = 7; }, "BLANK"},
      {"PBTray", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1, s.nCoverTray = 10; }, "PITRAY2,NOSET,NOSET,NOSET"},
      {"PBTray", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1, s.nCoverTray = 14; }, "PBTRAY,NOSET,NOSET,NOSET"},
      {"PBTray", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1, s.nCoverTray = 0; }, "TRAY0,NOSET,NOSET,NOSET"},
      {"PBTray",
       [](OEMDEV& s, auto&, auto&) {
         // Tray 2 takes the second record of PTInfoEach, index 1, so the media of the cover come
         // from the tray's own record and not from the document's media type.
         s.bPerfectBinding = 1, s.nCoverTray = 2;
         s.PTInfoEach[1].nPaperType2 = 2, s.PTInfoEach[1].nPaperWeight = 4, s.PTInfoEach[1].nPaperColor = 9;
       },
       "TRAY2,THICK,WEIGHT1,NOSET"},
      {"PBDuplex", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1, s.bCoverDuplex = 1; }, "ON"},
      {"PBTrim", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1; }, "OFF"},
      {"PBSpin", [](OEMDEV& s, auto&, auto&) { s.bPerfectBinding = 1, s.nSpinWidth_mm = 12; }, "12"},
      {"TISInfo", [](OEMDEV& s, auto&, auto&) { s.nTABWidth_mm = 15; }, ""},
      {"TISInfo", [](OEMDEV& s, auto&, auto&) { s.bTABImageShift = 1, s.nTABWidth_mm = 15; }, "15"},
      {"ColAdj_DestinationProf_Img", [](OEMDEV&, auto&, auto&) {}, "Automatic"},
      {"ColAdj_DestinationProf_Img",
       [](OEMDEV& s, auto&, auto&) { s.nImageDestColor = 1, SetWide(s.ImageDestSc.szDownloadName, "Dest<1>"); }, "Dest&lt;1&gt;"},
      {"ColAdj_DestinationProf_Text",
       [](OEMDEV& s, auto&, auto&) { s.nCharDestColor = 1, SetWide(s.CharDestSc.szDownloadName, "TextDest"); }, "TextDest"},
      {"ColAdj_SourceProfile_Graph", [](OEMDEV&, auto&, auto&) {}, "DEVICE"},
      {"ColAdj_SourceProfile_Graph", [](OEMDEV& s, auto&, auto&) { s.nGraphicsRGBColor = 133; }, "PAL"},
      {"ColAdj_SourceProfile_Graph", [](OEMDEV& s, auto&, auto&) { s.nGraphicsRGBColor = 141; }, "BlueAdjustRGB"},
      {"ColAdj_SourceProfile_Graph", [](OEMDEV& s, auto&, auto&) { s.nGraphicsRGBColor = 200; }, "sRGB"},
      {"ColAdj_SourceProfile_Text",
       [](OEMDEV& s, auto&, auto&) { s.nCharRGBColor = 256, SetWide(s.CharRGBSc.szDownloadName, "MyRGB"); }, "MyRGB"},
      {"ColAdj_SimulationProf", [](OEMDEV& s, auto&, auto&) { s.nSimProfileMode = 3; }, "CommercialPress"},
      {"ColAdj_SimulationProf", [](OEMDEV& s, auto&, auto&) { s.nSimProfileMode = 6; }, "None"},
      {"ColAdj_SimulationProf",
       [](OEMDEV& s, auto&, auto&) { s.nSimProfileMode = 128, SetWide(s.SimProfile.szDownloadName, "Press\"X"); }, "PressX"},
      {"Weight", [](OEMDEV& s, auto&, auto&) { s.nMediaType = 1; }, "Heavy"},  // the first name that begins so
      {"Weight", [](OEMDEV& s, auto&, auto&) { s.nMediaType = 2; }, "Thick&lt;1&gt;"},
      {"Weight", [](OEMDEV& s, auto&, auto&) { s.nMediaType = 3; }, "Undefined"},
      {"Recycled", [](OEMDEV& s, auto&, auto&) { s.nMediaType = 1; }, "Yes\r\nNo"},
      {"Material", [](OEMDEV& s, auto&, auto&) { s.nMediaType = 1; }, "None"},
      // Media kept per tray: the document tray's record, the automatic
      // tray's own media, nothing for a tray without a record.
      {"Weight",
       [](OEMDEV& s, auto&, PjlModel& m) {
         // With the media kept per tray, the document's tray is found by the value its record
         // holds and not by its position: source 3 is matched by the record at index 4. That
         // record's media type 2 then wins over the document's type 1, hence the Thick weight.
         m.features = {{"PaperSourceTraySetting", "Enable"}};
         s.nMediaType = 1, s.nDefaultSource = 3, s.PTInfoEach[4].nValue = 3, s.PTInfoEach[4].nPaperType2 = 2;
       },
       "Thick&lt;1&gt;"},
      {"Weight",
       [](OEMDEV& s, auto&, PjlModel& m) {
         // Source 7 reads the separate record PTInfoAuto, so the media type 1 set there gives the
         // weight of "Plain" although the document's own media type was left at 0.
         m.features = {{"PaperSourceTraySetting", "Enable"}};
         s.nDefaultSource = 7, s.PTInfoAuto.nPaperType2 = 1;
       },
       "Heavy"},
      {"Weight",
       [](OEMDEV& s, auto&, PjlModel& m) {
         // No record has the value 4. The keyword does not fall back to the document's media type
         // 1, which would have given "Heavy"; it gives the default word for a weight.
         m.features = {{"PaperSourceTraySetting", "Enable"}};
         s.nMediaType = 1, s.nDefaultSource = 4;
       },
       "Undefined"},
  };
  // Settings, values and a copy of the model are made anew for each row, because a row's setup may
  // add features to the model that would otherwise change the answers of the rows after it.
  for (const Case& c : cases) {
    OEMDEV settings{};
    PjlJobValues values;
    PjlModel m = model;
    c.setup(settings, values, m);
    values.settings = &settings;
    values.model = &m;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    job.userForms = &forms;
    job.file = &file;
    job.dmPaperWidth = job.outputPaperWidth = 2100;
    job.dmPaperLength = 900;
    job.outputPaperLength = 3500;
    const std::string placeholder = std::string("%s{SET(") + c.keyword + "),255,UTF8,}";
    // The same keyword is asked for in both forms of the placeholder. Both commands must succeed:
    // a keyword without a value leaves its place in the text empty and does not drop the command.
    for (const char* form : {"SET", "API"}) {
      const std::string text = "<v>" + (form[0] == 'A' ? "%s{API(" + std::string(c.keyword) + "),255,UTF8,}" : placeholder) + "</v>";
      const CommandSection s = Section("S", {{"Cmd", "PT_01"}, {"PT_01", text}});
      std::string out;
      EXPECT_TRUE(WriteTicketCommand(s, "Cmd", job, &out)) << c.keyword << " " << form;
      // The API form asks for a value of the system: these give none.
      EXPECT_EQ(out, "<v>" + (form[0] == 'A' ? std::string() : c.want) + "</v>") << c.keyword << " " << form << " want " << c.want;
    }
  }
}

// A placeholder's value as a one-placeholder command writes it.
std::string KeywordValue(const TicketJob& job, const std::string& placeholder) {
  // Wraps the placeholder in "<v>" and "</v>", three and four characters, and cuts them off again:
  // of "<v>12</v>", nine characters, two are returned from offset 3. A dropped command and a text
  // too short for the wrapping come back in angle brackets, so neither can be taken for an empty
  // value.
  const CommandSection s = Section("S", {{"Cmd", "PT_01"}, {"PT_01", "<v>" + placeholder + "</v>"}});
  std::string out;
  if (!WriteTicketCommand(s, "Cmd", job, &out)) return "<dropped>";
  return out.size() >= 7 ? out.substr(3, out.size() - 7) : "<" + out + ">";
}

// The paper keywords read the job's paper (the effective paper's entry and
// record), not the rendering side's output paper: the print-schema name of
// the entry, the size the job is printed on, a user form's own name and
// size.
TEST(TicketCommands, ThePaperKeywordsReadTheJobsPaper) {
  SchemaPrefixes prefixes;
  prefixes.psf = "psf:", prefixes.psk = "psk:", prefixes.qzpsd = "ns0000:";
  // The form's size is in thousandths of a millimetre, while the paper records below are in
  // tenths. That is why a paper width of 2100 is expected as "210000" and the form's 100000 as
  // "100000".
  const UserFormList forms = {{0x1002, "UserPaper4098", "Card", 100000, 150000}};
  auto paper = [](INT32 id, const char* text, INT32 w, INT32 l) {
    TicketPaper p;
    p.found = true, p.id = id, p.text = text, p.record.nWidth = w, p.record.nLength = l;
    return p;
  };
  // The user form 0x1002 has a record with size 0, so its size can only come from the form list.
  // Its print-schema name counts from the first form id: 0x1002 less 0x1001 gives UserForm1. A
  // form the list lacks gives no name and the size 0.
  struct Case {
    const char* name;
    INT16 own;
    std::optional<TicketPaper> paper;
    bool tab;  // the per-page list holds a tab entry
    const char* outPaper;
    const char* width;
    const char* length;
  } cases[] = {
      {"model paper", 9, paper(9, "%s{NS(mspsk)}ISOA4", 2100, 2970), false, "psk:ISOA4", "210000", "297000"},
      {"printed on A3", 9, paper(9, "%s{NS(mspsk)}ISOA4", 2970, 4200), false, "psk:ISOA4", "297000", "420000"},
      {"tab entry in the list", 9, paper(9, "%s{NS(mspsk)}ISOA4", 2100, 2970), true, "psk:ISOA4", "210000", "297000"},
      {"entry without a name", 256, paper(256, "", 1500, 2500), false, "", "150000", "250000"},
      {"user form", 0x1002, paper(0x1002, "", 0, 0), false, "ns0000:UserForm1", "100000", "150000"},
      {"user form the printer lacks", 0x1005, paper(0x1005, "", 0, 0), false, "", "0", "0"},
      {"no paper", 70, std::nullopt, false, "", "0", "0"},
  };
  // The values record carries an output paper, A3, that differs from the job's paper. A keyword
  // that read it by mistake would give 297000 by 420000 in the A4 rows.
  for (const Case& c : cases) {
    OEMDEV s{};
    s.nPaperSize = c.own;
    PjlJobValues values;
    values.settings = &s;
    // The rendering side's paper, which these keywords do not read.
    values.outPaperId = 8, values.outPaperName = "A3", values.outPaperWidth = 2970, values.outPaperLength = 4200;
    values.hasTabEntry = c.tab;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    job.userForms = &forms;
    if (c.paper) job.paper = &*c.paper;
    EXPECT_EQ(KeywordValue(job, "%s{SET(OutPaperSize),64,UTF8,}"), c.outPaper) << c.name;
    EXPECT_EQ(KeywordValue(job, "%s{SET(MediaSizeWidth),10,,}"), c.width) << c.name;
    EXPECT_EQ(KeywordValue(job, "%s{SET(MediaSizeHeight),10,,}"), c.length) << c.name;
    std::vector<std::string> names;
    // The paper section picks its command by the paper's id: the custom entry 256 takes the
    // command for a custom size, and the other rows, a user form or a missing paper among them,
    // take the command that names the paper.
    TicketSectionCommands("OutPaperSize", job, &names);
    const bool custom = c.paper && (c.paper->id == 256);
    EXPECT_EQ(names, std::vector<std::string>{custom ? "OutPaperCustomM" : "OutPaperSize"}) << c.name;
  }
}

// The custom sizes stay within the model's custom-paper range: the normal
// range, widened by the long-length range when the model offers long
// paper, then narrowed to the limits of the paper table's custom-size
// entry (when the model gives them). In micrometres from the public
// DEVMODE's size, in hundred-thousandths of an inch from the output
// paper's.
TEST(TicketCommands, CustomSizesStayWithinTheModelsRange) {
  // Sizes and limits are in tenths of a millimetre. The entry's minimum width 1050 lies above the
  // normal minimum 1000, and its maximum 3200 between the normal maximum 3000 and the long one
  // 3300, so each row shows which limit was applied.
  ModelTable mt{};
  mt.wUserPaperWidthMin = 1000, mt.wUserPaperWidthMax = 3000;
  mt.wUserPaperLengthMin = 1480, mt.wUserPaperLengthMax = 4320;
  mt.wLongPaperWidthMin = 2100, mt.wLongPaperWidthMax = 3300;
  mt.wLongPaperLengthMin = 4320, mt.wLongPaperLengthMax = 12000;
  // The custom-size entry's limits.
  mt.nUserPaperWidthMin = 1050, mt.nUserPaperWidthMax = 3200;
  mt.nUserPaperLengthMin = 1480, mt.nUserPaperLengthMax = 9000;
  // Two rows traced: width 3300 with long paper is within the widened range, 1000 to 3300, and
  // then cut to the entry's 3200, giving 320000. Without long paper 3100 stops at 3000. In inches
  // the value is exact to a thousandth: 210 mm is 8.2677 inches, written as 826800.
  struct Case {
    const char* name;
    bool longPaper, entryLimits, model;
    const char* keyword;
    INT32 size;
    const char* want;
  } cases[] = {
      {"within", false, true, true, "CustomPaperWidthM", 2100, "210000"},
      {"within, inches", false, true, true, "CustomPaperWidthI", 2100, "826800"},
      {"below the entry's minimum", false, true, true, "CustomPaperWidthM", 1000, "105000"},
      {"at the entry's minimum", false, true, true, "CustomPaperWidthM", 1050, "105000"},
      {"above the normal maximum", false, true, true, "CustomPaperWidthM", 3100, "300000"},
      {"at the normal maximum", false, true, true, "CustomPaperWidthM", 3000, "300000"},
      {"above, inches", false, true, true, "CustomPaperWidthI", 3100, "1181100"},
      {"long paper: the long maximum, cut to the entry's", true, true, true, "CustomPaperWidthM", 3300, "320000"},
      {"long paper: long length", true, true, true, "CustomPaperHeightM", 8000, "800000"},
      {"long paper: past the entry's length", true, true, true, "CustomPaperHeightM", 12000, "900000"},
      {"long paper: length in inches", true, true, true, "CustomPaperHeightI", 12000, "3543300"},
      {"without long paper the length stops at the normal range", false, true, true, "CustomPaperHeightM", 8000, "432000"},
      {"below the length range", false, true, true, "CustomPaperHeightM", 900, "148000"},
      {"no entry limits: the normal minimum", false, false, true, "CustomPaperWidthM", 900, "100000"},
      {"no entry limits: the long maximum", true, false, true, "CustomPaperHeightM", 13000, "1200000"},
      {"no model: not limited", false, true, false, "CustomPaperWidthM", 900, "90000"},
  };
  SchemaPrefixes prefixes;
  for (const Case& c : cases) {
    ModelTable m = mt;
    m.bUseLongLengthPaper = c.longPaper;
    // Entry limits of 0 mean that the entry gives none. The range from the model's own fields then
    // stands unchanged, so 900 is raised to 1000 and not to 1050.
    if (!c.entryLimits) m.nUserPaperWidthMin = m.nUserPaperWidthMax = m.nUserPaperLengthMin = m.nUserPaperLengthMax = 0;
    OEMDEV s{};
    PjlJobValues values;
    values.settings = &s;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    job.model = c.model ? &m : nullptr;
    // The metric keywords read the DEVMODE's size and the inch keywords the output paper's. Both
    // get the row's size here, so one table serves both kinds.
    job.dmPaperWidth = job.dmPaperLength = job.outputPaperWidth = job.outputPaperLength = c.size;
    EXPECT_EQ(KeywordValue(job, std::string("%s{SET(") + c.keyword + "),10,,}"), c.want) << c.name;
  }
}

// A ciphered value of the ticket read back with the key the job's cipher
// takes (key id 2, model id 0): the hexadecimal text to bytes, deciphered;
// on the DES path the 64 characters of the padded text.
std::string DecipherTicketValue(const std::string& hex, bool aes) {
  // Undoes what the ticket writer does to a ciphered value: two hexadecimal digits make one byte.
  // std::stoi throws on a text that does not begin with a hexadecimal digit, so callers check the
  // characters first to get a readable failure.
  std::vector<BYTE> b;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(BYTE(std::stoi(hex.substr(i, 2), nullptr, 16)));
  // One zero byte is added behind the data, so the buffer is one longer than the ciphered text.
  // The lengths handed on below therefore subtract it again.
  b.resize(b.size() + 1, 0);
  if (aes) {
    const DWORD n = cipher::AesDecryptText(b.data(), DWORD(b.size() - 1), DWORD(b.size()), nullptr, 2, 0);
    return n ? std::string(reinterpret_cast<const char*>(b.data()), n) : "<undecipherable>";
  }
  // On the DES path the ciphered result has one fixed length, whatever the length of the value.
  // The padding stays in the returned text, so the caller compares with a padded text too.
  if (b.size() - 1 != cipher::kPjlDesResultBytes) return "<not 72 bytes>";
  cipher::DesModeDecrypt(b.data(), cipher::kPjlDesResultBytes, 2, 0);
  return std::string(reinterpret_cast<const char*>(b.data()), cipher::kPjlDesPlainBytes);
}

// Placeholders that ask for a cipher go out enciphered whatever family
// their keyword is of: the interim answers, the per-page numbers, the
// ticket path's own keywords and the XPS job id, as the shared keywords do.
// On the DES path even an empty value is enciphered, as 64 '+'; on the
// AES path an empty value stays empty.
TEST(TicketCommands, CipheredPlaceholdersOfEveryKindGoOutEnciphered) {
  // The key material has to be loaded from the package folder before anything is enciphered; the
  // test stops here if that fails, since the comparisons below could say nothing without it.
  const std::u16string dir = Wide(std::string(ZEMRA_PACKAGE_DIR) + "/3/");
  ASSERT_TRUE(cipher::LoadKeyMaterial(dir.c_str()));
  SchemaPrefixes prefixes;
  PjlInterimRecord interim;
  interim.count = 1;
  interim.screenId = "Screen7";
  PjlInterimControl control;
  control.id = "Room";
  control.type = 1;
  control.text = "Room <12>";
  interim.controls.push_back(control);
  // The rows take one keyword or more from each family of the comment above and name AES and DES
  // in turn. The last two have no value: an empty host name and a cover mode without perfect
  // binding.
  struct Case {
    const char* placeholder;
    std::string clear;
  } cases[] = {
      {"%s{SET(InpStringValue),64,UTF8,AES}", "Room <12>"},
      {"%s{SET(InpControlID),64,,DES}", "Room"},
      {"%s{SET(InterimScreenID),64,,AES}", "Screen7"},
      {"%s{SET(InpControlCount),8,,DES}", "1"},
      {"%s{SET(PPSIndex2),8,,DES}", "2"},
      {"%s{SET(TISInfo),8,,DES}", "15"},
      {"%s{SET(DriverJobId_XPS),64,,AES}", "00112233-20261217"},
      {"%s{SET(Copies),64,,AES}", "1"},
      {"%s{SET(HostName),64,,DES}", ""},
      {"%s{SET(PBMode),64,,DES}", ""},  // no perfect binding: no value
  };
  // The kind in the model decides the cipher, not the word in the placeholder: each row, whether
  // it names AES or DES, is read back in both rounds with the model's algorithm.
  for (const bool aes : {true, false}) {
    PjlCipherModel model;
    model.kind = aes ? kPjlCipherKindAes : kPjlCipherKindDes;
    model.defaultKeyId = 2, model.defaultModelId = 0;
    PjlJobCipher jobCipher;
    jobCipher.model = &model;
    OEMDEV s{};
    s.bTABImageShift = 1, s.nTABWidth_mm = 15;
    PjlJobValues values;
    values.settings = &s;
    values.cipher = &jobCipher;
    values.interim = &interim;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    job.xpsJobId = "00112233-20261217";
    for (const Case& c : cases) {
      const std::string what = std::string(c.placeholder) + (aes ? " AES" : " DES");
      const std::string v = KeywordValue(job, c.placeholder);
      ASSERT_NE(v, "<dropped>") << what;
      // An empty value on the AES path has nothing to decipher, so the row ends here. On the DES
      // path it goes on, since even then 64 ciphered characters are expected.
      if (aes && c.clear.empty()) {
        EXPECT_EQ(v, "") << what;
        continue;
      }
      ASSERT_FALSE(v.empty()) << what;
      // The value must be upper-case hexadecimal text and nothing else. This also guards the
      // conversion in DecipherTicketValue, and it fails if a keyword's clear text slipped through.
      EXPECT_EQ(v.find_first_not_of("0123456789ABCDEF"), std::string::npos) << what << " " << v;
      // The DES path fills the text with "+" up to 64 characters before it is enciphered: "Room"
      // is expected as its four letters and sixty plus signs. The AES path keeps the value's own
      // length.
      const std::string want = aes ? c.clear : c.clear + std::string(cipher::kPjlDesPlainBytes - c.clear.size(), '+');
      EXPECT_EQ(DecipherTicketValue(v, aes), want) << what;
    }
    // The secure-print password as the settings store it goes out
    // enciphered; under the device's hardened security it gives no value.
    BYTE stored[73] = {};
    // EncryptPassword works in place and answers the length of the result. The buffer is larger
    // than the password because the enciphered form needs more room than the eight clear
    // characters.
    std::memcpy(stored, "s3cretPW", 8);
    const DWORD length = EncryptPassword(nullptr, stored, sizeof stored);
    ASSERT_GT(length, 0u);
    std::memcpy(values.secPassword.bytes, stored, sizeof stored);
    values.secPassword.width = sizeof stored, values.secPassword.length = INT32(length);
    // In the hardened round the password gives no value. On the AES path the result is then empty;
    // on the DES path it is the same padded, enciphered text as for other empty values, so the
    // comparison expects 64 plus signs.
    for (const bool hardened : {false, true}) {
      values.hardSecuritySwitch = hardened;
      const std::string clear = hardened ? "" : "s3cretPW";
      const std::string v = KeywordValue(job, "%s{SET(SecPassword),72,,DES}");
      if (aes && hardened) {
        EXPECT_EQ(v, "");
        continue;
      }
      EXPECT_EQ(DecipherTicketValue(v, aes), aes ? clear : clear + std::string(cipher::kPjlDesPlainBytes - clear.size(), '+'))
          << "hardened " << hardened << (aes ? " AES" : " DES");
    }
  }
}

// Bad model data: a command file without the job-header table writes no
// content and removes nothing; a damaged template drops its own command
// only.
TEST(TicketCommands, MissingOrDamagedCommandFilesWriteWhatTheyCan) {
  // A command file without tables must be harmless to the three entry points: the job content, the
  // document event's content and the list of rewrite patterns come back empty.
  PjlJobValues values;
  values.copies = 2;
  SchemaPrefixes prefixes;
  prefixes.psf = "psf:";
  TicketJob job;
  job.job = &values;
  job.prefixes = &prefixes;
  EXPECT_EQ(BuildTicketJobContent(CommandFile{}, job), "");
  EXPECT_EQ(BuildDocEventContent(CommandFile{}, job, 0x2A), "");
  EXPECT_TRUE(CollectRewritePatterns(CommandFile{}, prefixes, 0x2A).empty());
  CommandFile file;
  // The first command's placeholder has no closing brace. That command is lost as a whole, its
  // "<a>" included, and the second still writes "<b>2</b>". Half a command would leave an open tag
  // in the ticket.
  file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{
      Section("NonUI2", {{"OsType32bit", "PT_01"},
                         {"PT_01", "<a>%s{SET(Copies),3,,</a>"},  // no closing brace
                         {"DrvVersion", "PT_02"},
                         {"PT_02", "<b>%s{SET(Copies),3,,}</b>"}}),
  };
  EXPECT_EQ(BuildTicketJobContent(file, job), "<b>2</b>");
}

// The simulation profile goes to the device only with custom or detailed
// colour settings; otherwise the job simulates none.
TEST(TicketCommands, TheSimulationProfileNeedsCustomOrDetailedColour) {
  // The section asks for the simulation profile by the same keyword as the test of the ticket
  // path's keywords, where mode 3 gives "CommercialPress". What changes from row to row is whether
  // the colour settings let that mode count.
  CommandFile file;
  file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{
      Section("XPS_SimulatioProfile", {{"ColAdj_SimProf", "PT_01"}, {"PT_01", "<s>%s{SET(ColAdj_SimulationProf),64,,}</s>"}}),
  };
  SchemaPrefixes prefixes;
  struct Case {
    int colorMatch, matchSettings;
    std::string want;
  } cases[] = {
      {0, 0, "<s>None</s>"},
      {8, 0, "<s>CommercialPress</s>"},  // custom
      {2, 1, "<s>CommercialPress</s>"},  // detailed
  };
  // Colour code 8 counts as custom by itself. Code 2 with match settings 1 counts as detailed.
  // With both at 0 the job is plain and the same mode 3 is written as "None".
  for (const Case& c : cases) {
    OEMDEV settings{};
    settings.nSimProfileMode = 3;
    settings.nColorMatch = BYTE(c.colorMatch);
    settings.ColorAdjustMFP.nMatchSettings = decltype(settings.ColorAdjustMFP.nMatchSettings)(c.matchSettings);
    PjlJobValues values;
    values.settings = &settings;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    // The text is built for a plain job as if the mode were another one, so the check after it
    // matters: the caller's settings must come back with mode 3 and not with the replacement used
    // for writing.
    EXPECT_EQ(BuildTicketJobContent(file, job), c.want) << c.colorMatch << " " << c.matchSettings;
    // The job's own settings keep their profile.
    EXPECT_EQ(settings.nSimProfileMode, 3);
  }
}

// A plain job's destination profiles come from the colour-setting list, so
// the device object's per-object profiles lose their source; custom and
// detailed colour settings keep them.
TEST(TicketCommands, APlainJobDropsTheDestinationProfileSources) {
  // The three sections differ in name but share one command, so the number of "<d/>" in the result
  // tells how many of them were written.
  CommandFile file;
  std::vector<CommandSection> sections;
  for (const char* name : {"XPS_DestinationProf_Text", "XPS_DestinationProf_Img", "XPS_DestinationProf_Graph"})
    sections.push_back(Section(name, {{"ColAdj_DestinationProf", "PT_01"}, {"PT_01", "<d/>"}}));
  file.tables[size_t(CommandTableKind::kPjlStart)] = sections;
  SchemaPrefixes prefixes;
  struct Case {
    int colorMatch, matchSettings;
    bool only;  // only the one section the list holds
    std::string want;
    INT32 text, img, graph;
  } cases[] = {
      {0, 0, false, "", 0, 0, 0},             // plain: all three reset
      {2, 0, true, "", 5, 0, 5},              // plain, only the image section listed
      {8, 0, false, "<d/><d/><d/>", 5, 5, 5},  // custom
      {2, 1, false, "<d/><d/><d/>", 5, 5, 5},  // detailed
  };
  // With the list cut to the image section, the image source alone is reset and the others keep
  // their 5. The reset is thus tied to a section being worked through, not to the job as a whole.
  for (const Case& c : cases) {
    CommandFile f = file;
    if (c.only) f.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{sections[1]};
    OEMDEV settings{};
    settings.nColorMatch = BYTE(c.colorMatch);
    settings.ColorAdjustMFP.nMatchSettings = decltype(settings.ColorAdjustMFP.nMatchSettings)(c.matchSettings);
    // All three sources start from 5, a value other than the 0 they are reset to, so a reset can
    // be seen.
    settings.CharDestSc.dwSrcType = settings.ImageDestSc.dwSrcType = settings.GraphDestSc.dwSrcType = 5;
    PjlJobValues values;
    values.settings = &settings;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    // Without the device object's record nothing is changed.
    EXPECT_EQ(BuildTicketJobContent(f, job), c.want);
    // The record is packed: its fields are read into locals.
    auto sources = [&] { return std::array<INT32, 3>{settings.CharDestSc.dwSrcType, settings.ImageDestSc.dwSrcType, settings.GraphDestSc.dwSrcType}; };
    EXPECT_EQ(sources(), (std::array<INT32, 3>{5, 5, 5}));
    // The second build has the device object's record and may change it; the first had none and
    // was shown to leave the sources at 5. The text is the same in both, so the reset does not
    // affect what is written.
    job.deviceSettings = &settings;
    EXPECT_EQ(BuildTicketJobContent(f, job), c.want) << c.colorMatch << " " << c.matchSettings;
    EXPECT_EQ(sources(), (std::array<INT32, 3>{c.text, c.img, c.graph})) << c.colorMatch << " " << c.matchSettings;
  }
}

// The ticket path's own section rules, where they differ from the job
// header's on the rendering side.
TEST(TicketCommands, TheTicketPathsSectionRules) {
  using Setup = std::function<void(OEMDEV&, PjlModel&, PjlJobValues&)>;
  const Setup nothing = [](OEMDEV&, PjlModel&, PjlJobValues&) {};
  // Adds a feature to the row's model. Rows that use it capture this lambda by reference, so it
  // must be declared before the table and live as long as it.
  auto feature = [](PjlModel& m, const char* key, const char* value) { m.features.emplace_back(key, value); };
  // Each row changes a cleared record and names the one section to ask for. An empty list of
  // commands means that the section writes nothing, which is not the same as a command that
  // switches something off: "page number off" expects such a command, "no box" expects none.
  struct Case {
    const char* what;
    Setup setup;
    const char* section;
    std::vector<std::string> want;
  } cases[] = {
      {"secure print", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 3; }, "JobRetention", {"SecurePrint", "SecurePrint2"}},
      {"secure print, device switch alone", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 3, j.hardSecuritySwitch = true; }, "JobRetention", {"SecurePrint"}},
      {"hold", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 2; }, "JobRetention", {"PrintHold"}},
      {"box without number", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 7; }, "BoxHold", {"BoxFileName"}},
      {"box with number", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.outputMethod = 8, j.boxNumber = "12"; }, "BoxHold", {"BoxNum", "BoxFileName"}},
      {"no box", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.boxNumber = "12"; }, "BoxHold", {}},
      {"authentication on unless the model says otherwise", nothing, "UserAuthentication", {"PublicUser", "PublicUserPassword", "UserAuthSVType_None"}},
      {"authentication off by the model", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { feature(m, "UserAuthentication_M", "Disable"); }, "UserAuthentication", {"UserAuthenticationOFF"}},
      {"authentication off on the device, touch and print", [](OEMDEV& s, PjlModel&, PjlJobValues& j) { s.nOutputMethod = j.outputMethod = 10, j.devOptions = {{"DevUserAuthentication", "DevUserAuthentic_Dis"}}; }, "UserAuthentication", {}},
      {"orientation is the settings' own under 2-up", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nOrientation = 1, s.bNup = 1, s.nNup = 1; }, "Orientation", {"Portrait"}},
      {"landscape", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nOrientation = 2; }, "Orientation", {"Landscape"}},
      {"bottom binding", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.bindingEdge = 7; }, "BindingEdge", {"BottomBinding"}},
      {"top binding", [](OEMDEV&, PjlModel&, PjlJobValues& j) { j.bindingEdge = 17; }, "BindingEdge", {"TopBinding"}},
      {"header page, model silent", nothing, "WithHeaderPage", {"WithHeaderPageOFF"}},
      {"header page by the driver", [&](OEMDEV&, PjlModel& m, PjlJobValues&) { feature(m, "SeparatePagePrint", "Driver"); }, "WithHeaderPage", {}},
      {"numbering on a newer PJL", [&](OEMDEV& s, PjlModel& m, PjlJobValues&) { feature(m, "HeaderFooterNumber", "Number"), s.bNumbering = 1; }, "Numbering", {"NumberingAllPages"}},
      {"numbering without the model switch", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNumbering = 1; }, "Numbering", {"NumberingNone"}},
      {"page number, dialog type 1 by default", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.DateTimePageNo.bPageNo = 1; }, "DPE_PageNumber", {"DPE_PageNumPrintNotCover"}},
      {"page number off", nothing, "DPE_PageNumber", {"DPE_PageNumberOFF"}},
      {"page number, dialog type 2", [&](OEMDEV& s, PjlModel& m, PjlJobValues&) { feature(m, "DateTimePage_DlgType", "TYPE2"), s.DateTimePageNo.bPageNo = 1; }, "DPE_PageNumber", {}},
      {"custom proof", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 8, s.ColorImage.nColorChg = 2; }, "Img_RGBColorMatch", {"Img_Proof"}},
      {"custom match", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 8, s.ColorChar.nColorChg = 3; }, "Text_RGBColorMatch", {"Text_Match"}},
      {"custom ultra detail", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 8, s.ColorGraphics.nScreen = 0; }, "Graph_Halftone", {"Graph_UltraDetail"}},
      {"document list", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 1; }, "Img_Halftone", {"Img_Detail"}},
      {"list without the pair", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 1; }, "Img_RGBGray", {}},
      {"no list of that name", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 5; }, "Img_Halftone", {}},
      {"custom profile", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 8; }, "Img_RGBProf", {"ColAdj_RGBProf"}},
      {"listed profile", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 1; }, "Text_RGBProf", {"ColAdj_RGBProf"}},
      {"profile without a list", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 5; }, "Text_RGBProf", {}},
      {"edge from the list", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 1; }, "Text_Edge", {"Text_EdgeON"}},
      {"edge, list without the pair", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 1, s.bTonerSave = 1; }, "Graph_Edge", {}},
      {"edge without a list follows toner save", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 5, s.bTonerSave = 1; }, "Graph_Edge", {"Graph_EdgeON"}},
      {"image edge without a list", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 5, s.bTonerSave = 1; }, "Img_Edge", {"Img_EdgeOFF"}},
      {"custom edge", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 8, s.bImageEdgeEnhance = 1; }, "Img_Edge", {"Img_EdgeON"}},
      {"graphics from the list", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.nColorMatch = 1; }, "Graphics", {"Graph_MatchImage"}},
      {"match type, all", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.ColorAdjustMFP.MatchAll.nType = 2; }, "ColAdj_ColorMatchType", {"CM_TypePhoto"}},
      {"match type, each", [](OEMDEV& s, PjlModel&, PjlJobValues&) {
         // Three objects are matched separately, and the digit at the end of a command tells which
         // one it is for. Text has type 1 and gives Vivid1, the middle object was left at 0 and
         // gives Auto2, and the third has type 3 and gives Color3.
         s.ColorAdjustMFP.nMatchSettings = 1, s.ColorAdjustMFP.EachText.Match.nType = 1, s.ColorAdjustMFP.EachEtcType2.Match.nType = 3; },
       "ColAdj_ColorMatchType", {"CM_TypeVivid1", "CM_TypeAuto2", "CM_TypeColor3"}},
      {"match type, other", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.ColorAdjustMFP.nMatchSettings = 2; }, "ColAdj_ColorMatchType", {}},
      // Section names shorter than the colour rules' object prefixes.
      {"2-up", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNup = 1, s.nNup = 1; }, "Nup", {"2up"}},
      {"a poster code is no N-up", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bNup = 1, s.nNup = 8; }, "Nup", {}},
      {"trim", [](OEMDEV& s, PjlModel&, PjlJobValues&) { s.bTrim = 1; }, "Trim", {"TrimON"}},
  };
  // The model's one colour list, Color_Doc, is the one that colour code 1 leads to. Code 5 finds
  // no list and code 8 takes the custom settings, so the rows cover a pair found, a pair missing,
  // a list missing and no list needed.
  for (const Case& c : cases) {
    OEMDEV settings{};
    PjlModel model;
    model.colorLists = {{"Color_Doc", {{"Img_Halftone", "Img_Detail"}, {"Text_RGBProf", "Text_AdobeRGB1998"}, {"Text_Edge", "Text_EdgeON"},
                                       {"Graphics", "Graph_MatchImage"}}}};
    PjlJobValues values;
    c.setup(settings, model, values);
    values.settings = &settings;
    values.model = &model;
    TicketJob job;
    job.job = &values;
    std::vector<std::string> names;
    TicketSectionCommands(c.section, job, &names);
    EXPECT_EQ(names, c.want) << c.what;
  }
}

// Section names of any length, the prefixes of the rules' names among them,
// are answered without throwing, by the rules and by the XPS settings, with
// plain, listed and custom colour settings.
TEST(TicketCommands, AnySectionNameIsAnsweredWithoutThrowing) {
  // The odd names have no separator, nothing after it, or a number too large for 32 bits. They
  // would make a rule throw if it took a part of the name past its end or converted the number
  // without a check.
  std::vector<std::string> names = {"", "N", "X", "Embeded", "Embeded_", "Embeded_99999999999"};
  for (const char* full : {"Img_RGBColorMatch", "Text_RGBGray", "Graph_Halftone", "XPS_DestinationProf_Graph",
                           "ColAdj_ColorMatchType", "DPE_PageNumPosition", "HFE_FootStartNum", "CPE_CP_Pattern"})
    for (size_t n = 0; n <= std::strlen(full); ++n) names.emplace_back(full, n);
  // The three codes lead through the plain, the listed and the custom colour rules. The names are
  // tried with each of them, because the colour rules look at the beginning of a section name in
  // different branches.
  for (const int match : {0, 1, 8}) {
    OEMDEV settings{};
    settings.nColorMatch = INT16(match);
    settings.bNup = 1, settings.nNup = 1;
    PjlModel model;
    model.colorLists = {{"Color_Doc", {{"Img_Halftone", "Img_Detail"}}}};
    PjlJobValues values;
    values.settings = &settings;
    values.model = &model;
    TicketJob job;
    job.job = &values;
    // Both functions share one output list here, and what they add to it is not looked at: the
    // test asks for an answer without an exception and nothing more.
    for (const std::string& name : names) {
      std::vector<std::string> commands;
      EXPECT_NO_THROW(TicketSectionCommands(name, job, &commands)) << "\"" << name << "\"";
      EXPECT_NO_THROW(XpsSettingCommands(name, job, &commands)) << "\"" << name << "\"";
    }
  }
}

// The profile rules store the RGB source the colour-setting list names,
// which the profile command then writes; the device object's record takes
// it too.
TEST(TicketCommands, TheListsProfileBecomesTheJobsRgbSource) {
  CommandFile file;
  file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{
      Section("Img_RGBProf", {{"ColAdj_RGBProf", "PT_01"}, {"PT_01", "<i>%s{SET(ColAdj_SourceProfile_Img),64,,}</i>"}}),
  };
  SchemaPrefixes prefixes;
  struct Case {
    const char* listValue;
    INT16 code;
  } cases[] = {{"Img_AdobeRGB1998", 128}, {"Img_DeviceRGB", 0}, {"Img_BlueAdjust", 141}, {"Img_Unheard", 1}};
  // The name in the list is turned into the code the settings use. A name that is not known gives
  // code 1, so the 300 set below is replaced in that case too.
  for (const Case& c : cases) {
    OEMDEV settings{}, device{};
    // Colour code 2 leads to the list Color_Photo. Both records start with the source 300, which
    // no row expects, so a record that was changed and one that was left alone can be told apart.
    settings.nColorMatch = device.nColorMatch = 2;
    settings.nImageRGBColor = device.nImageRGBColor = 300;
    PjlModel model;
    model.colorLists = {{"Color_Photo", {{"Img_RGBProf", c.listValue}}}};
    PjlJobValues values;
    values.settings = &settings;
    values.model = &model;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    job.deviceSettings = &device;
    // The copy is taken before the build, with the job as it was given, and serves below as the
    // start of the custom job.
    TicketJob custom = job;
    const std::string written = BuildTicketJobContent(file, job);
    EXPECT_FALSE(written.empty()) << c.listValue;
    // EXPECT_EQ takes its arguments by reference, and a field of a packed record cannot be bound
    // to one. The value is read into a local first, here and for the job's own settings.
    const INT16 stored = device.nImageRGBColor;
    EXPECT_EQ(stored, c.code) << c.listValue;
    // The job's own settings are left for the caller.
    const INT16 own = settings.nImageRGBColor;
    EXPECT_EQ(own, 300);
    // The same source written as a custom job's gives the same text.
    OEMDEV same = settings;
    // Colour code 8 makes the job a custom one, which takes the source from its own settings
    // instead of from a list. With the same code stored there it must write the same text, and
    // that ties the stored number to the profile the command names.
    same.nColorMatch = 8;
    same.nImageRGBColor = c.code;
    PjlJobValues sameValues = values;
    sameValues.settings = &same;
    custom.job = &sameValues;
    custom.deviceSettings = nullptr;
    EXPECT_EQ(BuildTicketJobContent(file, custom), written) << c.listValue;
  }
}

// The document event's authentication follows the ticket path's rules: a
// model that does not name the switch offers authentication.
TEST(TicketCommands, TheDocumentEventsAuthenticationFollowsTheTicketRules) {
  CommandFile file;
  file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{
      Section("UserAuthentication", {{"PublicUser", "PT_01"}, {"UserAuthenticationOFF", "PT_02"}, {"PT_01", "<p/>"}, {"PT_02", "<off/>"}}),
  };
  SchemaPrefixes prefixes;
  struct Case {
    const char* modelSwitch;
    DWORD flags;
    std::string want;
  } cases[] = {{nullptr, 0x02, "<p/>"}, {"Disable", 0x02, "<off/>"}, {"Enable", 0x02, "<p/>"}, {nullptr, 0, ""}};
  // Flag 0x02 is what names the authentication: without it the section writes nothing, whatever
  // the model says. With it, a silent model and one that says Enable give the user command, and
  // Disable gives the command that switches it off.
  for (const Case& c : cases) {
    OEMDEV settings{};
    PjlModel model;
    if (c.modelSwitch) model.features.emplace_back("UserAuthentication_M", c.modelSwitch);
    PjlJobValues values;
    values.settings = &settings;
    values.model = &model;
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    EXPECT_EQ(BuildDocEventContent(file, job, c.flags), c.want) << (c.modelSwitch ? c.modelSwitch : "none") << " " << c.flags;
  }
}

// Builds a ticket with private elements and a command file that names some of them, then checks
// element by element what is gone. The rows beyond the list, the names that merely resemble others
// and the foreign prefixes show where the removal ends.
TEST(TicketCommands, RemovalFollowsTheFeatureNameListsWithinBounds) {
  const std::string framework = Utf8(kPrintSchemaFrameworkNamespace);
  std::string body;
  for (int i = 0; i <= 25; ++i) body += "<psf:Feature name='qz:JobQZdmPerPageSetting" + std::to_string(i) + "'/>";
  body += "<psf:ParameterInit name='qz:JobQZdmJobName'/><psf:ParameterInit name='qz:JobQZdmJobNameLong'/>"
          "<psf:ParameterInit name='other:JobQZdmJobName'/><psf:Feature name='psk:JobQZdmKeyword'/>"
          "<psf:Feature name='qz:JobQZdmHuge5'/><psf:Feature name='qz:JobQZdmStays'/>";
  // Five numbered elements, 0 to 4, face a count of 3. Numbers run from 0 up to and including the
  // count, so the first four go and the fifth stays.
  for (int i = 0; i <= 4; ++i) body += "<psf:Feature name='qz:JobQZdmBlank" + std::to_string(i) + "'/>";
  const std::string xml = Root("psf", " xmlns:qz='" + Utf8(kVarnockNamespace) + "' xmlns:other='urn:unknown'", body);
  CommandFile file;
  file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{
      Section("Embeded_2", {{"FeatureName", "PT_01"}, {"PT_01", "<%s{NS(mspsf)}Feature name=\\\"%s{NS(qzpse)}JobQZdmPerPageSetting%s{SET(PPSIndex),3,,}\\\">"}}),
      Section("JobName", {{"FeatureName", "PT_01"}, {"PT_01", "<%s{NS(mspsf)}ParameterInit name=\\\"%s{NS(qzpse)}JobQZdmJobName\\\">"}}),
      // A count far past any list, and a name whose entry is missing: the
      // names after it are not used.
      Section("Huge", {{"MAX", "4000000000"}, {"FeatureName", "PC_01,PC_09,PC_02"},
                       {"PC_01", "<psf:Feature name=\\\"qz:JobQZdmHuge\\\">"},
                       {"PC_02", "<psf:Feature name=\\\"qz:JobQZdmStays\\\">"}}),
      Section("Keyword", {{"FeatureName", "PT_01"}, {"PT_01", "<psf:Feature name=\\\"psk:JobQZdmKeyword\\\">"}}),
      // A count with leading blanks reads as the capabilities writer reads it.
      Section("Blank", {{"MAX", " 3"}, {"FeatureName", "PC_01"}, {"PC_01", "<psf:Feature name=\\\"qz:JobQZdmBlank\\\">"}}),
      Section("Damaged", {{"FeatureName", "PT_01,PT_02"}, {"PT_01", "no tag"}, {"PT_02", "<psf:Feature name=\\\"%s{NS(qzpse)"}}),
  };
  ComPtr<IXMLDOMDocument2> doc = LoadDoc(xml);
  {
    SchemaDocument wrapper(doc.Get(), u"PrintTicket");
    // Zero edit lines mean that the model gives no row count, so the per-page section is counted
    // with its default of 20, that is, rows 0 to 20.
    RemovePrivateElements(file, &wrapper, 0);
  }
  const std::string after = XmlOf(doc.Get());
  // Rows 0 to 20 of the per-page list; 21 and later are past the list's
  // default row count, but their names begin with a removed one's ("2").
  // The DOM writes attribute values in double quotes.
  ASSERT_NE(after.find("name=\"qz:JobQZdmStays\""), std::string::npos) << after;
  // The closing quote is part of the text looked for. Without it a search for row 2 would also
  // find rows 20 to 25.
  for (int i = 0; i <= 20; ++i) EXPECT_EQ(Count(after, "JobQZdmPerPageSetting" + std::to_string(i) + "\""), 0u) << i << after;
  // No closing quote here, so JobQZdmJobNameLong is covered as well: the removal goes by the
  // beginning of a name. The element with the prefix "other" does not match, since the prefix
  // belongs to the name that is compared.
  EXPECT_EQ(Count(after, "qz:JobQZdmJobName"), 0u) << after;
  EXPECT_EQ(Count(after, "other:JobQZdmJobName"), 1u) << "a namespace the command file does not name stays";
  EXPECT_EQ(Count(after, "psk:JobQZdmKeyword"), 0u);
  // The section's count of 4000000000 is brought down to kMaxCapabilityCount, which still reaches
  // number 5. The list of names then breaks off at the missing PC_09, and so the element that
  // PC_02 names is still there.
  EXPECT_EQ(Count(after, "qz:JobQZdmHuge5"), 0u);
  EXPECT_EQ(Count(after, "qz:JobQZdmStays"), 1u);
  for (int i = 0; i <= 3; ++i) EXPECT_EQ(Count(after, "qz:JobQZdmBlank" + std::to_string(i) + "\""), 0u) << i << after;
  EXPECT_EQ(Count(after, "qz:JobQZdmBlank4\""), 1u) << "past the count" << after;
}

// Runs the writer without a device model, so namespace placeholders are the ones with a value. The
// rows show when a section counts as numbered: MAX must stand before PC_01 and be greater than 0,
// otherwise its PC_ entries are written once, in order, up to PT_01.
TEST(Capabilities, SectionsArePlainOrNumberedByTheirCount) {
  SchemaPrefixes p;
  p.psf = "psf:";
  p.qzpsd = "ns0000:";
  struct Case {
    const char* name;
    CommandSection section;
    std::string expected;
  } cases[] = {
      {"no count: every PC_ entry up to PT_01",
       Section("S", {{"PC_01", "<a>"}, {"X", "<no/>"}, {"PC_02", "</a>"}, {"PT_01", ""}, {"PC_03", "<after/>"}}), "<a></a>"},
      {"PC_01 before MAX: plain", Section("S", {{"PC_01", "<a/>"}, {"MAX", "3"}, {"PT_01", ""}}), "<a/>"},
      {"MAX 0: plain", Section("S", {{"MAX", "0"}, {"PC_01", "<a/>"}, {"PT_01", ""}}), "<a/>"},
      {"MAX 3: the numbered block 0 to 3, then the next block once",
       Section("S", {{"MAX", "3"},
                     {"FeatureName", "PC_01,Other,PC_03,PC_09"},
                     {"PC_01", "<%s{NS(mspsf)}Feature name=\\\"%s{NS(qzpsd)}L%s{UI}\\\">"},
                     {"PC_02", "</%s{NS(mspsf)}Feature>"},
                     {"PC_03", "<b/>"},
                     {"PT_01", ""}}),
       "<psf:Feature name=\"ns0000:L0\"></psf:Feature><psf:Feature name=\"ns0000:L1\"></psf:Feature>"
       "<psf:Feature name=\"ns0000:L2\"></psf:Feature><psf:Feature name=\"ns0000:L3\"></psf:Feature><b/>"},
      {"a count past the bound, an unclosed placeholder left out",
       Section("S", {{"MAX", "99999999999"}, {"FeatureName", "PC_01,PC_02"}, {"PC_01", "<x>%s{PD(Foo),"},
                     {"PC_02", "<y/>"}, {"PT_01", ""}}),
       "<y/>"},
  };
  // In the numbered row the block of PC_01 reaches to the next listed name, so PC_02 is written
  // with it four times, for 0 to 3. PC_03 has no number placeholder and is written once. The names
  // "Other" and PC_09 add nothing.
  for (const Case& c : cases) {
    CommandFile file;
    file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{c.section};
    EXPECT_EQ(BuildCapabilitiesContent(file, p, 0), c.expected) << c.name;
  }
  // The per-page list's block: 0 to 20 without a model count.
  CommandFile file;
  file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{
      Section("Embeded_2", {{"FeatureName", "PC_01"}, {"PC_01", "<r%s{UI}/>"}, {"PT_01", ""}})};
  // Both ends count: without a model value the rows run from 0 to 20, which makes 21, and a count
  // of 5 makes 6.
  EXPECT_EQ(Count(BuildCapabilitiesContent(file, p, 0), "<r"), 21u);
  EXPECT_EQ(Count(BuildCapabilitiesContent(file, p, 5), "<r"), 6u);
}

// The option blocks of the capabilities: a placeholder that names a feature
// fills the option list, each option is bound in turn and the block up to
// the closing Option template is written once per option.
TEST(Capabilities, AnOptionBlockIsWrittenOncePerOption) {
  SchemaPrefixes p;
  p.psf = "psf:";
  p.psk = "psk:";
  p.qzpsd = "ns0000:";
  // An option has a name to look it up by, a print-schema name that is itself a template with a
  // namespace placeholder, and a display text that may hold an accelerator.
  auto option = [](const char* name, const char* schema, const char* display) {
    ptprov::FeatureRecord r;
    r.name = name;
    r.schemaName = schema;
    r.displayKey = display;
    return r;
  };
  const ptprov::FeatureRecordList papers = {
      option("A4", "%s{NS(mspsk)}ISOA4", "A4 (&A)"),
      option("Letter", "%s{NS(mspsk)}NorthAmericaLetter", "Letter & Co"),
      option("Custom", "%s{NS(mspsk)}CustomMediaSize", "Custom"),  // passed over after a bound option
      option("NoName", "", "No name"),                             // nothing to name it by
      option("A3", "%s{NS(mspsk)}ISOA3", "A3"),
  };
  // PC_02 opens the option and binds it, PC_03 writes its display text, and PC_04 is the closing
  // template that ends one round. PC_01 and PC_05 stand outside the block and must appear once.
  const std::vector<std::pair<std::string, std::string>> block = {
      {"PC_01", "<%s{NS(mspsf)}Feature name=\\\"%s{NS(qzpsd)}F\\\">"},
      {"PC_02", "<%s{NS(mspsf)}Option name=\\\"%s{Paper(Option)}\\\">"},
      {"PC_03", "<d>%s{DN(Paper),}</d>"},
      {"PC_04", "</%s{NS(mspsf)}Option>"},
      {"PC_05", "</%s{NS(mspsf)}Feature>"},
  };
  // Three of the five options are written. "A4 (&A)" loses its accelerator but keeps the blank
  // before it, and the ampersand of "Letter & Co" comes out escaped.
  const std::string expected =
      "<psf:Feature name=\"ns0000:F\"><psf:Option name=\"psk:ISOA4\"><d>A4 </d></psf:Option>"
      "<psf:Option name=\"psk:NorthAmericaLetter\"><d>Letter &amp; Co</d></psf:Option>"
      "<psf:Option name=\"psk:ISOA3\"><d>A3</d></psf:Option></psf:Feature>";
  struct Case {
    const char* name;
    CommandSection section;
  } cases[] = {
      {"plain: the block replays from the entry that bound the option",
       Section("S", {block[0], block[1], block[2], block[3], block[4], {"PT_01", ""}})},
      {"by name list: the whole block of the option replays",
       Section("S", {{"MAX", "2"}, {"FeatureName", "PC_01,PC_02,PC_05,PC_06"}, block[0], block[1], block[2], block[3], block[4],
                     {"PC_06", "<n%s{UI}/>"}, {"PT_01", ""}})},
  };
  const std::u16string path = Wide(std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB");
  ptprov::DeviceModel model(path.c_str());
  for (const Case& c : cases) {
    CommandFile file;
    file.tables[size_t(CommandTableKind::kPjlStart)] = std::vector<CommandSection>{c.section};
    CapabilityResolver r(p, file, &model);
    // The list is filled by hand, so the result depends on these five records and not on the
    // papers of the sample model. The writer iterates over it as it would over a list that a
    // placeholder had filled.
    r.options = papers;
    std::string out = BuildCapabilitiesContent(file, r, 0);
    // The comparison covers the beginning of the text, because the section with a name list goes
    // on with the numbered PC_06 after the options.
    EXPECT_EQ(out.substr(0, expected.size()), expected) << c.name << "\n" << out;
    // The iteration ends with the block and leaves nothing behind.
    EXPECT_TRUE(r.options.empty() && !r.iterating && r.contextOption.empty() && r.displayName.empty()) << c.name;
  }
}

// The placeholder resolver on the sample model: namespaces, paper sizes,
// parameter ranges, media properties and display names.
TEST(Capabilities, PlaceholdersResolveFromTheDeviceModel) {
  const std::u16string path = Wide(std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB");
  ptprov::DeviceModel model(path.c_str());
  ASSERT_TRUE(model.HasModelFile());
  SchemaPrefixes p;
  p.psf = "psf:";
  p.psk = "psk:";
  p.xsi = "xsi:";
  p.xs = "xsd:";
  p.qzpsd = "ns0000:";
  p.qzpse = "qz:";
  CommandFile file;
  file.tables[size_t(CommandTableKind::kBeginPage)] =
      std::vector<CommandSection>{Section("MediaThick", {{"Weight", "163-220"}})};
  // The resolver keeps references to the prefixes and the file and a pointer to the model, so
  // these have to outlive it. The options, the context and the user forms are public members,
  // which the test sets directly in the writer's place.
  CapabilityResolver r(p, file, &model);
  UserFormRecord form;
  // The user form is put into the resolver's list without a printer. Its sizes are already in
  // thousandths of a millimetre and come out as they are, while the model's A4, 210 mm wide, comes
  // out as 210000.
  form.id = 0x1002;
  form.recordName = "UserPaper4098";
  form.width = 123000;
  form.length = 456000;
  r.userForms.push_back(form);
  struct Case {
    const char* placeholder;
    const char* context;
    bool produced;
    const char* value;
  } cases[] = {
      {"%s{NS(mspsf)}", "", true, "psf:"},
      {"%s{NS(w3xsi)}", "", true, "xsi:"},
      {"%s{NS(w3xs)}", "", true, "xsd:"},
      {"%s{NS(qzpse)}", "", true, "qz:"},
      {"%s{NS(other)}", "", true, ""},
      {"no placeholder", "", true, ""},
      {"%s{NS(mspsf}", "", false, ""},  // no ")"
      {"%s{PaperSize(SizeWidth)}", "A4", true, "210000"},
      {"%s{PaperSize(SizeHeight)}", "Letter", true, "279400"},
      {"%s{PaperSize(SizeWidth)}", "UserPaper4098", true, "123000"},
      {"%s{PaperSize(SizeHeight)}", "UserPaper4098", true, "456000"},
      {"%s{PaperSize(SizeWidth)}", "Unknown", true, ""},
      // The user paper range of the model (tenths of a millimetre) in
      // thousandths of a millimetre.
      {"%s{PD(MaxValue),UserPaper_Width}", "", true, "320000"},
      {"%s{PD(MinValue),UserPaper_Width}", "", true, "100000"},
      {"%s{PD(DefaultValue),UserPaper_Length}", "", true, "297000"},
      {"%s{PD(Other),UserPaper_Width}", "", false, ""},
      {"%s{MediaType(Weight)}", "MediaThick", true, "163-220"},
      {"%s{MediaType(Weight)}", "MediaPlain", true, "Undefined"},
      {"%s{MediaType(Color)}", "MediaPlain", true, "None"},
      {"%s{DN(MediaType),MediaRecycled}", "", true, "MediaRecycled"},
      {"%s{DN(MediaType),Nothing}", "", true, ""},
      {"%s{UI}", "", false, ""},
      {"%s{UI()}", "", false, ""},
      {"%s{ImageableSize(Other)}", "", false, ""},
      {"%s{ImageableSize(OriginWidth)}", "", true, ""},  // no printer to read
  };
  for (const Case& c : cases) {
    // The sizes and media properties are those of the option being written, so the context has to
    // be set before the placeholder is resolved. "stale" shows that the value is cleared even when
    // the answer is false.
    r.contextOption = c.context;
    std::string value = "stale";
    EXPECT_EQ(r.WriteTicketParameterXml(c.placeholder, &value), c.produced) << c.placeholder;
    EXPECT_EQ(value, c.value) << c.placeholder << " " << c.context;
    // None of the rows names a feature, so the option list must still be empty. This also matters
    // to the next row, because a filled list changes how later placeholders are answered.
    EXPECT_TRUE(r.options.empty()) << c.placeholder;
  }
  // A placeholder naming a feature fills the option list once and gives no
  // value; without its closing brace it fills nothing.
  std::string value;
  EXPECT_FALSE(r.WriteTicketParameterXml("%s{MediaType(PJLValue)", &value));
  EXPECT_TRUE(r.options.empty());
  // Answering false is no failure here: the placeholder has filled the list with the model's three
  // media types, and the writer goes on from the list. The staple placeholder that follows finds
  // the list in use and leaves it at three entries.
  EXPECT_FALSE(r.WriteTicketParameterXml("%s{MediaType(PJLValue)}", &value));
  ASSERT_EQ(r.options.size(), 3u);
  EXPECT_EQ(r.options[1].name, "MediaRecycled");
  EXPECT_FALSE(r.WriteTicketParameterXml("%s{Staple(Option)}", &value));
  EXPECT_EQ(r.options.size(), 3u);
  // Without a model nothing but a text without placeholders gives a value.
  CapabilityResolver none(p, file, nullptr);
  EXPECT_FALSE(none.WriteTicketParameterXml("%s{NS(mspsf)}", &value));
  // The three known namespace placeholders of the text are removed and leave the names without a
  // prefix. A placeholder with another argument is no namespace and stays in the text.
  EXPECT_EQ(StripNamespacePlaceholders("<%s{NS(mspsf)}F n=\"%s{NS(qzpsd)}X%s{NS(w3xs)}%s{NS(other)}\"/>"),
            "<F n=\"X%s{NS(other)}\"/>");
}

// ---------------------------------------------------------------------------
// The packaged library.

constexpr char16_t kDriver[] = u"ORVENTA Sample Color PS";
constexpr char16_t kPrinter[] = u"Vista Office";
// The user's key is made of the maker's name, the driver and the printer, as ReadJobIdHandoff puts
// it together. It repeats kDriver and kPrinter, so a change of one of them has to be made here as
// well; otherwise the hand-offs would be written where nobody reads them.
constexpr char16_t kUserKey[] = u"Software\\ORVENTA\\ORVENTA Sample Color PS\\Vista Office";

std::u16string LibraryPath() { return Wide(std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_G.dll"); }

// Holds the packaged library for one scope. Loading runs its attach, which reads the model, and
// the release at the end of the scope runs its detach. Copying is ruled out because two holders
// would release the same handle twice.
class Library {
 public:
  Library() : h_(LoadLibraryW(LibraryPath().c_str())) {}
  ~Library() {
    if (h_) FreeLibrary(h_);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  HMODULE Get() const { return h_; }
  // The cast cannot be checked: Fn has to repeat the signature of the export. A name that is not
  // exported gives null, so tests assert that the library was loaded before they call an entry.
  template <typename Fn>
  Fn Entry(const char* name) const {
    return reinterpret_cast<Fn>(GetProcAddress(h_, name));
  }

 private:
  HMODULE h_;
};

// The names are looked up in the packaged library itself, so an export that was dropped or renamed
// in the build shows up here. The two class-object entries must be absent: the plug-in is used
// through plain functions and not as a COM server.
TEST(ZemrawG, ExportsTheHooksAndTicketEntriesButNoClassObject) {
  Library lib;
  ASSERT_NE(lib.Get(), nullptr);
  for (const char* name :
       {"OEMBitBlt", "OEMStretchBlt", "OEMStretchBltROP", "OEMCopyBits", "OEMPlgBlt", "OEMAlphaBlend", "OEMGradientFill",
        "OEMTransparentBlt", "OEMStrokePath", "OEMFillPath", "OEMStrokeAndFillPath", "OEMTextOut", "OEMRealizeBrush",
        "OEMStartPage", "OEMSendPage", "OEMEscape", "OEMStartDoc", "OEMEndDoc", "OEMQueryFont", "OEMQueryFontTree",
        "OEMQueryFontData", "OEMQueryAdvanceWidths", "OEMFontManagement", "OEMGetGlyphMode",
        "OEMIcmCreateColorTransform", "OEMIcmDeleteColorTransform", "OEMQueryDeviceSupport", "SetChildInfo",
        "DeletePrintTicket", "DeleteCapabilities", "OutputPJL_StartCommand", "OutputPJL_WPFDocEvent", "OutputPC_StartCommand",
        "DllMain"})
    EXPECT_NE(GetProcAddress(lib.Get(), name), nullptr) << name;
  for (const char* name : {"DllGetClassObject", "DllCanUnloadNow"})
    EXPECT_EQ(GetProcAddress(lib.Get(), name), nullptr) << name;
  EXPECT_EQ(lib.Entry<DWORD (*)()>("SetChildInfo")(), 0u);
}

using DeleteFn = HRESULT (*)(IXMLDOMDocument2*);
using StartFn = int (*)(PDEVOBJ, DWORD_PTR, IXMLDOMDocument2*);
using DocEventFn = HRESULT (*)(IXMLDOMDocument2*, PDEVOBJ, DWORD);

// The W kit's UI library set lies beside the plug-in in the "3" folder: the
// settings-file escapes reach its procedure library, and the plug-in's
// default paper is the one that library names for the user's country.
TEST(ZemrawG, TheProcedureLibraryBesideItGivesTheDefaultPaperAndServesTheEscapes) {
  Library lib;
  ASSERT_NE(lib.Get(), nullptr);
  using EscapeFn = ULONG (*)(SURFOBJ*, ULONG, ULONG, PVOID, ULONG, PVOID);
  // The escape's input is a 16-bit code, the first of the settings-file escapes. The answer 1
  // shows that the plug-in found the procedure library in its own folder and passed the call on.
  WORD code = WORD(kSprinstEscapeFirst);
  EXPECT_EQ(lib.Entry<EscapeFn>("OEMEscape")(nullptr, 8, sizeof code, &code, 0, nullptr), 1u);

  const std::u16string folder = Wide(ZEMRA_PACKAGE_DIR) + u"/3/";
  HMODULE ui = LoadLibraryW((folder + u"ZEMRAW_U.DLL").c_str());
  ASSERT_NE(ui, nullptr);
  using KeyFn = DWORD (*)(LPSTR, DWORD, ModelDataFile*);
  auto keyOf = reinterpret_cast<KeyFn>(GetProcAddress(ui, "Prc_GetDefaultInPaperKey"));
  ASSERT_NE(keyOf, nullptr);
  std::vector<INT16> papers;
  // Two countries are tried, because one fixed default paper would satisfy a single round. The
  // last check of the test makes sure that they did lead to different papers.
  for (const DWORD country : {1u, 81u}) {
    SCOPED_TRACE(country);
    // The locale has to be set before both the question to the procedure library and the attach,
    // since each of them works out the default paper for itself and the two answers are compared.
    plat::settings::SetLocale(country == 1 ? 0x409 : 0x411, country, country == 1 ? 1 : 0);
    ModelDataFile* f = OpenModelDataFile((folder + u"ZEMRAW_D.WRB").c_str());
    ASSERT_NE(f, nullptr);
    CHAR key[32] = {};
    keyOf(key, sizeof key, f);
    CloseModelDataFile(f);
    ASSERT_NE(key[0], '\0');
    // The plug-in's own attach, run here from the "3" folder's copy.
    ASSERT_TRUE(DllMain(lib.Get(), DLL_PROCESS_ATTACH, nullptr));
    const PaperSizeEntry* named = nullptr;
    // PaperListAt gives null behind the last entry, which ends the loop. The key that the
    // procedure library named is looked up in the plug-in's own paper table to get the id and
    // width to compare with.
    for (int i = 0; const PaperSizeEntry* p = PaperListAt(g_pModelTable, i); ++i)
      if (std::strcmp(p->szKey, key) == 0) named = p;
    ASSERT_NE(named, nullptr) << key;
    EXPECT_EQ(g_DefaultDocSettings.nPaperSize, named->nId) << key;
    EXPECT_EQ(g_DefaultDocSettings.sizPaper.cx, named->nWidth) << key;
    papers.push_back(g_DefaultDocSettings.nPaperSize);
    // The detach comes before the next round, so that the following attach reads the model afresh
    // under the other locale.
    DllMain(lib.Get(), DLL_PROCESS_DETACH, nullptr);
  }
  plat::settings::ResetAll();
  FreeLibrary(ui);
  EXPECT_NE(papers[0], papers[1]);
}

// The model record keeps the procedure library's default paper as the
// model's default paper, while the per-tray defaults take the paper table's
// own default whatever the locale: the two locales name different papers.
TEST(ZemrawG, TheModelKeepsTheDefaultPaperAndTheTraysThePaperTablesOwn) {
  Library lib;
  ASSERT_NE(lib.Get(), nullptr);
  const std::u16string folder = Wide(ZEMRA_PACKAGE_DIR) + u"/3/";
  HMODULE ui = LoadLibraryW((folder + u"ZEMRAW_U.DLL").c_str());
  ASSERT_NE(ui, nullptr);
  using KeyFn = DWORD (*)(LPSTR, DWORD, ModelDataFile*);
  auto keyOf = reinterpret_cast<KeyFn>(GetProcAddress(ui, "Prc_GetDefaultInPaperKey"));
  ASSERT_NE(keyOf, nullptr);
  for (const DWORD country : {1u, 81u}) {
    SCOPED_TRACE(country);
    plat::settings::SetLocale(country == 1 ? 0x409 : 0x411, country, country == 1 ? 1 : 0);
    ModelDataFile* f = OpenModelDataFile((folder + u"ZEMRAW_D.WRB").c_str());
    ASSERT_NE(f, nullptr);
    // Two defaults are read from the same model file: `key` is the one the procedure library
    // chooses for the country, `tableDefault` the one the paper table itself names. They go to
    // different places in the plug-in's state.
    CHAR key[32] = {}, tableDefault[64] = {};
    keyOf(key, sizeof key, f);
    ASSERT_TRUE(ReadTableDefaultKey(f, "PaperSize", tableDefault, sizeof tableDefault));
    CloseModelDataFile(f);
    // The trays are set to 0 before the attach, so the ids found afterwards come from this round
    // and not from the one before it.
    for (TrayMediaRecord& t : g_DefaultDevOption.Trays) t.nPaperSize = 0;
    ASSERT_TRUE(DllMain(lib.Get(), DLL_PROCESS_ATTACH, nullptr));
    // Both ids start from -1 to tell a paper that was not found from one that was. The loop has no
    // early end, as it looks for two entries.
    INT32 named = -1, own = -1;
    for (int i = 0; const PaperSizeEntry* p = PaperListAt(g_pModelTable, i); ++i) {
      if (std::strcmp(p->szKey, key) == 0) named = p->nId;
      if (std::strcmp(p->szKey, tableDefault) == 0) own = p->nId;
    }
    ASSERT_NE(named, -1) << key;
    ASSERT_NE(own, -1) << tableDefault;
    EXPECT_EQ(g_pModelTable->nDefaultPaperIndex, named) << key;
    // The trays are compared with the table's own default in both rounds, while the model's
    // default index follows the country. This is the difference the test is about.
    for (const TrayMediaRecord& t : g_DefaultDevOption.Trays) EXPECT_EQ(t.nPaperSize, own) << tableDefault;
    DllMain(lib.Get(), DLL_PROCESS_DETACH, nullptr);
  }
  plat::settings::ResetAll();
  FreeLibrary(ui);
}

// The blank-paper saving switch of the model: the device itself (any case)
// is 2, the driver 1, off 0, and a model that does not say keeps 1.
TEST(ZemrawG, BlankPaperSavingIsReadWithTheDevicesOwnValue) {
  struct Case {
    const char* value;
    INT32 expected;
  };
  const Case cases[] = {{"Printer", 2}, {"printer", 2}, {"PRINTER", 2}, {"Driver", 1}, {"Disable", 0}, {nullptr, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(absent)");
    modeltest::TempDir dir;
    // The model text holds an unrelated pair, so the feature table exists even in the row without
    // the switch. That row thus tests a missing entry and not a missing table.
    std::string text = "file model\ntable FeatureSetting pairs\n  pair Staple Enable\n";
    if (c.value) text += std::string("  pair SaveBlankPaper ") + c.value + "\n";
    text += "end\n";
    const auto path = modeltest::Compile(dir, text, "M.WRB");
    ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
    ASSERT_NE(f, nullptr);
    PaperSourceRow rows[kPaperSourceRows];
    ModelTable* mt = BuildOwnModelTable(f, rows);
    // The file is closed before the table is looked at: what BuildOwnModelTable returns does not
    // depend on the open file, and the caller frees it.
    CloseModelDataFile(f);
    ASSERT_NE(mt, nullptr);
    EXPECT_EQ(mt->bSaveBlankPaper, c.expected);
    FreeModelTable(mt);
  }
}

// The separator page's six blocks come from the table's default record:
// each block's 8-bit text, two UTF-16 texts and its last number; a text
// whose offset reads nothing stays empty, and a model without the table
// leaves the table clear.
TEST(ZemrawG, SeparatorPageBlocksAreReadFromTheModel) {
  modeltest::TempDir dir;
  // The fields of row n begin at offset 12 + 20 n: three offsets to texts, then the number. Row 2
  // thus has its first text offset at 52 and its number at 64, row 5 at 112 and 124. The offset
  // 4000000 at 116 points far outside the record and must read as an empty text.
  const auto path = modeltest::Compile(dir,
      "file model\n"
      "table SeparatorPage record 320 nohead\n"
      "  default #0\n"
      "  entry @8 u32 77 @12 rel32 128 @16 rel32 160 @20 rel32 192 @24 u32 12"
      " @48 u32 5 @52 rel32 224 @64 u32 10"
      " @112 rel32 256 @116 u32 4000000 @120 rel32 288 @124 u32 9"
      " @128 str8[32] \"Job title\" @160 str16[16] \"Title\" @192 str16[16] \"Courier\""
      " @224 str8[32] \"User\" @256 str8[32] \"Copies\" @288 str16[16] \"Arial\"\n"
      "end\n",
      "S.WRB");
  ModelDataFile* f = OpenModelDataFile(modeltest::Wide(path).c_str());
  ASSERT_NE(f, nullptr);
  ReadSeparatorPageSetting(f);
  CloseModelDataFile(f);
  struct Row {
    const char* text;
    const char16_t* wide1;
    const char16_t* wide2;
    DWORD value;
  };
  // Rows that the record leaves at zero come out empty. Row 2 has a first text and a number but no
  // wide texts, so the fields of a row are read independently of each other.
  const Row expected[kSeparatorPageRows] = {
      {"Job title", u"Title", u"Courier", 12}, {"", u"", u"", 0}, {"User", u"", u"", 10}, {"", u"", u"", 0},
      {"", u"", u"", 0}, {"Copies", u"", u"Arial", 9}, {"", u"", u"", 0}};
  const SeparatorPageRow* rows = SeparatorPageTable();
  for (int i = 0; i < kSeparatorPageRows; ++i) {
    SCOPED_TRACE(i);
    EXPECT_STREQ(rows[i].szText, expected[i].text);
    EXPECT_EQ(std::u16string(rows[i].szWide1), expected[i].wide1);
    EXPECT_EQ(std::u16string(rows[i].szWide2), expected[i].wide2);
    EXPECT_EQ(rows[i].dwValue, expected[i].value);
  }

  const auto none = modeltest::Compile(dir, "file model\ntable FeatureSetting pairs\n  pair Staple Enable\nend\n", "N.WRB");
  f = OpenModelDataFile(modeltest::Wide(none).c_str());
  ASSERT_NE(f, nullptr);
  // `rows` still points at the table filled by the first read. Reading a model without a separator
  // table has to clear it, or the texts of the model before would remain.
  ReadSeparatorPageSetting(f);
  CloseModelDataFile(f);
  for (int i = 0; i < kSeparatorPageRows; ++i) {
    EXPECT_EQ(rows[i].szText[0], '\0');
    EXPECT_EQ(rows[i].dwValue, 0u);
  }
}

// The fixture for tests that need a printer: it installs the packaged driver, adds a printer and
// builds the device object that the exports take. Tests start jobs, write per-user hand-offs and
// change the settings, and then call the library through Convert or an entry of their own.
class VistaPrinter : public ::testing::Test {
 protected:
  // Runs in a fixed order: the driver directory and the administrator's rights first, then the
  // driver, then the printer that names the driver. The rest is the device object with its
  // settings and state.
  void SetUp() override {
    setenv("ZEMRA_DRIVER_DIR", ZEMRA_PACKAGE_DIR, 1);
    plat::settings::SetAdministrator(true);
    DRIVER_INFO_3W di{};
    di.cVersion = 3;
    di.pName = const_cast<LPWSTR>(kDriver);
    std::u16string dir = Wide(ZEMRA_PACKAGE_DIR);
    di.pDriverPath = dir.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&di)));
    PRINTER_INFO_2W pi{};
    std::u16string name = kPrinter, port = u"LPT1:";
    pi.pPrinterName = name.data();
    pi.pDriverName = const_cast<LPWSTR>(kDriver);
    pi.pPortName = port.data();
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&pi));
    ASSERT_NE(h, nullptr);
    ClosePrinter(h);
    // The handle from AddPrinterW is closed and the printer opened again with full access, which
    // tests need to write printer data, add forms and set the printer's defaults.
    PRINTER_DEFAULTSW pd{nullptr, nullptr, PRINTER_ALL_ACCESS};
    ASSERT_TRUE(OpenPrinterW(const_cast<LPWSTR>(kPrinter), &printer_, &pd));
    settings_.resize(sizeof(OEMDEV));
    state_.assign(848, 0);
    devmode_.dmSize = sizeof devmode_;
    devmode_.dmCopies = 3;
    // The device object points into the two vectors. Tests may refill them but must not resize
    // them, since a reallocation would leave pointers to freed memory in the device object.
    device_.pdevOEM = state_.data();
    device_.hPrinter = printer_;
    device_.pPublicDM = &devmode_;
    device_.pOEMDM = settings_.data();
    // Copies, landscape and collate are set to values other than zero, so that they can be
    // recognised in the ticket. The number of copies is the same in the public DEVMODE and in the
    // private settings.
    Settings().nCopies = 3;
    Settings().nOrientation = 2;
    Settings().bCollate = 1;
  }
  void TearDown() override {
    // The jobs a test started are deleted while the printer handle is still open, since SetJobW
    // goes through it.
    for (DWORD job : jobs_) SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_DELETE);
    ClosePrinter(printer_);
    unsetenv("ZEMRA_DRIVER_DIR");
  }
  OEMDEV& Settings() { return *reinterpret_cast<OEMDEV*>(settings_.data()); }
  // The printer's device options in the sample model: users are checked at
  // the device (the third option's second value) and departments are
  // counted (the seventh option's second value).
  void DeviceAuthenticatesAndCounts() {
    // The selections are counted from 0: index 2 is the third option, and the value 1 picks its
    // second choice. The area goes into the printer's data, where the driver reads its device
    // options.
    DevOptionArea area{};
    area.DevOptionSel[2] = 1;  // DevUserAuthentication: DevUserAuthentic_Engin
    area.DevOptionSel[6] = 1;  // DevAccountTrack: DevAccountTrack_Ena
    ASSERT_EQ(SetPrinterDataW(printer_, u"DevOption", REG_BINARY, reinterpret_cast<BYTE*>(&area), sizeof area),
              DWORD(ERROR_SUCCESS));
  }
  // The document is ended at once without any data; what the tests need is a job in the queue for
  // the plug-in to find. The id is kept for the clean-up and for comparison. The document name
  // reaches the ticket as the job name.
  void StartJob(const std::u16string& document) {
    DOC_INFO_1W doc{const_cast<LPWSTR>(document.c_str()), nullptr, const_cast<LPWSTR>(u"RAW")};
    const DWORD id = StartDocPrinterW(printer_, 1, reinterpret_cast<LPBYTE>(&doc));
    ASSERT_NE(id, 0u);
    EndDocPrinter(printer_);
    jobs_.push_back(id);
  }
  void SetUserValue(const char16_t* name, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    // The size is in bytes and includes the terminating zero: seven characters make (7 + 1) * 2 =
    // 16.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
    RegCloseKey(key);
  }
  // DeletePrintTicket, then OutputPJL_StartCommand, as the provider calls them.
  std::string Convert(IXMLDOMDocument2* ticket) {
    // The library is loaded for this one call and released at its end, so a value kept from an
    // earlier call cannot help the next. The removal must come first: OutputPJL_StartCommand
    // appends, and without the removal a second conversion would write the values twice.
    Library lib;
    EXPECT_NE(lib.Get(), nullptr);
    if (!lib.Get()) return {};
    lib.Entry<DeleteFn>("DeletePrintTicket")(ticket);
    lib.Entry<StartFn>("OutputPJL_StartCommand")(&device_, 0, ticket);
    return XmlOf(ticket);
  }

  plat::testing::TempStore store_;
  HANDLE printer_ = nullptr;
  std::vector<BYTE> settings_, state_;
  DEVMODEW devmode_{};
  DEVOBJ device_{};
  std::vector<DWORD> jobs_;
};

// The document name holds quotes, angle brackets and an ampersand. The quotes are dropped and the
// rest escaped, so the name is the place where the ticket would break first.
TEST_F(VistaPrinter, TicketGetsTheJobValuesOnceAndStaysWellFormed) {
  StartJob(u"Q3 \"draft\" <report> & notes");
  SetUserValue(u"JOBID", u"00112233445566-20261217");
  const std::string devmode = Utf8(kDevmodeNamespace);
  // An earlier pass's values, and a feature of the same name in a namespace
  // the command file does not name, which must stay.
  ComPtr<IXMLDOMDocument2> ticket = LoadDoc(Root(
      "psf", " xmlns:dm='" + devmode + "' xmlns:u='urn:unknown-vendor'",
      "<psf:ParameterInit name='dm:JobQZdmJobName'><psf:Value xsi:type='xsd:string'>old</psf:Value></psf:ParameterInit>"
      "<psf:Feature name='dm:JobQZdmPJLCollate'><psf:Option name='dm:OFF'/></psf:Feature>"
      "<psf:Feature name='u:JobQZdmPJLCollate'><psf:Option name='u:Theirs'/></psf:Feature>"));
  // The second pass converts the result of the first. Counts of 1 in both passes show that the
  // removal finds what the plug-in itself has written.
  for (int pass = 0; pass < 2; ++pass) {
    const std::string xml = Convert(ticket.Get());
    std::string said;
    ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
    EXPECT_EQ(Count(xml, "dm:JobQZdmJobName\""), 1u) << xml;
    EXPECT_EQ(Count(xml, ">old<"), 0u) << xml;
    EXPECT_NE(xml.find("Q3 draft &lt;report&gt; &amp; notes"), std::string::npos) << xml;
    EXPECT_EQ(Count(xml, "dm:JobQZdmPJLCollate\""), 1u) << xml;
    EXPECT_NE(xml.find("<psf:Option name=\"dm:ON\"/>"), std::string::npos) << xml;
    EXPECT_EQ(Count(xml, "u:JobQZdmPJLCollate"), 1u) << xml;
    EXPECT_NE(xml.find(">00112233445566-20261217<"), std::string::npos) << xml;
    EXPECT_NE(xml.find("dm:Landscape"), std::string::npos) << xml;
    EXPECT_NE(xml.find(">3</psf:Value>"), std::string::npos) << xml;
    // The ticket already binds the private namespace to dm. The new content has to use that
    // prefix, without a second declaration under dm or under the default ns0000.
    EXPECT_EQ(Count(xml, "xmlns:dm="), 1u) << xml;
    EXPECT_EQ(Count(xml, "xmlns:ns0000="), 0u) << xml;
    // The opening tag goes on with its attributes after the name, so the text with the bracket
    // matches the closing tag alone. A count of 2 would mean that the append added a closing tag
    // without taking the old one away.
    EXPECT_EQ(Count(xml, "PrintTicket>"), 1u) << xml;
  }
}

// The per-page list's numbered settings are removed before they are written
// again: a ticket converted twice holds each of them once.
TEST_F(VistaPrinter, PerPageSettingsAreWrittenOnceWhateverThePasses) {
  StartJob(u"Doc");
  HKEY key = nullptr;
  // The number at the end of the key's name is the list the settings choose with nPerPageList
  // further down.
  const std::u16string list = std::u16string(kUserKey) + u"\\InterSheetList1";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, list.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD entries = 2;
  RegSetValueExW(key, u"ISPageListNum", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&entries), 4);
  for (DWORD i = 0; i < entries; ++i) {
    // One entry of the list is a binary record: the page range as UTF-16 text at its beginning and
    // two 32-bit numbers at the offsets 66 and 70. The offsets are not multiples of four, hence
    // memcpy instead of a pointer to an integer.
    std::vector<BYTE> entry(574, 0);
    const std::u16string pages = i == 0 ? u"2" : u"4-5";
    std::memcpy(entry.data(), pages.data(), pages.size() * 2);
    const INT32 kind = 1, tray = 0x7FFF;
    std::memcpy(entry.data() + 66, &kind, 4);
    std::memcpy(entry.data() + 70, &tray, 4);
    // The entries are numbered from 1, ISPageListData1 and ISPageListData2. A single digit is made
    // here, which is enough for fewer than ten entries.
    const std::u16string name = u"ISPageListData" + std::u16string(1, char16_t(u'1' + i));
    RegSetValueExW(key, name.c_str(), 0, REG_BINARY, entry.data(), DWORD(entry.size()));
  }
  RegCloseKey(key);
  Settings().CoverMFP.bUsePerPageSet = 1;
  Settings().CoverMFP.nPerPageList = 1;
  ComPtr<IXMLDOMDocument2> ticket = LoadDoc(Root("psf", "", ""));
  for (int pass = 0; pass < 2; ++pass) {
    const std::string xml = Convert(ticket.Get());
    std::string said;
    ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
    size_t written = 0;
    // The loop covers the numbers 0 to 20 of the default row count and does not assume which two
    // are used. The sum then has to equal the number of entries, so neither a lost nor a doubled
    // setting can pass.
    for (int n = 0; n <= 20; ++n) {
      const size_t c = Count(xml, "JobQZdmPerPageSetting" + std::to_string(n) + "\"");
      EXPECT_LE(c, 1u) << pass << " " << n << xml;
      written += c;
    }
    EXPECT_EQ(written, size_t(entries)) << pass << xml;
  }
  RegDeleteKeyW(HKEY_CURRENT_USER, list.c_str());
}

TEST_F(VistaPrinter, APrivateNamespaceTheTicketLacksIsDeclaredUnderAFreePrefix) {
  // The ticket uses ns0000 for a namespace of its own and has a feature with a name like the
  // plug-in's in it. A digit is added to find a free prefix, ns00001, and the ticket's own feature
  // must come through both calls unchanged.
  StartJob(u"Doc");
  ComPtr<IXMLDOMDocument2> ticket =
      LoadDoc(Root("p", " xmlns:ns0000='urn:not-ours'", "<p:Feature name='ns0000:JobQZdmJobName'/>"));
  const std::string xml = Convert(ticket.Get());
  std::string said;
  ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
  EXPECT_NE(xml.find("xmlns:ns00001=\"" + Utf8(kDevmodeNamespace) + "\""), std::string::npos) << xml;
  EXPECT_NE(xml.find("ns00001:JobQZdmJobName"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<p:Feature name=\"ns0000:JobQZdmJobName\"/>"), std::string::npos) << xml;
  EXPECT_NE(xml.find("</p:PrintTicket>"), std::string::npos) << xml;
}

// The three documents are empty, of another vocabulary, and of the right vocabulary but the wrong
// root. The exports must report that they did nothing, and the text before and after must be
// equal, which also rules out a partly written document.
TEST_F(VistaPrinter, TicketsThatAreNoPrintTicketAreLeftAlone) {
  Library lib;
  ASSERT_NE(lib.Get(), nullptr);
  const std::string cases[] = {
      "",                                                  // a document that failed to load
      "<other xmlns='urn:x'><a/></other>",                 // not a print ticket
      "<psf:PrintCapabilities xmlns:psf='" + Utf8(kPrintSchemaFrameworkNamespace) + "'/>",
  };
  for (const std::string& xml : cases) {
    ComPtr<IXMLDOMDocument2> ticket = LoadDoc(xml, false);
    const std::string before = XmlOf(ticket.Get());
    lib.Entry<DeleteFn>("DeletePrintTicket")(ticket.Get());
    EXPECT_EQ(lib.Entry<StartFn>("OutputPJL_StartCommand")(&device_, 0, ticket.Get()), 0) << xml;
    // The answer may be a failure or S_FALSE, so the test asks that it is not S_OK and nothing
    // more precise.
    EXPECT_EQ(lib.Entry<DocEventFn>("OutputPJL_WPFDocEvent")(ticket.Get(), &device_, 0x3E) == S_OK, false) << xml;
    EXPECT_EQ(XmlOf(ticket.Get()), before) << xml;
  }
  // No device object or no ticket: nothing to do, and no crash.
  ComPtr<IXMLDOMDocument2> ticket = LoadDoc(Root("psf", "", ""));
  // The plain-number export turns the failure for a null pointer into 0; the deletion, which
  // returns a result code, must give something other than S_OK.
  EXPECT_EQ(lib.Entry<StartFn>("OutputPJL_StartCommand")(nullptr, 0, ticket.Get()), 0);
  EXPECT_EQ(lib.Entry<StartFn>("OutputPJL_StartCommand")(&device_, 0, nullptr), 0);
  EXPECT_NE(lib.Entry<DeleteFn>("DeletePrintTicket")(nullptr), S_OK);
}

TEST_F(VistaPrinter, ASecurePrintPasswordNeverReachesTheTicketInTheClear) {
  // Follows a secure-print password from the settings' enciphered form through the per-user
  // hand-off into the ticket. The text searches at the end show that the password appears there in
  // hexadecimal cipher text and not as it was typed.
  StartJob(u"Doc");
  // The stored password, enciphered as the settings keep it.
  const std::u16string dir = Wide(std::string(ZEMRA_PACKAGE_DIR) + "/3/");
  ASSERT_TRUE(cipher::LoadKeyMaterial(dir.c_str()));
  const std::u16string model = dir + u"ZEMRAW_D.WRB";
  ModelDataFile* f = OpenModelDataFile(model.c_str());
  ASSERT_NE(f, nullptr);
  // The cipher's configuration is read from the model file, after the key material and before
  // EncryptPassword, which enciphers with both.
  ReadCipherConfig(f);
  CloseModelDataFile(f);
  BYTE stored[73] = {};
  std::memcpy(stored, "s3cretPW", 8);
  const DWORD length = EncryptPassword(printer_, stored, sizeof stored);
  ASSERT_GT(length, 0u);
  // A check on the test itself: if the stored form still held the clear text, the search in the
  // ticket would prove little about the plug-in.
  ASSERT_EQ(::memmem(stored, sizeof stored, "s3cretPW", 8), nullptr);
  // The user chose secure print; the UI plug-in handed the secure-print
  // record over for the job.
  CredentialRecord r{};
  r.OutputMethodValue = 3;
  ASSERT_TRUE(WriteOutputMethodValues(printer_, u"ORVENTA", &r));
  // The id is four characters and a terminating zero in UTF-16, hence ten bytes. Unlike the
  // password it is expected in the ticket as it stands.
  std::memcpy(r.SecurePrintId, u"4711", 10);
  std::memcpy(r.SecurePrintPass, stored, sizeof stored);
  r.SecurePrintPassLength = INT16(length);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  // The record is written under UserSettingInfo and UserSettingSet says that it is there. The
  // plug-in reads both under the user's key, so the key must match the printer of the fixture.
  const DWORD set = 1;
  RegSetValueExW(key, u"UserSettingSet", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set), 4);
  RegSetValueExW(key, u"UserSettingInfo", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&r), sizeof r);
  RegCloseKey(key);
  ComPtr<IXMLDOMDocument2> ticket = LoadDoc(Root("psf", "", ""));
  const std::string xml = Convert(ticket.Get());
  std::string said;
  ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
  EXPECT_NE(xml.find("ns0000:SecurePrint\""), std::string::npos) << xml;
  EXPECT_NE(xml.find(">4711<"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("s3cretPW"), std::string::npos) << xml;
  // It goes to the device enciphered, as upper-case hexadecimal text.
  const std::string tag = "ns0000:JobQZdmSecurePrintPassword\"><psf:Value xsi:type=\"xsd:string\">";
  const size_t at = xml.find(tag);
  ASSERT_NE(at, std::string::npos) << xml;
  // The value lies between the expected tag and the next "<". Hexadecimal text cannot contain that
  // character, so the cut is exact.
  const std::string value = xml.substr(at + tag.size(), xml.find('<', at + tag.size()) - at - tag.size());
  EXPECT_FALSE(value.empty()) << xml;
  EXPECT_EQ(value.find_first_not_of("0123456789ABCDEF"), std::string::npos) << value;
}

// The user's authentication hand-off is the job header's: the document
// event writes the user the settings it is given name.
TEST_F(VistaPrinter, TheDocumentEventTakesTheUserFromTheSettingsNotTheHandOff) {
  // The device must check its users; otherwise the authentication commands would not be written
  // and the test would have nothing to compare.
  DeviceAuthenticatesAndCounts();
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kUserKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  const DWORD set = 1;
  RegSetValueExW(key, u"UserAuthSet", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set), sizeof set);
  std::vector<BYTE> record(kUserAuthRecordBytes, 0);
  record[0] = 1;  // a registered user
  RegSetValueExW(key, u"UserAuth", 0, REG_BINARY, record.data(), DWORD(record.size()));
  RegCloseKey(key);
  StartJob(u"Doc");
  ComPtr<IXMLDOMDocument2> ticket = LoadDoc(Root("psf", "", ""));
  const std::string header = Convert(ticket.Get());
  // The first conversion shows that the hand-off is found and used. Without this check, the
  // absence of the recipient at the end could just as well come from a hand-off that was never
  // read.
  EXPECT_NE(header.find("RecipientUser\""), std::string::npos) << header;
  Library lib;
  // The state area is cleared, as a new call from the UI plug-in would bring a fresh one. What the
  // first conversion loaded into it must not serve the document event.
  std::fill(state_.begin(), state_.end(), 0);
  lib.Entry<DocEventFn>("OutputPJL_WPFDocEvent")(ticket.Get(), &device_, 0x02);
  const std::string xml = XmlOf(ticket.Get());
  std::string said;
  ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
  EXPECT_NE(xml.find("PublicUser\""), std::string::npos) << xml;
  EXPECT_EQ(xml.find("RecipientUser\""), std::string::npos) << xml;
}

// The job in hand is the last of the queue; its name is cut at 199
// characters, and without a job the id stays and no earlier name is kept.
TEST_F(VistaPrinter, TheJobInHandIsTheLastOfTheQueue) {
  // The id and name are set beforehand, so the first call shows both rules for an empty queue: the
  // id 77 stays, and the earlier name is cleared before the spooler is asked.
  std::vector<BYTE> area(sizeof(OemPdev), 0);
  auto* state = reinterpret_cast<OemPdev*>(area.data());
  state->dwJobId = 77;
  std::char_traits<char16_t>::copy(state->szDocName, u"Earlier", 7);
  FindCurrentSpoolJob(state, printer_);
  EXPECT_EQ(state->dwJobId, 77u);
  EXPECT_EQ(std::u16string(state->szDocName), u"");
  // With two jobs in the queue the second is expected. Its name has 230 characters, of which 199
  // are kept; the cleared field supplies the terminating zero behind them.
  StartJob(u"First");
  StartJob(std::u16string(230, u'n'));
  FindCurrentSpoolJob(state, printer_);
  EXPECT_EQ(state->dwJobId, jobs_.back());
  EXPECT_EQ(std::u16string(state->szDocName), std::u16string(199, u'n'));
}

// The printer's part of the user's key: a shared printer's name loses its
// leading backslashes, as under the key the UI plug-in writes.
TEST(PrinterKeyPath, ASharedPrintersNameLosesItsLeadingBackslashes) {
  // The third row is a name made of backslashes alone: they are all removed and the separator
  // after the driver remains. The separator is written even when both names are empty.
  struct Case {
    const char16_t *driver, *printer, *want;
  } cases[] = {
      {u"Drv", u"Office", u"Drv\\Office"},
      {u"Drv", u"\\\\server\\share", u"Drv\\server\\share"},
      {u"Drv", u"\\\\", u"Drv\\"},
      {u"", u"", u"\\"},
  };
  for (const Case& c : cases) EXPECT_EQ(PrinterKeyPathOf(c.driver, c.printer), c.want) << Utf8(c.printer);
}

// A model that names its own maker: the UI plug-in writes the job's hand-offs
// under that name, and the job header reads them from there.
TEST_F(VistaPrinter, HandOffsAreReadUnderTheModelsMakerName) {
  StartJob(u"Doc");
  // Sets the maker's name in this program's own copy of the plug-in code, so RenderJobValues is
  // called directly below and not through the packaged library, which would keep its own name.
  SetVendorName(u"OTHERMAKER");
  HKEY key = nullptr;
  const std::u16string path = u"Software\\OTHERMAKER\\ORVENTA Sample Color PS\\Vista Office";
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD set = 1, keyLength = 8;
  CredentialRecord r{};
  std::memcpy(r.SecurePrintId, u"4711", 10);
  RegSetValueExW(key, u"UserSettingSet", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set), 4);
  RegSetValueExW(key, u"UserSettingInfo", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&r), sizeof r);
  std::vector<BYTE> auth(kUserAuthRecordBytes, 0);
  // The first byte of the record is the kind of user, so the name begins at offset 1. The ten
  // bytes are four characters and the terminating zero.
  std::memcpy(auth.data() + 1, u"kate", 10);
  RegSetValueExW(key, u"UserAuthSet", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set), 4);
  RegSetValueExW(key, u"UserAuth", 0, REG_BINARY, auth.data(), DWORD(auth.size()));
  BYTE deviceKey[kDeviceKeyBytes] = {'k', 'e', 'y', '1', '2', '3', '4', '5'};
  RegSetValueExW(key, u"EncryptionKeyChk", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&set), 4);
  RegSetValueExW(key, u"EncryptionKeyData", 0, REG_BINARY, deviceKey, sizeof deviceKey);
  RegSetValueExW(key, u"EncryptionKeyLen", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&keyLength), 4);
  RegCloseKey(key);

  // The secure-print id and the user name come back through the job values, and the encryption key
  // through its own reader. The values are cleansed once they are compared, as the callers in the
  // plug-in do.
  PjlJobCipher cipher;
  PjlJobValues job = RenderJobValues(&device_, &cipher);
  EXPECT_EQ(job.securePrintId, "4711");
  EXPECT_EQ(job.recipientUserName, "kate");
  CleanseJobValues(&job, &cipher);
  DWORD check = 0, length = 0;
  BYTE read[kDeviceKeyBytes] = {};
  EXPECT_TRUE(ReadEncryptionKeyHandoff(printer_, &check, read, &length));
  EXPECT_EQ(check, 1u);
  EXPECT_EQ(length, keyLength);
  EXPECT_EQ(std::memcmp(read, deviceKey, sizeof read), 0);
  // The maker's name is global to the program, so it is put back; tests that run later expect
  // their hand-offs under the usual one.
  ResetVendorName();
  RegDeleteKeyW(HKEY_CURRENT_USER, path.c_str());
}

TEST_F(VistaPrinter, DocumentEventRewritesTheValuesTheFlagsName) {
  // With users checked and departments counted at the device, the ticket has a department name,
  // whose single occurrence is checked below along with the job name and the job id.
  DeviceAuthenticatesAndCounts();
  StartJob(u"First");
  ComPtr<IXMLDOMDocument2> ticket = LoadDoc(Root("psf", "", ""));
  Convert(ticket.Get());
  // The UI plug-in starts the document: a new job id, and a job name of the
  // spooler's job.
  SetUserValue(u"JOBID", u"NEWID-1");
  // The first job is deleted before the second is started, so the spooler has one job to offer and
  // its name differs from the one already in the ticket.
  for (DWORD job : jobs_) SetJobW(printer_, job, 0, nullptr, JOB_CONTROL_DELETE);
  jobs_.clear();
  StartJob(u"Second");
  Library lib;
  // The rows share one ticket and their order matters: once the new job id is written it stays, so
  // the rows that expect the old one come first. Flag 0x20 is the one that renews the id; the job
  // name is written again even with no flag set.
  struct Case {
    DWORD flags;
    bool newId;
  } cases[] = {{0, false}, {0x10, false}, {0x30, true}, {0x20, true}};
  for (const Case& c : cases) {
    std::fill(state_.begin(), state_.end(), 0);
    lib.Entry<DocEventFn>("OutputPJL_WPFDocEvent")(ticket.Get(), &device_, c.flags);
    const std::string xml = XmlOf(ticket.Get());
    std::string said;
    ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
    EXPECT_EQ(Count(xml, "ns0000:JobQZdmJobName\""), 1u) << xml;
    EXPECT_NE(xml.find(">Second<"), std::string::npos) << c.flags << xml;
    EXPECT_EQ(Count(xml, "ns0000:JobQZdmDriverJobId\""), 1u) << xml;
    EXPECT_EQ(Count(xml, "ns0000:JobQZdmDepartmentName\""), 1u) << xml;
    EXPECT_EQ(xml.find(">NEWID-1<") != std::string::npos, c.newId) << c.flags << xml;
    EXPECT_EQ(Count(xml, "xmlns:qz="), 1u) << xml;
  }
}

// Deletion and writing are tried as a pair on a capabilities document: the private feature goes
// and comes back once, while a feature of the public vocabulary that the command file does not
// name is left in place throughout.
TEST_F(VistaPrinter, CapabilitiesLoseTheDevicePrivateFeatures) {
  Library lib;
  ComPtr<IXMLDOMDocument2> caps = LoadDoc(Root(
      "psf", " xmlns:ns0000='" + Utf8(kDevmodeNamespace) + "'",
      "<psf:Feature name='ns0000:JobQZdmDeviceStaple'><psf:Option name='ns0000:OFF'/></psf:Feature><psf:Feature name='psk:JobInputBin'/>",
      "PrintCapabilities"));
  lib.Entry<DeleteFn>("DeleteCapabilities")(caps.Get());
  std::string xml = XmlOf(caps.Get());
  EXPECT_EQ(xml.find("JobQZdmDeviceStaple"), std::string::npos) << xml;
  EXPECT_NE(xml.find("psk:JobInputBin"), std::string::npos) << xml;
  // The device's features written again, once, with the root's own
  // declaration of the private namespace kept single.
  using CapsFn = HRESULT (*)(IXMLDOMDocument2*, HANDLE);
  // The root declares ns0000 itself and the deletion does not take the declaration away, so the
  // writer has to find and use it.
  EXPECT_EQ(lib.Entry<CapsFn>("OutputPC_StartCommand")(caps.Get(), printer_), S_OK);
  xml = XmlOf(caps.Get());
  std::string said;
  ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
  EXPECT_EQ(Count(xml, "ns0000:JobQZdmDeviceStaple\""), 1u) << xml;
  EXPECT_EQ(Count(xml, "xmlns:ns0000="), 1u) << xml;
  EXPECT_NE(xml.find("</psf:PrintCapabilities>"), std::string::npos) << xml;
}

// The device's media sizes: the model's papers and the printer's user paper
// forms, one option each, with their sizes; the user paper range and the
// printer's default imageable area.
TEST_F(VistaPrinter, CapabilitiesOfferThePapersAndTheUserForms) {
  // The form name has an ampersand, brackets and an accelerator, so the expected "Memo &amp;
  // &lt;Notes&gt; " shows the accelerator cut off and the rest escaped. The second form is 50 by
  // 50 mm and must not be offered.
  for (const auto& [name, w, l] : {std::tuple{u"Memo & <Notes> (&M)", 150000, 200000},
                                   std::tuple{u"Odd", 50000, 50000}}) {  // outside every range
    FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(name), {w, l}, {0, 0, w, l}};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&f)));
  }
  DEVMODEW dm{};
  dm.dmSize = sizeof dm;
  // The fields named here are the ones that count in the printer's default DEVMODE. The
  // orientation 2 turns the paper, which the imageable-area values at the end depend on.
  dm.dmFields = DM_PAPERSIZE | DM_ORIENTATION;
  dm.dmPaperSize = 9;  // A4
  dm.dmOrientation = 2;
  PRINTER_INFO_8W pi8{&dm};
  ASSERT_TRUE(SetPrinterW(printer_, 8, reinterpret_cast<LPBYTE>(&pi8), 0));
  Library lib;
  using CapsFn = HRESULT (*)(IXMLDOMDocument2*, HANDLE);
  ComPtr<IXMLDOMDocument2> caps = LoadDoc(Root("psf", "", "", "PrintCapabilities"));
  // Each pass deletes and writes again, as the provider does, so features left over from the first
  // pass would be counted twice below.
  for (int pass = 0; pass < 2; ++pass) {
    lib.Entry<DeleteFn>("DeleteCapabilities")(caps.Get());
    ASSERT_EQ(lib.Entry<CapsFn>("OutputPC_StartCommand")(caps.Get(), printer_), S_OK);
  }
  const std::string xml = XmlOf(caps.Get());
  std::string said;
  ASSERT_EQ(Xmllint(xml, &said), 0) << said << xml;
  EXPECT_EQ(Count(xml, "ns0000:PageQZdmDeviceMediaSize\""), 1u) << xml;
  // A4, Letter, A3, Legal and the one user form that fits (the model's own
  // custom size has no print-schema name).
  const size_t media = xml.find("ns0000:PageQZdmDeviceMediaSize\"");
  ASSERT_NE(media, std::string::npos) << xml;
  // The count is limited to the text from the media-size feature to its closing tag, since other
  // features of the document have options too.
  EXPECT_EQ(Count(xml.substr(media, xml.find("</psf:Feature>", media) - media), "<psf:Option "), 5u) << xml;
  const std::string value = "<psf:Value xsi:type=\"xsd:integer\">";
  EXPECT_NE(xml.find("<psf:Option name=\"psk:ISOA4\"><psf:Property name=\"psk:DisplayName\"><psf:Value "
                     "xsi:type=\"xsd:string\">A4</psf:Value></psf:Property><psf:ScoredProperty "
                     "name=\"psk:MediaSizeWidth\">" + value + "210000</psf:Value>"),
            std::string::npos) << xml;
  EXPECT_NE(xml.find("<psf:Option name=\"ns0000:UserForm"), std::string::npos) << xml;
  EXPECT_NE(xml.find(">Memo &amp; &lt;Notes&gt; </psf:Value>"), std::string::npos) << xml;
  EXPECT_NE(xml.find(value + "150000</psf:Value>"), std::string::npos) << xml;
  EXPECT_EQ(xml.find(">Odd<"), std::string::npos) << xml;
  EXPECT_NE(xml.find("psf:MaxValue\">" + value + "320000<"), std::string::npos) << xml;
  // A4 turned: 297 mm wide, the bottom margin (4.2 mm) left of the origin.
  EXPECT_NE(xml.find("psk:ImageableSizeWidth\">" + value + "297000<"), std::string::npos) << xml;
  EXPECT_NE(xml.find("psk:OriginWidth\">" + value + "4200<"), std::string::npos) << xml;
  // The turned sheet is 210 mm high; 201600 is 210000 less twice 4200, the margin that the origin
  // shows.
  EXPECT_NE(xml.find("psk:ExtentHeight\">" + value + "201600<"), std::string::npos) << xml;
}

// The user paper forms the capabilities offer: which of the spooler's forms
// count, under which ids, and how the device options' forms switch and the
// model's large-paper switch change that.
class UserForms : public VistaPrinter {
 protected:
  // The model here is built by hand, with ranges and paper sizes in tenths of a millimetre, while
  // the spooler's forms are in thousandths. Three entries are reserved and two filled: the third
  // stays cleared and ends the list.
  void SetUp() override {
    VistaPrinter::SetUp();
    mt_ = ModelTable{};
    mt_.wUserPaperWidthMin = 1000, mt_.wUserPaperWidthMax = 3000;
    mt_.wUserPaperLengthMin = 1480, mt_.wUserPaperLengthMax = 4320;
    mt_.wLargePaperWidthMin = 3000, mt_.wLargePaperWidthMax = 5000;
    mt_.wLargePaperLengthMin = 4320, mt_.wLargePaperLengthMax = 6000;
    papers_.resize(3);
    Paper(&papers_[0], "A4", u"A4", 2100, 2970);
    Paper(&papers_[1], "Tiny", u"Tiny", 800, 1000);  // outside the user ranges
    mt_.pPaperSizeList = papers_.data();
    AddForm(u"Custom 210x297", 210000, 297000);
    AddForm(u"Card", 80000, 100000);       // a model paper's size under another name
    AddForm(u"Odd", 50000, 50000);         // outside every range
    AddForm(u"Banner", 400000, 500000);    // the large ranges only
  }
  // The entry is cleared when it gets here, so copying one character less than the field holds
  // leaves the key terminated. The wide name is copied without its terminator for the same reason.
  static void Paper(PaperSizeEntry* p, const char* key, const char16_t* name, INT32 w, INT32 l) {
    std::strncpy(p->szKey, key, sizeof p->szKey - 1);
    std::char_traits<char16_t>::copy(p->szName, name, std::char_traits<char16_t>::length(name));
    p->nWidth = w, p->nLength = l;
  }
  void AddForm(const char16_t* name, LONG w, LONG l) {
    FORM_INFO_1W f{FORM_USER, const_cast<LPWSTR>(name), {w, l}, {0, 0, w, l}};
    ASSERT_TRUE(AddFormW(printer_, 1, reinterpret_cast<LPBYTE>(&f)));
  }
  // The id the spooler's enumeration gives the form of that name.
  INT32 IdOf(std::u16string_view name) {
    // The first call has no buffer and gives the size needed. A form's id is 0x1000 combined with
    // its place in this list, counted from 1, so the first form has 0x1001, which is 4097.
    DWORD needed = 0, count = 0;
    EnumFormsW(printer_, 1, nullptr, 0, &needed, &count);
    std::vector<BYTE> buf(needed);
    EXPECT_TRUE(EnumFormsW(printer_, 1, buf.data(), needed, &needed, &count));
    const auto* forms = reinterpret_cast<const FORM_INFO_1W*>(buf.data());
    for (DWORD i = 0; i < count; ++i)
      if (name == forms[i].pName) return INT32(0x1000 | (i + 1));
    return 0;
  }
  void SetFormsSwitch(INT16 on) {
    // The rest of the area stays 0, so the forms switch is the one thing that differs from a
    // cleared set of device options.
    DevOptionArea area{};
    area.UseServerForm = on;
    ASSERT_EQ(SetPrinterDataW(printer_, u"DevOption", REG_BINARY, reinterpret_cast<BYTE*>(&area), sizeof area), DWORD(ERROR_SUCCESS));
  }
  std::vector<std::string> Names(const UserFormList& list) {
    std::vector<std::string> names;
    for (const auto& r : list) names.push_back(r.displayName);
    return names;
  }
  ModelTable mt_{};
  std::vector<PaperSizeEntry> papers_;
};

// The paper the ticket path's job header reports, and the paper section's
// command by it: a user form is a paper of its own, never the custom size.
TEST_F(UserForms, TheJobHeadersPaperIsTheDevmodesOrTheSettings) {
  // Resizing may move the entries, so the model's pointer is set again afterwards. The fourth
  // entry is now the one that ends the list.
  papers_.resize(4);
  Paper(&papers_[2], "Custom", u"Custom", 0, 0);
  // Paper 515 has an entry of its own, yet the rows expect 256 for it: the settings' sizes 512 to
  // 521 are replaced by the custom entry before the table is searched.
  papers_[0].nId = 9, papers_[1].nId = 515, papers_[2].nId = 256;
  papers_[3] = PaperSizeEntry{};
  mt_.pPaperSizeList = papers_.data();
  struct Case {
    INT16 own;
    short dm;
    INT32 want;
    const char* command;
  } cases[] = {
      {0x1001, 9, 0x1001, "OutPaperSize"},    // a user form as it stands
      {9, 9, 9, "OutPaperSize"},              // the DEVMODE's paper
      {515, 9, 256, "OutPaperCustomM"},       // a custom size: the custom entry
      {515, 70, 256, "OutPaperCustomM"},
      {9, 70, 9, "OutPaperSize"},             // no entry for the DEVMODE's: the settings' own
      {70, 71, 0, "OutPaperSize"},            // neither
  };
  SchemaPrefixes prefixes;
  for (const Case& c : cases) {
    OEMDEV s{};
    s.nPaperSize = c.own;
    DEVMODEW dm{};
    dm.dmPaperSize = c.dm;
    TicketPaper paper;
    EXPECT_EQ(LookupEffectivePaper(&mt_, s, &dm, &paper), c.want != 0) << c.own << " " << c.dm;
    const INT32 id = paper.id;
    EXPECT_EQ(id, c.want) << c.own << " " << c.dm;
    PjlJobValues values;
    values.settings = &s;
    // The output paper is set to the custom id, so a section rule that looked at it by mistake
    // would give the custom command in each row.
    values.outPaperId = 256;  // the rendering side's paper is not asked
    TicketJob job;
    job.job = &values;
    job.prefixes = &prefixes;
    job.paperId = id;
    std::vector<std::string> names;
    TicketSectionCommands("OutPaperSize", job, &names);
    EXPECT_EQ(names, std::vector<std::string>{c.command}) << c.own << " " << c.dm;
  }
  OEMDEV s{};
  s.nPaperSize = 9;
  TicketPaper paper;
  // Without a DEVMODE the search begins with paper 0, finds no entry and falls back to the
  // settings' own paper 9.
  EXPECT_TRUE(LookupEffectivePaper(&mt_, s, nullptr, &paper));
  EXPECT_EQ(paper.id, 9);
}

// The paper record of the job: the size and margins of the paper it is
// printed on (here an output paper other than the document's), then the
// document paper entry's 120-byte paper block and the seven values behind
// it; the name and print-schema text are the entry's.
TEST(EffectivePaper, TheRecordHoldsThePrintedSizeAndTheEntrysBlock) {
  std::vector<PaperSizeEntry> papers(3);
  // The fields are filled from a seed, so a value tells which paper it was taken from: 10 marks
  // the A4 entry and 50 the A3 entry.
  auto fill = [](PaperSizeEntry* p, const char* key, INT32 id, const char* text, INT32 w, INT32 l, BYTE seed) {
    std::strncpy(p->szKey, key, sizeof p->szKey - 1);
    std::strncpy(p->szText8, text, sizeof p->szText8 - 1);
    p->nId = id, p->nWidth = w, p->nLength = l;
    for (int i = 0; i < 4; ++i) p->rcPrintable[i] = seed + i;
    for (size_t i = 0; i < sizeof p->Items20; ++i) p->Items20[i] = BYTE(seed + i);
    for (int i = 0; i < 4; ++i) p->Extra[i] = seed * 100 + i;
    for (int i = 0; i < 3; ++i) p->Flags[i] = seed * 1000 + i;
  };
  fill(&papers[0], "A4", 9, "%s{NS(mspsk)}ISOA4", 2100, 2970, 10);
  fill(&papers[1], "A3", 8, "%s{NS(mspsk)}ISOA3", 2970, 4200, 50);
  ModelTable mt{};
  mt.pPaperSizeList = papers.data();
  OEMDEV s{};
  // The document's paper and the output paper differ on purpose. Size and margins must be those of
  // A3, 2970 by 4200 and 50 to 53, while the name, the paper block and the seven values are those
  // of A4.
  s.nPaperSize = 9, s.nOutPaperSize = 8;
  DEVMODEW dm{};
  dm.dmPaperSize = 9;
  TicketPaper paper;
  ASSERT_TRUE(LookupEffectivePaper(&mt, s, &dm, &paper));
  EXPECT_EQ(paper.id, 9);
  EXPECT_EQ(paper.name, "A4");
  EXPECT_EQ(paper.text, "%s{NS(mspsk)}ISOA4");
  // The size adds up as 8 bytes of width and length, 16 of margins, 120 of the paper block and 28
  // of the seven values. The offsets 16 and 136 used below follow from that.
  EXPECT_EQ(sizeof paper.record, 172u);
  EXPECT_EQ(paper.record.nWidth, 2970);
  EXPECT_EQ(paper.record.nLength, 4200);
  INT32 margins[4];
  std::memcpy(margins, paper.record.Printable, sizeof margins);
  EXPECT_EQ(std::vector<INT32>(margins, margins + 4), (std::vector<INT32>{50, 51, 52, 53}));
  EXPECT_EQ(std::memcmp(paper.record.Printable + 16, papers[0].Items20, 120), 0);
  INT32 seven[7];
  std::memcpy(seven, paper.record.Printable + 136, sizeof seven);
  EXPECT_EQ(std::vector<INT32>(seven, seven + 7), (std::vector<INT32>{1000, 1001, 1002, 1003, 10000, 10001, 10002}));
  // Neither the DEVMODE's paper nor the settings' own in the model: nothing,
  // and the outputs cleared.
  s.nPaperSize = 70, dm.dmPaperSize = 71;
  // `paper` still holds the result of the call before, so this shows that a failed search clears
  // the record and does not leave the old paper in it.
  EXPECT_FALSE(LookupEffectivePaper(&mt, s, &dm, &paper));
  EXPECT_FALSE(paper.found);
  EXPECT_EQ(paper.id, 0);
  EXPECT_TRUE(paper.name.empty() && paper.text.empty());
  EXPECT_EQ(paper.record.nWidth, 0);
}

// The job header's paper feature, from the sample model: the print-schema
// name of the job's paper with the size it is printed on, a user form's own
// name and size, or the custom size within the model's range; a paper the
// model does not know writes nothing.
TEST_F(UserForms, TheJobHeaderNamesThePaperAndTheSizeItIsPrintedOn) {
  StartJob(u"Doc");
  // The form's id depends on its place in the spooler's list, so it is asked for and not written
  // into the table. The name in the ticket counts from the first id, 4097, which is why the row
  // subtracts that.
  const INT32 form = IdOf(u"Custom 210x297");
  ASSERT_NE(form, 0);
  struct Case {
    const char* name;
    INT32 paper, out;
    short dm;
    short w, l;      // the settings' paper size
    short dmW, dmL;  // the DEVMODE's
    std::string option;  // "" when no paper feature is written
    const char* width;
    const char* length;
  } cases[] = {
      {"A4", 9, 357, 9, 2100, 2970, 2100, 2970, "psk:ISOA4", "210000", "297000"},
      {"Letter", 1, 357, 1, 2159, 2794, 2159, 2794, "psk:NorthAmericaLetter", "215900", "279400"},
      {"A4 printed on A3", 9, 8, 9, 2100, 2970, 2100, 2970, "psk:ISOA4", "297000", "420000"},
      {"user form", form, 357, 9, 2100, 2970, 2100, 2970, "dm:UserForm" + std::to_string(form - 4097), "210000", "297000"},
      {"custom size", 256, 357, 256, 1500, 2500, 1500, 2500, "dm:CustomSize", "150000", "250000"},
      {"custom size below the range", 256, 357, 256, 900, 2500, 900, 2500, "dm:CustomSize", "100000", "250000"},
      {"server form: the custom entry", 515, 357, 70, 4000, 5000, 4000, 5000, "dm:CustomSize", "320000", "457000"},
      {"a paper the model lacks", 70, 357, 71, 2100, 2970, 2100, 2970, "", "", ""},
  };
  const std::string devmode = Utf8(kDevmodeNamespace);
  for (const Case& c : cases) {
    // Both the settings and the DEVMODE get the row's paper and size. In the output column 8 sends
    // the job to A3, and the row expects the name of A4 with the size of A3.
    Settings().nPaperSize = INT16(c.paper), Settings().nOutPaperSize = INT16(c.out);
    Settings().sizPaper.cx = c.w, Settings().sizPaper.cy = c.l;
    devmode_.dmPaperSize = c.dm, devmode_.dmPaperWidth = c.dmW, devmode_.dmPaperLength = c.dmL;
    ComPtr<IXMLDOMDocument2> ticket = LoadDoc(Root("psf", " xmlns:dm='" + devmode + "'", ""));
    const std::string xml = Convert(ticket.Get());
    std::string said;
    ASSERT_EQ(Xmllint(xml, &said), 0) << c.name << said << xml;
    // When neither the DEVMODE's paper nor the settings' own is in the model, the whole feature is
    // left out; an option without a name would be of no use to a reader.
    if (c.option.empty()) {
      EXPECT_EQ(Count(xml, "PageQZdmPJLOutPaperSize"), 0u) << c.name << xml;
      continue;
    }
    auto size = [](const char* name, const char* value) {
      return std::string("<psf:ScoredProperty name=\"psk:") + name + "\"><psf:Value xsi:type=\"xsd:integer\">" + value +
             "</psf:Value></psf:ScoredProperty>";
    };
    // The feature is compared as one piece of text, so the order of the width and the height and
    // the absence of anything else between them are checked as well.
    const std::string want = "<psf:Feature name=\"dm:PageQZdmPJLOutPaperSize\"><psf:Option name=\"" + c.option + "\">" +
                             size("MediaSizeWidth", c.width) + size("MediaSizeHeight", c.length) + "</psf:Option></psf:Feature>";
    EXPECT_NE(xml.find(want), std::string::npos) << c.name << "\nwant " << want << "\n" << xml;
    EXPECT_EQ(Count(xml, "PageQZdmPJLOutPaperSize"), 1u) << c.name;
  }
}

TEST_F(UserForms, FormsCountByRangeOrModelSizeButNeverByModelName) {
  struct Case {
    INT16 formsSwitch;
    INT32 largePaper;
    std::vector<std::string> taken;  // all of them, or among them when `some`
    bool some;
  } cases[] = {
      // Only user-defined forms: the built-in Letter and A4 are left out.
      {0, 0, {"Card", "Custom 210x297"}, false},
      {0, 1, {"Banner", "Card", "Custom 210x297"}, false},
      // Every form: the built-in Letter (within the ranges) joins.
      {1, 0, {"Card", "Custom 210x297", "Letter"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "switch " << c.formsSwitch << " large " << c.largePaper);
    // The forms switch lives in the printer's data and the large-paper switch in the model, so
    // both are set before the list is built.
    SetFormsSwitch(c.formsSwitch);
    mt_.bUseLargeCustomPaper = c.largePaper;
    UserFormList list;
    ASSERT_EQ(BuildUserFormList(printer_, &mt_, &list), S_OK);
    // The order of the spooler's enumeration is not what this part tests, so the names are sorted
    // before they are compared. With `some` set the built-in forms of the spooler may add further
    // names.
    std::vector<std::string> names = Names(list);
    std::sort(names.begin(), names.end());
    if (!c.some) {
      EXPECT_EQ(names, c.taken);
    }
    for (const std::string& want : c.taken)
      EXPECT_NE(std::find(names.begin(), names.end(), want), names.end()) << want;
    // Never a model paper's name, never a size outside every range.
    for (const char* never : {"A4", "Odd", c.largePaper ? "none" : "Banner"})
      EXPECT_EQ(std::find(names.begin(), names.end(), never), names.end()) << never;
    // Each record's id must be the form's place in the whole enumeration, counting the forms that
    // were left out. The record name is made from that id: 4097 gives UserPaper4097.
    for (const auto& r : list) {
      const INT32 id = IdOf(Wide(r.displayName));
      EXPECT_EQ(r.id, id) << r.displayName;
      char name[32];
      std::snprintf(name, sizeof name, "UserPaper%04d", int(id));
      EXPECT_EQ(r.recordName, name);
    }
  }
  SetFormsSwitch(0);
  UserFormList list;
  ASSERT_EQ(BuildUserFormList(printer_, &mt_, &list), S_OK);
  ASSERT_FALSE(list.empty());
  EXPECT_EQ(list.front().width, 210000);
  EXPECT_EQ(list.front().length, 297000);
  // The half form: half the length as the width, the width as the length.
  UserFormList half;
  // The half form of 210 by 297 mm is 148.5 mm wide and 210 mm long: the length is halved and the
  // sides change places. Such records have no display name.
  ASSERT_EQ(BuildUserFormList(printer_, &mt_, &half, true), S_OK);
  ASSERT_EQ(half.size(), list.size());
  EXPECT_EQ(half.front().width, 148500);
  EXPECT_EQ(half.front().length, 210000);
  EXPECT_EQ(half.front().displayName, "");
}

TEST_F(UserForms, AModelWithoutPapersTakesNothingAndKeepsTheList) {
  // BuildUserFormList with a model whose paper list is empty succeeds and leaves an existing list
  // as it was. LoadUserFormList clears the list first, so the same model gives an empty one.
  UserFormList list{{kFirstUserFormId, "UserPaper4097", "Kept", 1, 2}};
  papers_.assign(1, PaperSizeEntry{});  // the end marker alone
  mt_.pPaperSizeList = papers_.data();
  EXPECT_EQ(BuildUserFormList(printer_, &mt_, &list), S_OK);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].displayName, "Kept");
  // The rebuild for an operation starts from an empty list.
  EXPECT_EQ(LoadUserFormList(printer_, &mt_, &list), S_OK);
  EXPECT_TRUE(list.empty());
  // A model without any paper list is an error, in contrast to an empty list above. The lines
  // after it leave out the model, the printer and the output in turn.
  mt_.pPaperSizeList = nullptr;
  EXPECT_EQ(BuildUserFormList(printer_, &mt_, &list), E_INVALIDARG);
  EXPECT_EQ(BuildUserFormList(printer_, nullptr, &list), E_INVALIDARG);
  EXPECT_EQ(BuildUserFormList(nullptr, &mt_, &list), E_INVALIDARG);
  EXPECT_EQ(BuildUserFormList(printer_, &mt_, nullptr), E_INVALIDARG);
}

TEST(UserFormText, SchemaNamesWidthsAndAccelerators) {
  // The name of a form is a template whose number counts from the first id: 4098 gives UserForm1.
  // An unknown id answers false and leaves the caller's text alone, and its width reads 0.
  const UserFormList list{{4097, "UserPaper4097", "A", 100, 200}, {4098, "UserPaper4098", "B", 300, 400}};
  std::string name = "untouched";
  EXPECT_TRUE(FormatUserFormName(4098, list, &name));
  EXPECT_EQ(name, "%s{NS(qzpsd)}UserForm1");
  EXPECT_TRUE(FormatUserFormName(4097, list, &name));
  EXPECT_EQ(name, "%s{NS(qzpsd)}UserForm0");
  name = "untouched";
  EXPECT_FALSE(FormatUserFormName(4099, list, &name));
  EXPECT_EQ(name, "untouched");
  EXPECT_EQ(GetUserFormWidth(4098, list), 300);
  EXPECT_EQ(GetUserFormWidth(4099, list), 0);

  // The text is cut at the first "(&" and whatever follows goes with it, so "(&X) rest" becomes
  // empty and "a(&b)c(&d)" becomes "a". An ampersand without the bracket before it is part of the
  // name.
  const std::pair<const char*, const char*> accelerators[] = {
      {"Plain (&P)", "Plain "}, {"Plain", "Plain"}, {"A & B", "A & B"}, {"(&X) rest", ""}, {"a(&b)c(&d)", "a"}};
  for (const auto& [in, out] : accelerators) {
    std::string t = in;
    StripAcceleratorSuffix(&t);
    EXPECT_EQ(t, out) << in;
  }
}

// Writes values under the user's and the machine's keys, then reads them through RegistryKey. Kind
// 1 opens a key below the maker's name for the user, kind 2 one below the printers of the machine;
// an empty vendor stands for the usual maker.
TEST_F(VistaPrinter, RegistryKeysOfTheUserAndThePrinter) {
  auto put = [](HKEY root, const std::u16string& path, const char16_t* name, DWORD type, const std::u16string& text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()), DWORD((text.size() + 1) * 2));
    RegCloseKey(key);
  };
  put(HKEY_CURRENT_USER, u"Software\\ORVENTA\\Lists\\Mine", u"Value", REG_SZ, u"maker");
  put(HKEY_CURRENT_USER, u"Software\\ACME\\Lists", u"Value", REG_SZ, u"vendor");
  put(HKEY_CURRENT_USER, u"Software\\ACME\\Lists", u"Empty", REG_SZ, u"");
  put(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Vista Office\\PrinterDriverData",
      u"Value", REG_EXPAND_SZ, u"printer");
  struct Case {
    const char* vendor;
    int kind;
    const char16_t *sub, *further, *want;
    DWORD wantType;
  } cases[] = {
      {"", 1, u"Lists", u"Mine", u"maker", REG_SZ},
      {"ACME", 1, u"Lists", nullptr, u"vendor", REG_SZ},
      {"ACME", 2, u"Vista Office", u"PrinterDriverData", u"printer", REG_EXPAND_SZ},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.want));
    RegistryKey key(c.vendor);
    ASSERT_EQ(key.Open(c.kind, c.sub, c.further), S_OK);
    ASSERT_TRUE(key.IsOpen());
    // The size is in bytes with the terminating zero, as the registry counts it. Both the short
    // and the full query must report it.
    const DWORD needed = DWORD((std::char_traits<char16_t>::length(c.want) + 1) * 2);
    // Too small a buffer: only the size and the type, the buffer untouched.
    char16_t small[2] = {u'x', u'x'};
    DWORD size = sizeof small, type = 0;
    EXPECT_EQ(key.Query(u"Value", reinterpret_cast<BYTE*>(small), &size, &type), S_OK);
    EXPECT_EQ(size, needed);
    EXPECT_EQ(type, c.wantType);
    EXPECT_EQ(small[0], u'x');
    char16_t text[32] = {};
    size = sizeof text;
    EXPECT_EQ(key.Query(u"Value", reinterpret_cast<BYTE*>(text), &size, &type), S_OK);
    EXPECT_EQ(std::u16string(text), c.want);
    EXPECT_EQ(size, needed);
  }
  RegistryKey acme("ACME");
  ASSERT_EQ(acme.Open(1, u"Lists"), S_OK);
  // A value without text and one that does not exist give S_OK as well and leave the size and type
  // as they were. The caller can tell this case by setting the size to a known value first.
  for (const char16_t* nothing : {u"Empty", u"Missing"}) {
    DWORD size = 77, type = 99;
    EXPECT_EQ(acme.Query(nothing, nullptr, &size, &type), S_OK);
    EXPECT_EQ(size, 77u);
    EXPECT_EQ(type, 99u);
  }
  DWORD size = 0;
  EXPECT_EQ(acme.Query(nullptr, nullptr, &size, nullptr), E_INVALIDARG);
  EXPECT_EQ(acme.Query(u"Value", nullptr, nullptr, nullptr), E_INVALIDARG);
  // A key that does not exist opens nothing and reads nothing.
  RegistryKey none("ACME");
  // A missing key is not an error of Open: IsOpen tells whether there is something to read. A
  // missing or empty name for the key, by contrast, is refused as an invalid argument.
  EXPECT_EQ(none.Open(1, u"NoSuchKey"), S_OK);
  EXPECT_FALSE(none.IsOpen());
  size = 5;
  EXPECT_EQ(none.Query(u"Value", nullptr, &size, nullptr), S_OK);
  EXPECT_EQ(size, 5u);
  EXPECT_EQ(none.Open(1, nullptr), E_INVALIDARG);
  EXPECT_EQ(none.Open(2, u""), E_INVALIDARG);
}

// The names are compared whole and with their case, so "plain" and "WeightClass" find nothing. Of
// the two sections called "Plain" the first is used even when it lacks the property: "Texture"
// gives the default. The text of 200 letters is cut to 127.
TEST(MediaProperty, TheOptionsSectionGivesTheValueElseTheDefaults) {
  CommandFile file;
  file.tables[size_t(CommandTableKind::kBeginPage)] = std::vector<CommandSection>{
      {"Plain", {{"Weight", "Normal"}, {"Colour", "White\\\\Blue"}}},
      {"Thick", {{"Weight", std::string(200, 'w')}}},
      {"Plain", {{"Weight", "second section never read"}}},
  };
  struct Case {
    const char *option, *property;
    std::string want;
  } cases[] = {
      {"Plain", "Weight", "Normal"},
      {"Plain", "Colour", "White\r\nBlue"},
      {"Plain", "Texture", "None"},
      {"Glossy", "Weight", "Undefined"},
      {"Glossy", "WeightClass", "None"},
      {"plain", "Weight", "Undefined"},  // names match exactly
      {"Thick", "Weight", std::string(kMediaPropertyCapacity, 'w')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatMediaProperty(file, c.option, c.property), c.want) << c.option << " " << c.property;
  // Without the table the result is the same default as for a section that is not found.
  EXPECT_EQ(FormatMediaProperty(CommandFile{}, "Plain", "Weight"), "Undefined");
}

}  // namespace
}  // namespace zemra::vista
