// Ciphered values of the fax job header: the stored passwords and the
// interim server's answers, which the job's settings and interim record keep
// enciphered and which are deciphered here only to be handed to the job
// header's value cipher; and that value cipher for every placeholder that
// asks for it. A password never reaches the header in the clear: a password
// placeholder without a cipher, or a model that sends its values plain,
// drops the command.
#include <cstring>
#include <memory>
#include <vector>

#include "byte_fields.h"
#include "drv_internal.h"
#include "pjl_interim.h"
#include "pjl_value_cipher.h"
#include "xl_pjl.h"

namespace {

// A stored password of the settings: enciphered bytes, their field width and
// the offset of the 16-bit stored length.
struct PasswordField {
  const char* keyword;
  WORD offset;
  WORD width;
  WORD lengthAt;
};
constexpr PasswordField kPasswords[] = {
    {"SecPassword", 638, 73, 712},        {"RecipientPassword", 7234, 81, 7316},
    {"DepartmentPassword", 7344, 73, 7418}, {"CSE_Password", 3024, 73, 3098},
    {"ExpenseCodePassword", 1290, 73, 1364},
};
static_assert(7418 + 2 <= sizeof(OEMDEV_FAX));

// The interim keywords whose values the record keeps enciphered.
constexpr const char* kInterimValues[] = {
    "InpStringValue",   "InpNumericValue",   "InpToggleValue",    "InpDateTimeYear",     "InpDateTimeMonth",
    "InpDateTimeDay",   "InpDateTimeHour",   "InpDateTimeMinute", "InpDateTimeTZHour",   "InpDateTimeTZMinute",
    "InpSelectionID",
};

// The model's cipher kind of job-header values: none without the item,
// AES for "AES", the DES path for any other text.
BYTE MachineEncryption() {
  const RenderModelData* m = RenderModel();
  const char* v = m ? FindModelPair(*m, "MachineEncryption") : nullptr;
  if (!v) return 0;
  return ModelNameEquals(v, "AES") ? cipher::kPjlKindAes : cipher::kPjlKindDes;
}

const DevOptionArea& JobDeviceOptions(const RenderPdev* pdev) { return pdev->pSettings->devSettings.DevOption; }

// One stored slot of an interim control, deciphered with the stored-text
// cipher; empty when the slot holds nothing or its length is damaged.
std::string InterimSlot(const cipher::CipherConfig& config, HANDLE printer, const BYTE* control, size_t at,
                        DWORD bytes, size_t lengthAt) {
  const INT16 length = LoadField<INT16>(control, lengthAt);
  if (length <= 0 || DWORD(length) > bytes) return {};
  std::vector<BYTE> work(size_t(bytes) + 1, 0);
  std::memcpy(work.data(), control + at, bytes);
  const DWORD n = cipher::DecryptStoredText(config, printer, work.data(), DWORD(length), bytes);
  std::string text;
  if (n > 0)
    text.assign(reinterpret_cast<const char*>(work.data()),
                std::min<size_t>(n, strnlen(reinterpret_cast<const char*>(work.data()), bytes)));
  cipher::Cleanse(work.data(), work.size());
  return text;
}

}  // namespace

cipher::PjlValueKeys FaxValueKeysXL(const RenderPdev* pdev) {
  cipher::PjlValueKeys keys;
  keys.kind = MachineEncryption();
  // The device key handed over with the job's device options counts only
  // when the model takes one.
  keys.deviceKey = ModelSwitch("EncryptionKey");
  // The installed machine: the family whose keys the value cipher uses.
  keys.family = InstalledMachine(JobDeviceOptions(pdev));
  if (const FaxCommandState* c = pdev->commands) {
    keys.defaultKeyId = c->pjlKeyId;
    keys.defaultModelId = c->pjlModelId;
    keys.passwords = c->model.passwords;
    // A machine record may name the family its key belongs to.
    for (const auto& [machine, family] : c->model.machineFamilies)
      if (!keys.family.empty() && ModelNameEquals(machine.c_str(), keys.family.c_str())) {
        keys.family = family;
        break;
      }
  }
  return keys;
}

bool ResolveSecretKeywordXL(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value, bool* secret, bool* ok) {
  const std::string& k = p.keyword;
  for (const PasswordField& f : kPasswords) {
    if (k != f.keyword) continue;
    *secret = true;
    *ok = false;
    // Settings family only, and never in the clear.
    if (p.system || p.cipher == PjlCipher::kNone || !pdev->commands) return true;
    const BYTE* o = reinterpret_cast<const BYTE*>(&PdevOemdev(pdev));
    std::string text;
    if (!cipher::DecipherStoredPassword(pdev->commands->model.passwords, pdev->hPrinter, o + f.offset, f.width,
                                        LoadField<INT16>(o, f.lengthAt), &text))
      return true;
    if (p.utf8) {
      *value = Utf8OfAnsi(text.c_str(), text.size());
      *ok = value->empty() == text.empty();
    } else {
      *value = text;
      *ok = true;
    }
    cipher::Cleanse(text.data(), text.size());
    return true;
  }
  for (const char* v : kInterimValues) {
    if (k != v) continue;
    *secret = false;
    *ok = false;
    FaxCommandState* c = pdev->commands;
    if (p.system || !c) return true;
    if (!c->interimValues) {
      auto record = std::make_unique<PjlInterimRecord>();
      const cipher::CipherConfig config = c->model.passwords;
      const HANDLE printer = pdev->hPrinter;
      ReadPjlInterimRecord(pdev->middleServerAuth,
                           [&](const BYTE* control, size_t at, DWORD bytes, size_t lengthAt) {
                             return InterimSlot(config, printer, control, at, bytes, lengthAt);
                           },
                           record.get());
      c->interimValues = std::move(record);
    }
    ResolveInterimKeyword(c->interimValues.get(), c->interim, p, value, ok);
    return true;
  }
  return false;
}

bool EncipherValueXL(RenderPdev* pdev, const PjlPlaceholder& p, bool secret, std::string* value) {
  const cipher::PjlValueKeys keys = FaxValueKeysXL(pdev);
  return cipher::EncipherPjlValue(pdev->hPrinter, &keys, JobDeviceOptions(pdev), secret, p.maxLength, value);
}
