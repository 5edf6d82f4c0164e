// libFuzzer target: the rendering plug-in's command file reader on arbitrary
// file images, its value cipher defaults, and the expansion of every command
// it keeps. Every read must stay inside the image, and every expansion inside
// its bounds.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_file.h"
#include "model_data_file.h"
#include "pjl_cipher.h"
#include "pjl_job.h"
#include "template_expand.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  ModelDataFile f{};
  f.pImage = static_cast<BYTE*>(std::malloc(size ? size : 1));
  std::memcpy(f.pImage, data, size);
  f.cbImage = static_cast<DWORD>(size);
  CommandFile file;
  ReadCommandFileTables(&f, &file);
  // The value cipher's defaults from the same image; ciphered placeholders
  // then go through the DES path.
  PjlCipherModel cipherModel;
  cipherModel.kind = kPjlCipherKindDes;
  ReadPjlEncryptionConfig(&f, &cipherModel);
  std::free(f.pImage);
  PjlJobCipher jobCipher;
  jobCipher.model = &cipherModel;

  PjlJobValues job;
  job.userName = "user\"\r\n";
  job.jobName = std::string(300, 'j');
  job.hostName = std::string(70, 'h');
  job.cipher = &jobCipher;
  auto pjl = [&](const PjlPlaceholder& p, std::string* v) { return ResolvePjlKeyword(job, p, v); };
  auto page = [](std::string_view k, std::string* v) {
    *v = std::string(k.size() * 20, 'v');
    return true;
  };
  std::string out;
  for (size_t k = 0; k < kCommandTableKinds; ++k) {
    const auto kind = static_cast<CommandTableKind>(k);
    const auto* list = file.Table(kind);
    if (!list) continue;
    for (const CommandSection& s : *list) {
      for (const CommandEntry& e : s.commands) {
        if (e.text.size() >= CommandTextCapacity(kind)) std::abort();
        if (kind == CommandTableKind::kPjlStart || kind == CommandTableKind::kPjlEnd) {
          if (ExpandPjlCommand(e.text, pjl, &out) == ExpandResult::kWritten && out.size() >= kPjlOutputCapacity) std::abort();
        } else if (ExpandBeginPageCommand(e.text, page, &out) == ExpandResult::kWritten && out.size() >= kBeginPageOutputCapacity) {
          std::abort();
        }
      }
      if (kind == CommandTableKind::kMacro) {
        std::vector<std::string> parts;
        ExpandMacro(file, s.name, page, &parts);
      }
    }
  }
  BuildPjlJobHeader(file, job, 9);
  BuildPjlJobTrailer(file, job);
  return 0;
}
