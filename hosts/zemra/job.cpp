// zemra job: list a printer's jobs and show one, with its spooled bytes.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "command.h"
#include "plat/kernel.h"
#include "plat/spooler.h"
#include "value_text.h"

namespace zemra {
namespace {

constexpr char kGroup[] = "job";
constexpr size_t kShownBytes = 512;

constexpr char kHelp[] =
    "usage: zemra job list <printer>\n"
    "       zemra job show <printer> <id> [--raw]\n"
    "show prints the job and the start of its spool file\n"
    "  --raw  write the spooled bytes to stdout instead\n"
    "example: zemra job show p1 1 --raw > job.prn\n";

int Usage() { return zemra::Usage(kGroup); }

std::string StatusText(DWORD s) {
  std::string out;
  auto add = [&](DWORD bit, const char* name) {
    if (s & bit) out += out.empty() ? name : std::string(",") + name;
  };
  add(JOB_STATUS_SPOOLING, "spooling");
  add(JOB_STATUS_PRINTED, "printed");
  add(JOB_STATUS_PAUSED, "paused");
  add(JOB_STATUS_DELETING, "deleting");
  add(JOB_STATUS_ERROR, "error");
  return out.empty() ? "queued" : out;
}

std::string TimeText(const SYSTEMTIME& t) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

struct Printer {
  HANDLE h = nullptr;
  ~Printer() {
    if (h) ClosePrinter(h);
  }
};

int List(const std::string& printer) {
  Printer p;
  std::u16string w = Wide(printer);
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr))
    return Fail(kGroup, "cannot open \"" + printer + "\": " + ErrorText(GetLastError()));
  DWORD needed = 0, count = 0;
  std::vector<BYTE> buf;
  BOOL ok = FALSE;
  for (int attempt = 0; attempt < 4 && !ok; ++attempt) {
    ok = EnumJobsW(p.h, 0, 0xFFFFFFFFu, 1, buf.data(), DWORD(buf.size()), &needed, &count);
    if (!ok && GetLastError() != ERROR_INSUFFICIENT_BUFFER) break;
    if (!ok) buf.resize(needed);
  }
  if (!ok) return Fail(kGroup, "cannot list the jobs of \"" + printer + "\": " + ErrorText(GetLastError()));
  if (count == 0) {
    std::printf("%s has no jobs\n", printer.c_str());
    return 0;
  }
  std::printf("%-6s %-10s %-6s %-10s %s\n", "id", "status", "pages", "user", "document");
  const auto* ji = reinterpret_cast<const JOB_INFO_1W*>(buf.data());
  for (DWORD i = 0; i < count; ++i)
    std::printf("%-6u %-10s %-6u %-10s %s\n", ji[i].JobId, StatusText(ji[i].Status).c_str(), ji[i].TotalPages,
                Narrow(ji[i].pUserName).c_str(), Narrow(ji[i].pDocument).c_str());
  return 0;
}

int Show(const std::string& printer, const std::string& idText, bool raw) {
  char* end = nullptr;
  unsigned long id = std::strtoul(idText.c_str(), &end, 10);
  if (idText.empty() || *end || id == 0 || id > 0xFFFFFFFFul) return Fail(kGroup, "'" + idText + "' is not a job id");
  Printer p;
  std::u16string w = Wide(printer);
  if (!OpenPrinterW(w.c_str(), &p.h, nullptr))
    return Fail(kGroup, "cannot open \"" + printer + "\": " + ErrorText(GetLastError()));
  DWORD needed = 0;
  std::vector<BYTE> buf(1024);
  if (!GetJobW(p.h, DWORD(id), 2, buf.data(), DWORD(buf.size()), &needed)) {
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return Fail(kGroup, printer + " has no job " + idText);
    buf.resize(needed);
    if (!GetJobW(p.h, DWORD(id), 2, buf.data(), DWORD(buf.size()), &needed))
      return Fail(kGroup, "cannot read job " + idText + ": " + ErrorText(GetLastError()));
  }
  std::string path = plat::spooler::SpoolFilePath(w.c_str(), DWORD(id));
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(kGroup, "the spool file of job " + idText + " cannot be read: " + path);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw) {
    if (!data.empty() && std::fwrite(data.data(), 1, data.size(), stdout) != data.size())
      return Fail(kGroup, "cannot write to stdout");
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const auto* ji = reinterpret_cast<const JOB_INFO_2W*>(buf.data());
  std::printf("job %u on %s\n  document:  %s\n  user:      %s\n  datatype:  %s\n  status:    %s\n"
              "  pages:     %u\n  size:      %zu bytes\n  submitted: %s\n  spool file: %s\n",
              ji->JobId, Narrow(ji->pPrinterName).c_str(), Narrow(ji->pDocument).c_str(),
              Narrow(ji->pUserName).c_str(), Narrow(ji->pDatatype).c_str(), StatusText(ji->Status).c_str(),
              ji->TotalPages, data.size(), TimeText(ji->Submitted).c_str(), path.c_str());
  // A PJL job header (universal exit language, then @PJL lines up to ENTER
  // LANGUAGE) as text, one line each; control characters are shown as <XX>.
  static const std::string kUel = "\x1B%-12345X";
  if (data.size() >= kUel.size() && std::string(data.data(), kUel.size()) == kUel) {
    std::printf("  PJL header:\n");
    size_t pos = kUel.size();
    while (pos < data.size()) {
      size_t lf = pos;
      while (lf < data.size() && data[lf] != '\n') ++lf;
      std::string line(data.data() + pos, lf - pos);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.compare(0, 4, "@PJL") != 0) break;
      std::string shownLine;
      for (unsigned char c : line) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "<%02X>", c);
        shownLine += c < 0x20 || c == 0x7f ? std::string(hex) : std::string(1, char(c));
      }
      std::printf("    %s\n", shownLine.c_str());
      pos = lf + 1;
      if (line.find("ENTER LANGUAGE") != std::string::npos) break;
    }
  }
  // The start of the spooled bytes as a hex dump with their printable text.
  size_t shown = std::min(data.size(), kShownBytes);
  for (size_t off = 0; off < shown; off += 16) {
    std::printf("  %06zx ", off);
    std::string text;
    for (size_t i = off; i < off + 16; ++i) {
      if (i < shown) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        std::printf(" %02x", c);
        text += (c >= 0x20 && c < 0x7f) ? char(c) : '.';
      } else {
        std::printf("   ");
      }
    }
    std::printf("  %s\n", text.c_str());
  }
  if (data.size() > shown) std::printf("  ... %zu more bytes\n", data.size() - shown);
  return 0;
}

int Run(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == "list") return List(args[1]);
  if ((args.size() == 3 || (args.size() == 4 && args[3] == "--raw")) && args[0] == "show")
    return Show(args[1], args[2], args.size() == 4);
  for (const std::string& a : args)
    if (a.rfind("--", 0) == 0 && a != "--raw") return BadArguments(kGroup, "unknown option '" + a + "'");
  if (!args.empty() && args[0] != "list" && args[0] != "show")
    return BadArguments(kGroup, "unknown action '" + args[0] + "' (list or show)");
  return Usage();
}

}  // namespace

static Command cmd("job", "list a printer's jobs and show one with its spooled bytes", kHelp, Run);

}  // namespace zemra
