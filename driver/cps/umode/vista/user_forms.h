// The printer's user paper forms as the capabilities offer them beside the
// model's papers, and the printer's name and driver name of a printer
// handle. A form of the spooler counts as a user paper when its size lies
// within the model's user-paper ranges (or the long or large ranges the
// model switches on) or equals a model paper's size, and its name is no
// model paper's name; unless the printer's device options let every form
// through, only user-defined forms count. Also the per-user and per-printer
// registry key reader of the print-ticket side.
#pragma once

#include <string>
#include <vector>

#include "model/model_table.h"
#include "plat/types.h"

namespace zemra::vista {

struct UserFormRecord {
  INT32 id = 0;               // 0x1000 | (position in the spooler's forms + 1)
  std::string recordName;     // "UserPaper%04d" of the id
  std::string displayName;    // the form's name in the ANSI code page
  INT32 width = 0, length = 0;  // thousandths of a millimetre
};
using UserFormList = std::vector<UserFormRecord>;

// The id of the first form of the spooler's enumeration.
inline constexpr INT32 kFirstUserFormId = 0x1001;

// Rebuilds `list` from the printer's forms. The list is replaced only when
// at least one form is taken; S_OK then and when the printer has no forms.
// E_INVALIDARG without a model, its paper list, a printer or a list.
// half: each record gets half the length as its width, the width as its
// length and no display name.
HRESULT BuildUserFormList(HANDLE printer, const ModelTable* mt, UserFormList* list, bool half = false);
// The list rebuilt for the printer of the current operation: cleared first,
// so a printer without user papers leaves it empty.
HRESULT LoadUserFormList(HANDLE printer, const ModelTable* mt, UserFormList* list);

// The print-schema name of the user form `id`: "%s{NS(qzpsd)}UserForm" and
// the id less 4097 (the placeholder is left for the caller to expand);
// false, with nothing written, when no form of the list has the id.
bool FormatUserFormName(INT32 id, const UserFormList& list, std::string* out);
// The width of the user form `id`, 0 when the list has none.
INT32 GetUserFormWidth(INT32 id, const UserFormList& list);
// The length of the user form `id`, 0 when the list has none.
INT32 GetUserFormLength(INT32 id, const UserFormList& list);

// Cuts a display text at its first "(&" (a menu accelerator suffix such as
// "Plain (&P)" and whatever follows it go).
void StripAcceleratorSuffix(std::string* text);

// A registry key opened for reading: kind 1 the user's key
// Software\<vendor>\<subPath>[\<further>] (the vendor text in the ANSI
// code page, the maker's name when empty), any other kind the printer's key
// below SYSTEM\CurrentControlSet\Control\Print\Printers.
class RegistryKey {
 public:
  explicit RegistryKey(std::string vendor) : vendor_(std::move(vendor)) {}
  virtual ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // E_INVALIDARG without a sub-path; S_OK with no key open when the key
  // does not exist; E_FAIL for any other failure.
  HRESULT Open(int kind, const char16_t* subPath, const char16_t* further = nullptr);
  // E_INVALIDARG without a name or a size. S_OK with nothing changed when
  // no key is open, the value does not exist or is an empty text. With a
  // buffer of *size bytes that holds the value it is copied; *size and
  // *type are set either way. E_FAIL when the value cannot be read.
  HRESULT Query(const char16_t* name, BYTE* buffer, DWORD* size, DWORD* type);
  void Close();
  bool IsOpen() const { return key_ != nullptr; }

 private:
  std::string vendor_;
  HKEY key_ = nullptr;
};

}  // namespace zemra::vista
