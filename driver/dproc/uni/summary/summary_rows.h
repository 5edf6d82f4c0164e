// What the listers of the settings summary share: the running row index over
// a list they fill from the top, the value cells, the "Easy_ShowSetting"
// texts, the option lists by name and the display name of an option by value.
#pragma once

#include <string>

#include "files/settings_file.h"
#include "oemdev.h"
#include "plat/types.h"
#include "plat/user.h"

namespace summary {

// The frame every lister has: redrawing off and the list emptied at the
// start; Finish() sizes the columns and switches redrawing on again.
class Rows {
 public:
  explicit Rows(HWND list);
  Rows(const Rows&) = delete;
  Rows& operator=(const Rows&) = delete;

  // A setting row without a check image; the index of the row.
  int Plain(LPCSTR key, int indent);
  // An on/off setting row: ticked when on is non-zero.
  int OnOff(LPCSTR key, int indent, INT32 on);
  // A row named by the text itself (not a key), image 0, item data 0.
  int Named(const std::u16string& name, int indent);
  void Separator();
  // Writes a value into column 1 or 2 of a row; empty texts are written too.
  void Value(int row, int column, const std::u16string& text);
  void Finish(bool separators = false);
  int Next() const { return index_; }
  HWND List() const { return list_; }
  // The running index after rows inserted by the caller.
  void Advance(int rows) { index_ += rows; }

  // A row named by its text at index (image 0, item data 0), and a cell's
  // text, for the rows of the preset's own lists.
  static int InsertNamed(HWND list, const std::u16string& name, int indent, int index);
  static void SetCell(HWND list, int row, int column, const std::u16string& text);

 private:
  HWND list_;
  int index_ = 0;
};

// text(K): the "Easy_ShowSetting" text of key.
std::u16string Text(LPCSTR key);
// opt(L, v): the display name of the first option of list whose value equals
// v (up to the first option with an empty key); empty for no list or option.
std::u16string Opt(const void* list, INT32 value);
// The same, with the option's key (empty when none).
std::u16string OptKey(const void* list, INT32 value);
// An option list by its model-data table name: the model's lists, the
// library's static and built-in lists; null when the library has none.
const void* ListByName(LPCSTR table);
std::u16string Decimal(INT64 value);
std::u16string Tenths(INT32 value);
std::u16string Hundredths(INT32 value);
std::u16string Thousandths(INT32 value);
// A UTF-16 field of `units` units up to its terminator, read unit by unit
// (the records are packed, so the field may sit at an odd address).
std::u16string WideField(const void* text, size_t units);
// A fixed-size 8-bit field converted from the ANSI code page.
std::u16string AnsiField(const CHAR* text, size_t size);
// A sheet of the fax UI core, as against a sheet of the PostScript plug-in.
bool IsFaxCoreSheet(const void* page);

}  // namespace summary

// A fixed-size UTF-16 field of a packed record as text.
#define SUMMARY_FIELD(f) summary::WideField(static_cast<const void*>(f), sizeof(f) / sizeof(WCHAR))
