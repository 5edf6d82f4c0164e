// Builds a DLGTEMPLATEEX in memory, as the resource compiler lays it out:
// for the platform's built-in dialogs (the file dialog) and for tests that
// need dialogs without a resource library.
#pragma once

#include <string>
#include <vector>

#include "plat/user.h"

namespace plat::user {

class TemplateBuilder {
 public:
  TemplateBuilder(DWORD style, short cx, short cy, const std::u16string& title) {
    Word(1);
    Word(0xFFFF);
    Dword(0);
    Dword(0);
    Dword(style | DS_SETFONT);
    countPos_ = bytes_.size();
    Word(0);
    Word(0);
    Word(0);
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Word(0);  // menu
    Word(0);  // class
    Sz(title);
    Word(8);
    Word(400);
    bytes_.push_back(0);
    bytes_.push_back(1);
    Sz(u"MS Shell Dlg");
  }
  // A control of a predefined class (0x80 Button ... 0x85 ComboBox).
  TemplateBuilder& Control(DWORD id, WORD clsOrd, const std::u16string& text, DWORD style, short x, short y, short cx,
                           short cy) {
    Head(id, style, x, y, cx, cy);
    Word(0xFFFF);
    Word(clsOrd);
    return Tail(text);
  }
  // A control of a named class.
  TemplateBuilder& Control(DWORD id, const std::u16string& cls, const std::u16string& text, DWORD style, short x,
                           short y, short cx, short cy) {
    Head(id, style, x, y, cx, cy);
    Sz(cls);
    return Tail(text);
  }
  LPCDLGTEMPLATEW Get() const { return reinterpret_cast<LPCDLGTEMPLATEW>(bytes_.data()); }
  const std::vector<BYTE>& Bytes() const { return bytes_; }

 private:
  void Head(DWORD id, DWORD style, short x, short y, short cx, short cy) {
    while (bytes_.size() % 4) bytes_.push_back(0);
    Dword(0);
    Dword(0);
    Dword(style | WS_CHILD | WS_VISIBLE);
    Word(static_cast<WORD>(x));
    Word(static_cast<WORD>(y));
    Word(static_cast<WORD>(cx));
    Word(static_cast<WORD>(cy));
    Dword(id);
  }
  TemplateBuilder& Tail(const std::u16string& text) {
    Sz(text);
    Word(0);
    count_++;
    bytes_[countPos_] = static_cast<BYTE>(count_);
    bytes_[countPos_ + 1] = static_cast<BYTE>(count_ >> 8);
    return *this;
  }
  void Word(WORD w) {
    bytes_.push_back(static_cast<BYTE>(w));
    bytes_.push_back(static_cast<BYTE>(w >> 8));
  }
  void Dword(DWORD d) {
    Word(static_cast<WORD>(d));
    Word(static_cast<WORD>(d >> 16));
  }
  void Sz(const std::u16string& s) {
    for (char16_t c : s) Word(c);
    Word(0);
  }
  std::vector<BYTE> bytes_;
  size_t countPos_ = 0;
  int count_ = 0;
};

}  // namespace plat::user
