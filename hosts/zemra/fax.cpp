// zemra fax: renders a document through the fax driver and spools the job
// (PJL and PCL XL) on the printer, to the recipients given.
//   zemra fax <printer> [--to NUMBER[,NUMBER...]] [--cover FILE] <document.pdf|.txt|.zpd> [--set KEY=VALUE]...
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "document.h"
#include "fax_job.h"
#include "plat/kernel.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kGroup[] = "fax";

constexpr char kHelp[] =
    "usage: zemra fax <printer> [--to NUMBER[,NUMBER...]] [--cover FILE] <document> [--set KEY=VALUE]...\n"
    "  --to NUMBERS     the recipients' fax numbers (1 to 38 of digits and # * P T -, at most 100 numbers),\n"
    "                   typed into the send-to dialog; without it nobody answers the dialog\n"
    "  --cover FILE     a cover sheet: KEY=VALUE lines (style, subject, comment, from, phone, fax,\n"
    "                   email, pages, date, image: a .bmp picture centred on the page)\n"
    "  --set KEY=VALUE  a key of the fax settings record (nCopies, nOrientation, nCompressMode, ...)\n"
    "the document is a PDF, a page description (zpd 1) or plain text\n"
    "example: zemra fax f1 --to 0301234567 --cover cover.txt letter.pdf\n";

int Usage() { return zemra::Usage(kGroup); }

// A number as the user typed it, with what would not print shown as \xHH.
std::string Shown(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// The cover sheet record from the texts of --cover FILE: KEY=VALUE lines
// (UTF-8), "comment" and "from" repeatable (lines of the comment, the three
// sender lines).
bool ReadCoverFile(const std::string& path, std::vector<BYTE>* record, std::string* error) {
  using namespace faxjob::cover;
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read the cover sheet " + path;
    return false;
  }
  record->assign(kCoverRecordSize, 0);
  BYTE* basic = record->data() + kCoverBasic;
  BYTE* sender = record->data() + kCoverSender;
  basic[kBasicSubjectOn] = 1;
  basic[kBasicDateOn] = 1;
  const INT16 one = 1;
  std::memcpy(basic + kBasicTotal, &one, 2);
  record->data()[kCoverRecipient + kRecipientUseJob] = 1;
  auto put = [&](BYTE* at, const std::string& value, size_t units, const std::string& key) {
    // A tab prints as a blank; other control characters would print as
    // boxes and are left out (a comment's own line breaks stay).
    std::u16string w;
    for (const char16_t c : Wide(value)) {
      if (c == u'\t') w += u' ';
      else if ((c >= 0x20 && c != 0x7F && (c < 0x80 || c >= 0xA0)) || (key == "comment" && (c == u'\r' || c == u'\n')))
        w += c;
    }
    if (w.size() >= units) {
      *error = "the cover sheet's " + key + " is longer than " + std::to_string(units - 1) + " characters";
      return false;
    }
    std::memset(at, 0, units * 2);
    std::memcpy(at, w.data(), w.size() * 2);
    return true;
  };
  std::string line, comment;
  int fromLines = 0, lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : line.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);
    bool ok = true;
    if (eq == std::string::npos) {
      ok = false;
    } else if (key == "style" || key == "pages") {
      const long n = std::strtol(value.c_str(), nullptr, 10);
      ok = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos &&
           (key == "style" ? n <= 3 : n <= 32767);
      if (ok && key == "style") basic[kBasicStyle] = BYTE(n);
      if (ok && key == "pages") {
        const INT16 pages = INT16(n);
        basic[kBasicTotalOn] = 1;
        std::memcpy(basic + kBasicTotal, &pages, 2);
      }
    } else if (key == "date") {
      ok = value == "on" || value == "off";
      basic[kBasicDateOn] = value == "on";
    } else if (key == "subject") {
      if (!put(basic + kBasicSubject, value, 65, key)) return false;
    } else if (key == "comment") {
      comment += (comment.empty() ? "" : "\r\n") + value;
      if (!put(basic + kBasicComment, comment, 641, key)) return false;
    } else if (key == "from") {
      ok = fromLines < 3;
      if (ok) {
        BYTE* item = sender + size_t(fromLines++) * kSenderItemSize;
        item[0] = 1;
        if (!put(item + 2, value, 81, key)) return false;
      }
    } else if (key == "image") {
      // A picture (.bmp) centred on the page; one the cover sheet cannot
      // draw is refused rather than left out without a word.
      std::ifstream picture(value, std::ios::binary);
      char magic[2] = {};
      const bool bmp = value.size() > 4 && (strcasecmp(value.c_str() + value.size() - 4, ".bmp") == 0 ||
                                            strcasecmp(value.c_str() + value.size() - 4, ".dib") == 0);
      if (!picture || !picture.read(magic, 2) || !std::filesystem::is_regular_file(value)) {
        *error = path + ":" + std::to_string(lineNo) + ": cannot read the cover sheet's image " + Shown(value);
        return false;
      }
      if (!bmp || magic[0] != 'B' || magic[1] != 'M') {
        *error = path + ":" + std::to_string(lineNo) + ": the cover sheet's image " + Shown(value) +
                 " is not a .bmp picture";
        return false;
      }
      BYTE* image = record->data() + kCoverImage;
      image[0] = 1;
      const INT16 middle = 50;
      std::memcpy(image + 526, &middle, 2);
      std::memcpy(image + 528, &middle, 2);
      if (!put(image + 2, value, 260, key)) return false;
    } else if (key == "phone" || key == "fax" || key == "email") {
      BYTE* item = sender + size_t(key == "phone" ? 3 : key == "fax" ? 4 : 5) * kSenderItemSize;
      item[0] = 1;
      if (!put(item + 2, value, 81, key)) return false;
    } else {
      ok = false;
    }
    if (!ok) {
      *error = path + ":" + std::to_string(lineNo) + ": not a cover sheet line: " + Shown(line);
      return false;
    }
  }
  return true;
}

