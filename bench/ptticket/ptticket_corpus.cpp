// Writes what the sample printer's ticket code produces into a folder, so
// that two builds can be compared byte for byte (`diff -r`) after a change
// meant to keep the output: 40 tickets (20 rounds of options, parameter
// values and texts with characters that need escaping, each with both
// orientations of the public record), each merged back into a record
// (written as hex), tickets completed in place over a parsed one, and the
// capabilities document. Not a benchmark: run by hand,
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

int Run(const std::string& out) {
  const std::string p = std::string(ZEMRA_PACKAGE_DIR) + "/3/ZEMRAW_D.WRB";
  DeviceModel model(std::u16string(p.begin(), p.end()).c_str());
  TicketVocabulary vocabulary;
  if (!model.HasModelFile() || FAILED(vocabulary.Load(&model))) return 1;
  const char16_t* texts[] = {u"plain", u"a<b&c>\"d'e", u"caf\u00e9 \u6f22\u5b57", u"tab\there\nline\rcr", u""};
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
  PrintCapabilitiesDocument caps(doc.Get());
  const HRESULT hr = AddModelCapabilities(&model, &caps);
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
