// Writes what the sample printer's ticket code produces into a folder, so
// that two builds can be compared byte for byte (`diff -r`) after a change
// meant to keep the output: 40 tickets (20 rounds of options, parameter
// values and texts with characters that need escaping, each with both
// orientations of the public record), each merged back into a record
// (written as hex), tickets completed in place over a parsed one, and the
// capabilities document, and hand-edited, partial and refused tickets
// merged over a record that holds settings. Not a benchmark: run by hand,
//   ptticket_corpus DIR
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "com_ref.h"
#include "devmode_ticket.h"
#include "model_capabilities.h"
#include "plat/msxml.h"
#include "print_schema_document.h"

namespace zemra::ptprov {
namespace {

void Put(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary);
  f << text;
}

std::string Hex(const void* data, size_t n) {
  std::string s;
  char b[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const unsigned char*>(data)[i]);
    s += b;
    if (i % 32 == 31) s += '\n';
  }
  return s;
}

std::string Utf8(const std::u16string& t) {
  std::string o;
  for (size_t i = 0; i < t.size(); ++i) {
    uint32_t c = t[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < t.size()) c = 0x10000 + ((c - 0xD800) << 10) + (t[++i] - 0xDC00);
    if (c < 0x80) {
      o += char(c);
    } else if (c < 0x800) {
      o += char(0xC0 | (c >> 6));
      o += char(0x80 | (c & 63));
    } else if (c < 0x10000) {
      o += char(0xE0 | (c >> 12));
      o += char(0x80 | ((c >> 6) & 63));
      o += char(0x80 | (c & 63));
    } else {
      o += char(0xF0 | (c >> 18));
      o += char(0x80 | ((c >> 12) & 63));
      o += char(0x80 | ((c >> 6) & 63));
      o += char(0x80 | (c & 63));
    }
  }
  return o;
}

// UTF-8 of the basic plane (what the tickets hold) to UTF-16.
std::u16string Utf16(const std::string& s) {
  std::u16string w;
  for (size_t i = 0; i < s.size(); ++i) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      w += char16_t(c);
    } else if (c < 0xE0 && i + 1 < s.size()) {
      w += char16_t(((c & 31) << 6) | (s[i + 1] & 63));
      i += 1;
    } else if (i + 2 < s.size()) {
      w += char16_t(((c & 15) << 12) | ((s[i + 1] & 63) << 6) | (s[i + 2] & 63));
      i += 2;
    }
  }
  return w;
}

// `text` with its first `from` replaced by `to` (unchanged when absent).
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// `text` with every `from` replaced by `to`.
std::string ReplacedAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The Feature element that starts at `start`, with the Features nested in it.
std::string FeatureAt(const std::string& xml, size_t start) {
  int depth = 0;
  size_t at = start;
  do {
    const size_t open = xml.find("<psf:Feature ", at);
    const size_t close = xml.find("</psf:Feature>", at);
    if (open < close) {
      ++depth;
      at = open + 1;
    } else {
      --depth;
      at = close + 14;
    }
  } while (depth > 0);
  return xml.substr(start, at - start);
}

// The ticket's text cut into the part before the first element of the
// root, the elements, and the root's end.
struct Parts {
  std::string head, body, tail;
};
Parts Split(const std::string& xml) {
  const size_t open = xml.find("<psf:PrintTicket");
  const size_t start = xml.find('>', open) + 1;
  const size_t end = xml.rfind("</psf:PrintTicket>");
  return {xml.substr(0, start), xml.substr(start, end - start), xml.substr(end)};
}