// The recipients of --to: comma-separated fax numbers, each of the dialling
// characters and no longer than the send-to dialog's number edit takes, none twice (the send-to dialog refuses a number already in
// its list with the model's message 537).
bool ParseRecipients(const std::string& list, std::vector<std::u16string>* out, std::string* error) {
  size_t start = 0;
  while (true) {
    const size_t comma = list.find(',', start);
    const std::string number = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::u16string wide(number.begin(), number.end());
    if (!faxjob::IsValidFaxNumber(wide.c_str(), wide.size() + 1) || wide.size() > faxjob::kMaxTypedFaxNumber) {
      *error = "recipient " + std::to_string(out->size() + 1) + " is not a fax number (1 to " +
               std::to_string(faxjob::kMaxTypedFaxNumber) +
               " of the characters 0123456789#*PT-, a digit among them): \"" + Shown(number) + "\"";
      return false;
    }
    for (size_t i = 0; i < out->size(); ++i)
      if ((*out)[i] == wide) {
        const std::string message = gdiengine::FaxModelMessage(537);
        *error = "recipient " + std::to_string(out->size() + 1) + " repeats recipient " + std::to_string(i + 1) +
                 " (\"" + number + "\")" + (message.empty() ? "" : ": " + message);
        return false;
      }
    out->push_back(wide);
    if (out->size() > faxjob::kMaxRecipients) {
      *error = "more than " + std::to_string(faxjob::kMaxRecipients) + " recipients";
      return false;
    }
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> words;
  gdiengine::Settings settings;
  std::vector<std::u16string> recipients;
  std::vector<BYTE> cover;
  bool haveTo = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--cover") {
      if (i + 1 >= args.size()) return BadArguments(kGroup, "--cover needs a file");
      if (!cover.empty()) return BadArguments(kGroup, "--cover is given twice");
      std::string error;
      if (!ReadCoverFile(args[++i], &cover, &error)) return Fail(kGroup, error);
    } else if (args[i] == "--to") {
      if (i + 1 >= args.size()) return BadArguments(kGroup, "--to needs the fax numbers");
      if (haveTo) return BadArguments(kGroup, "--to is given twice");
      haveTo = true;
      std::string error;
      if (!ParseRecipients(args[++i], &recipients, &error)) return Fail(kGroup, error);
    } else if (args[i] == "--set") {
      if (i + 1 >= args.size()) return BadArguments(kGroup, "--set needs KEY=VALUE");
      const std::string& kv = args[++i];
      size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) return BadArguments(kGroup, "--set takes KEY=VALUE, not '" + kv + "'");
      settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
    } else if (args[i].rfind("--", 0) == 0) {
      return BadArguments(kGroup, "unknown option '" + args[i] + "'");
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.size() != 2) return Usage();
  std::string error;
  // The cover sheet is the user's stored cover sheet of the printer, chosen
  // for the job by its fax settings.
  if (!cover.empty()) {
    if (!gdiengine::StoreCoverSheet(Wide(words[0]), cover, &error)) return Fail(kGroup, error);
    settings.emplace_back("FaxSetting.fgFaxCoverSheet", "1");
  }
  // The recipients are the user's answer to the fax driver's send-to dialog;
  // without --to nobody answers it here and it closes as cancelled.
  gdiengine::SendToAnswer answer;
  answer.numbers = recipients;
  answer.coverSheet = !cover.empty();
  gdiengine::AnswerSendTo(answer);
  std::vector<std::string> warnings;
  DWORD job = gdiengine::PrintDocument(Wide(words[0]), words[1], settings, &error, &warnings);
  gdiengine::AnswerSendTo(gdiengine::SendToAnswer());
  // What the job went out with that the user should know.
  for (const std::string& w : warnings) std::fprintf(stderr, "zemra %s: warning: %s\n", kGroup, w.c_str());
  if (!job && !haveTo && error.find("send-to dialog") != std::string::npos)
    error += " (nobody answered the send-to dialog: give the recipients with --to)";
  if (!job) return Fail(kGroup, error);
  std::printf("spooled job %u on \"%s\"\n", job, words[0].c_str());
  return 0;
}

}  // namespace

static Command cmd("fax", "render a document through the fax driver and spool the job", kHelp, Run);

}  // namespace zemra
