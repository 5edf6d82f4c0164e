// The user's own papers as the print-ticket side sees them: the spooler's
// forms that fit the device (for a PostScript or XPS model, or one that names
// no page description language) or the custom papers of the printer data
// "CustomPaperData" (any other model). Paper ids of user papers carry the bit
// 0x1000; a spooler form's id is its place in the spooler's form list plus 1.
// Nothing is cached: every call reads the spooler or the printer data anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "custom_paper.h"
#include "user_lists.h"

namespace zemra::ptprov {

class DeviceModel;

inline constexpr int32_t kUserPaperIdBit = 0x1000;

struct UserPaperForm {
  int32_t paperId = 0;
  std::string formKey;      // "UserPaper%04d" of the id
  std::string displayName;  // ANSI code page
  int32_t width = 0;        // thousandths of a millimetre
  int32_t length = 0;
};
using UserPaperFormList = std::vector<UserPaperForm>;

// Width, length in hundredths of a millimetre (last digit 0) and in dots.
struct UserFormSize {
  int32_t width = 0;
  int32_t length = 0;
  int32_t widthDot = 0;
  int32_t lengthDot = 0;
};

// The model's limits of user papers (tenths of a millimetre) and its paper
// list, as the settings model's table gives them.
struct UserPaperLimits {
  int32_t widthMin = 0, widthMax = 0, lengthMin = 0, lengthMax = 0;
  bool useLongLength = false;
  int32_t longWidthMin = 0, longWidthMax = 0, longLengthMin = 0, longLengthMax = 0;
  bool useLargeCustom = false;
  int32_t largeWidthMin = 0, largeWidthMax = 0, largeLengthMin = 0, largeLengthMax = 0;
  struct Paper {
    std::string key;
    std::u16string displayName;
    int32_t width = 0;  // tenths of a millimetre
    int32_t length = 0;
  };
  std::vector<Paper> papers;  // empty: the model has no paper list
};

// The limits from the model data file the device model read.
bool LoadUserPaperLimits(const DeviceModel& model, UserPaperLimits* limits);

class UserPaperForms : public RegistryKey {
 public:
  // limits may be null (no model table): the spooler forms then give none.
  UserPaperForms(HANDLE printer, const char* pdlType, const UserPaperLimits* limits)
      : RegistryKey(nullptr, printer, nullptr), pdlType_(pdlType), limits_(limits) {}

  bool UsesSpoolerForms() const;
  HRESULT Enumerate(UserPaperFormList* list);
  HRESULT EnumerateSpoolerForms(UserPaperFormList* list);
  HRESULT GetFormSize(int32_t paperId, UserFormSize* size, bool halfSize, int resolution);
  // buffer: a zero-filled block of 902 bytes.
  HRESULT ReadCustomPaperData(CustomPaperBlock* buffer);
  static int32_t ToTenthMillimetres(int32_t thousandths);

 private:
  const char* pdlType_;
  const UserPaperLimits* limits_;
};

}  // namespace zemra::ptprov