// Tickets made from one corpus ticket, merged over a record that already
// holds settings: hand-edited, partial, refused and odd texts. Each file
// holds the result, the reason or the names ignored, and the record after
// the merge (a refused ticket leaves it as it was).
void WriteVariants(const TicketVocabulary& vocabulary, const std::string& xml, const OEMDEV& filled,
                   const std::string& out) {
  const Parts p = Split(xml);
  const std::string nin1 = "<psf:Feature name=\"ns0000:PageQZdmNin1\">";
  const std::string feature = "<psf:Feature name=\"ns0000:PageQZdmPaperOrientation\">";
  const size_t f = xml.find(feature);
  const std::string orientation = FeatureAt(xml, f);
  const size_t i = xml.find("<psf:ParameterInit name=\"ns0000:JobQZdmChapterTextRef\">");
  const std::string init = xml.substr(i, xml.find("</psf:ParameterInit>", i) + 20 - i);
  const std::string value =
      init.substr(init.find("<psf:Value"), init.find("</psf:Value>") + 12 - init.find("<psf:Value"));
  // The first features alone.
  size_t cut = 0;
  for (int k = 0; k < 12; ++k) cut = p.body.find("</psf:Feature>", cut) + 14;
  const std::string framework = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
  const std::pair<const char*, std::string> variants[] = {
      {"same", xml},
      {"first_features", p.head + p.body.substr(0, cut) + p.tail},
      {"parameter_alone", p.head + init + p.tail},
      {"empty_ticket", p.head + p.tail},
      {"feature_twice", p.head + p.body + orientation + p.tail},
      {"parameter_twice", p.head + init + p.body + p.tail},
      {"option_not_offered", Replaced(xml, "ns0000:Landscape\"", "ns0000:Sideways\"")},
      {"option_without_name",
       Replaced(xml, feature + "<psf:Option name=\"ns0000:Landscape\"/>", feature + "<psf:Option/>")},
      {"two_options", Replaced(xml, feature, feature + "<psf:Option name=\"ns0000:Portrait\"/>")},
      {"no_option", Replaced(xml, feature + "<psf:Option name=\"ns0000:Landscape\"/>", feature)},
      {"two_values", Replaced(xml, init, Replaced(init, "</psf:ParameterInit>", value + "</psf:ParameterInit>"))},
      {"no_value", Replaced(xml, init, Replaced(init, value, ""))},
      {"other_child", Replaced(xml, init, ReplacedAll(init, "psf:Value", "psf:Property"))},
      {"value_not_integer", Replaced(xml, ">3200<", ">32x0<")},
      {"value_out_of_range", Replaced(xml, ">3200<", ">99999999999<")},
      {"text_too_long", Replaced(xml, ">plain<", ">" + std::string(300, 'y') + "<")},
      {"not_well_formed", xml.substr(0, xml.size() / 2)},
      {"doctype", "<?xml version=\"1.0\"?><!DOCTYPE t []>" + xml.substr(xml.find("<psf:PrintTicket"))},
      {"not_a_ticket", Replaced(Replaced(xml, "<psf:PrintTicket", "<psf:PrintCapabilities"), "</psf:PrintTicket>",
                                "</psf:PrintCapabilities>")},
      {"bad_utf8_in_text", Replaced(xml, ">plain<", ">pl\xff\xfe\xc0\x80\xed\xa0\x80in\xe6<")},
      {"bad_utf8_in_name", Replaced(xml, "ns0000:Landscape\"", "ns0000:Land\x80scape\"")},
      {"nul_after_root", xml + std::string(1, '\0') + "<junk>"},
      {"nul_inside", Replaced(xml, ">plain<", std::string(">pl\0ain<", 9))},
      {"latin1_declared",
       Replaced(Replaced(xml, "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), ">plain<",
                ">pl\xc3\xa4in<")},
      {"unknown_and_foreign",
       p.head +
           "<psf:Feature name=\"ns0000:PageQZdmNoSuchThing\"><psf:Option name=\"ns0000:ON\"/>"
           "</psf:Feature><psf:Feature xmlns:o=\"urn:other\" name=\"o:PageQZdmNin1\"><psf:Option "
           "name=\"o:X\"/></psf:Feature>" +
           p.body + p.tail},
      {"comments_and_space",
       Replaced(Replaced(xml, feature, "<!-- a note -->\n  <?pi x?>" + feature + "\n  "),
                "<psf:Option name=\"ns0000:Landscape\"/>", "<psf:Option name=\"ns0000:Landscape\"/> <!--x-->")},
      {"character_references", Replaced(xml, "ns0000:Landscape\"", "ns0000:&#76;and&#x73;cape\"")},
      {"other_prefix", ReplacedAll(Replaced(xml, "xmlns:ns0000=", "xmlns:dm="), "ns0000:", "dm:")},
      {"default_framework_namespace",
       "<PrintTicket xmlns=\"" + framework +
           "\" xmlns:ns0000=\"http://schemas.orventa.com/windows/printing/printschema/Devmode\" version=\"1\">" +
           ReplacedAll(ReplacedAll(FeatureAt(xml, xml.find(nin1)), "psf:Feature", "Feature"), "psf:Option", "Option") +
           "</PrintTicket>"},
      {"one_nested_feature", p.head + FeatureAt(xml, xml.find(nin1)) + p.tail},
  };
  for (const auto& [name, text] : variants) {
    OEMDEV record = filled;
    TicketMergeResult result;
    const HRESULT hr = MergeTicketIntoSettings(vocabulary, text, &record, &result);
    std::string report =
        std::to_string(hr) + "\n" + result.error + "\napplied " + std::to_string(result.applied) + "\nignored";
    for (const std::string& n : result.ignored) report += " " + n;
    Put(out + "/variant_" + name + ".txt", report + "\n" + Hex(&record, sizeof record));
  }
}

int Run(const std::string& out) {
  const std::string p = std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB";
  DeviceModel model(std::u16string(p.begin(), p.end()).c_str());
  TicketVocabulary vocabulary;
  if (!model.HasModelFile() || FAILED(vocabulary.Load(&model))) return 1;
  const char16_t* texts[] = {u"plain", u"a<b&c>\"d'e", u"caf\u00e9 \u6f22\u5b57", u"tab\there\nline\rcr", u""};
  std::string first;
  for (int round = 0; round < 20; ++round) {
    for (short orientation = 1; orientation <= 2; ++orientation) {
      OEMDEV record{};
      auto* bytes = reinterpret_cast<uint8_t*>(&record);
      int k = 0;
      for (const TicketVocabulary::Entry& e : vocabulary.Entries()) {
        ++k;
        if (e.computed) continue;
        const size_t n = e.size < 4 ? e.size : 4;
        if (e.kind >= 0) {
          if (e.items.empty()) continue;
          const uint32_t v = uint32_t(e.items[(round + k) % e.items.size()].value);
          std::memcpy(bytes + e.offset, &v, n);
        } else if (e.ranged) {
          const uint32_t v = uint32_t(e.minimum + (e.maximum - e.minimum) * ((round + k) % 5) / 4);
          std::memcpy(bytes + e.offset, &v, n);
        } else if (e.size >= 16) {
          const char16_t* t = texts[(round + k) % 5];
          const size_t chars = std::char_traits<char16_t>::length(t) + 1;
          if (chars * 2 <= e.size) std::memcpy(bytes + e.offset, t, chars * 2);
        }
      }
      DEVMODEW dm{};
      dm.dmSize = sizeof dm;
      dm.dmFields = DM_ORIENTATION | DM_COLLATE;
      dm.dmOrientation = orientation;
      dm.dmCollate = short(round % 2);
      std::string xml;
      HRESULT hr = BuildTicketFromSettings(vocabulary, record, &xml, nullptr, &dm);
      char name[64];
      std::snprintf(name, sizeof name, "/ticket_%02d_%d.xml", round, orientation);
      Put(out + name, hr == S_OK ? xml : "failed\n");
      OEMDEV back{};
      TicketMergeResult result;
      hr = MergeTicketIntoSettings(vocabulary, xml, &back, &result);
      std::snprintf(name, sizeof name, "/merged_%02d_%d.hex", round, orientation);
      Put(out + name, std::to_string(hr) + "\n" + Hex(&back, sizeof back));
      // The first ticket, edited, over the next round's settings.
      if (round == 0 && orientation == 1) first = xml;
      if (round == 1 && orientation == 1) WriteVariants(vocabulary, first, record, out);
      if (round % 5 != 0) continue;
      // Another record's settings written over the parsed ticket.
      ComRef<IXMLDOMDocument2> doc;
      CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                       reinterpret_cast<void**>(doc.Out()));
      const std::u16string wide = Utf16(xml);
      Bstr b(wide.c_str());
      VARIANT_BOOL ok = VARIANT_FALSE;
      doc->loadXML(b.Get(), &ok);
      OEMDEV other{};
      hr = WriteSettingsIntoTicket(vocabulary, other, doc.Get(), nullptr, &dm, true);
      Bstr text;
      doc->get_xml(text.Out());
      std::snprintf(name, sizeof name, "/completed_%02d_%d.xml", round, orientation);
      Put(out + name, std::to_string(hr) + "\n" + Utf8(text.Text()));
    }
  }
  ComRef<IXMLDOMDocument2> doc;
  CreateEmptyCapabilities(doc.Out());
  const HRESULT hr = AddTicketCapabilities(vocabulary, doc.Get(), nullptr);
  Bstr text;
  doc->get_xml(text.Out());
  Put(out + "/caps.xml", std::to_string(hr) + "\n" + Utf8(text.Text()));
  return 0;
}

}  // namespace
}  // namespace zemra::ptprov

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: ptticket_corpus DIR\n");
    return 2;
  }
  return zemra::ptprov::Run(argv[1]);
}
