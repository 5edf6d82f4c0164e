// rescomp: compiles a resource script into the Windows binary layouts and
// writes them as one blob inside a C++ source file that a resource library
// compiles (see README.md for the script language and the blob layout).
//
//   rescomp SCRIPT -o OUT.cpp [--blob OUT.bin]
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "plat/user.h"
#if __has_include("plat/commctrl.h")
#include "plat/commctrl.h"
#define RESCOMP_HAVE_COMMCTRL 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------ tokens

struct Token {
  enum Kind { Word, String, End } kind = End;
  std::string text;
  int line = 0;
};

class Lexer {
 public:
  explicit Lexer(const std::string& src) : s_(src) {}
  Token Next() {
    for (;;) {
      while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) {
        if (s_[pos_] == '\n') ++line_;
        ++pos_;
      }
      // '#' starts a comment unless it prefixes a number (#200, an ordinal title).
      bool hash = pos_ < s_.size() && s_[pos_] == '#' &&
                  !(pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])));
      if (hash || (pos_ + 1 < s_.size() && s_[pos_] == '/' && s_[pos_ + 1] == '/')) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
        continue;
      }
      break;
    }
    Token t;
    t.line = line_;
    if (pos_ >= s_.size()) return t;
    if (s_[pos_] == '"') {
      t.kind = Token::String;
      ++pos_;
      while (pos_ < s_.size() && s_[pos_] != '"') {
        char c = s_[pos_++];
        if (c == '\n') throw Error("line " + std::to_string(line_) + ": unterminated string");
        if (c == '\\' && pos_ < s_.size()) {
          char e = s_[pos_++];
          switch (e) {
            case 'n': t.text += '\n'; break;
            case 'r': t.text += '\r'; break;
            case 't': t.text += '\t'; break;
            case '0': t.text += '\0'; break;
            case '\\': t.text += '\\'; break;
            case '"': t.text += '"'; break;
            default: throw Error("line " + std::to_string(line_) + ": unknown escape \\" + std::string(1, e));
          }
        } else {
          t.text += c;
        }
      }
      if (pos_ >= s_.size()) throw Error("line " + std::to_string(line_) + ": unterminated string");
      ++pos_;
      return t;
    }
    t.kind = Token::Word;
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) && s_[pos_] != '"') t.text += s_[pos_++];
    return t;
  }

 private:
  std::string s_;
  size_t pos_ = 0;
  int line_ = 1;
};

// ------------------------------------------------------------ helpers

std::u16string Utf16(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if ((c >> 5) == 6) {
      cp = c & 0x1F;
      n = 2;
    } else if ((c >> 4) == 14) {
      cp = c & 0x0F;
      n = 3;
    } else if ((c >> 3) == 30) {
      cp = c & 0x07;
      n = 4;
    } else {
      throw Error("invalid UTF-8 in script");
    }
    if (i + static_cast<size_t>(n) > s.size()) throw Error("invalid UTF-8 in script");
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<size_t>(k)]) & 0x3F);
    i += static_cast<size_t>(n);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

void W16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void W32(Bytes& b, uint32_t v) {
  W16(b, v & 0xFFFF);
  W16(b, v >> 16);
}
void Sz(Bytes& b, const std::u16string& s) {
  for (char16_t c : s) W16(b, c);
  W16(b, 0);
}
void Align4(Bytes& b) {
  while (b.size() % 4) b.push_back(0);
}

const std::map<std::string, uint32_t>& Names() {
  static const std::map<std::string, uint32_t> names = {
#define N(x) {#x, static_cast<uint32_t>(x)}
      N(WS_OVERLAPPED), N(WS_POPUP), N(WS_CHILD), N(WS_MINIMIZE), N(WS_VISIBLE), N(WS_DISABLED),
      N(WS_CLIPSIBLINGS), N(WS_CLIPCHILDREN), N(WS_MAXIMIZE), N(WS_CAPTION), N(WS_BORDER), N(WS_DLGFRAME),
      N(WS_VSCROLL), N(WS_HSCROLL), N(WS_SYSMENU), N(WS_THICKFRAME), N(WS_GROUP), N(WS_TABSTOP),
      N(WS_MINIMIZEBOX), N(WS_MAXIMIZEBOX), N(WS_OVERLAPPEDWINDOW), N(WS_POPUPWINDOW),
      N(WS_EX_DLGMODALFRAME), N(WS_EX_NOPARENTNOTIFY), N(WS_EX_TOPMOST), N(WS_EX_TRANSPARENT),
      N(WS_EX_TOOLWINDOW), N(WS_EX_WINDOWEDGE), N(WS_EX_CLIENTEDGE), N(WS_EX_CONTEXTHELP), N(WS_EX_RIGHT),
      N(WS_EX_CONTROLPARENT), N(WS_EX_STATICEDGE), N(WS_EX_APPWINDOW),
      N(DS_ABSALIGN), N(DS_SYSMODAL), N(DS_LOCALEDIT), N(DS_SETFONT), N(DS_MODALFRAME), N(DS_NOIDLEMSG),
      N(DS_SETFOREGROUND), N(DS_3DLOOK), N(DS_FIXEDSYS), N(DS_NOFAILCREATE), N(DS_CONTROL), N(DS_CENTER),
      N(DS_CENTERMOUSE), N(DS_CONTEXTHELP), N(DS_SHELLFONT),
      N(BS_PUSHBUTTON), N(BS_DEFPUSHBUTTON), N(BS_CHECKBOX), N(BS_AUTOCHECKBOX), N(BS_RADIOBUTTON),
      N(BS_3STATE), N(BS_AUTO3STATE), N(BS_GROUPBOX), N(BS_AUTORADIOBUTTON), N(BS_OWNERDRAW), N(BS_LEFTTEXT),
      N(BS_ICON), N(BS_BITMAP), N(BS_LEFT), N(BS_RIGHT), N(BS_CENTER), N(BS_TOP), N(BS_BOTTOM), N(BS_VCENTER),
      N(BS_PUSHLIKE), N(BS_MULTILINE), N(BS_NOTIFY), N(BS_FLAT),
      N(SS_LEFT), N(SS_CENTER), N(SS_RIGHT), N(SS_ICON), N(SS_BLACKRECT), N(SS_GRAYRECT), N(SS_WHITERECT),
      N(SS_BLACKFRAME), N(SS_GRAYFRAME), N(SS_WHITEFRAME), N(SS_SIMPLE), N(SS_LEFTNOWORDWRAP), N(SS_OWNERDRAW),
      N(SS_BITMAP), N(SS_ETCHEDHORZ), N(SS_ETCHEDVERT), N(SS_ETCHEDFRAME), N(SS_NOPREFIX), N(SS_NOTIFY),
      N(SS_CENTERIMAGE), N(SS_RIGHTJUST), N(SS_REALSIZEIMAGE), N(SS_SUNKEN), N(SS_ENDELLIPSIS),
      N(SS_PATHELLIPSIS), N(SS_WORDELLIPSIS),
      N(ES_LEFT), N(ES_CENTER), N(ES_RIGHT), N(ES_MULTILINE), N(ES_UPPERCASE), N(ES_LOWERCASE), N(ES_PASSWORD),
      N(ES_AUTOVSCROLL), N(ES_AUTOHSCROLL), N(ES_NOHIDESEL), N(ES_OEMCONVERT), N(ES_READONLY), N(ES_WANTRETURN),
      N(ES_NUMBER),
      N(LBS_NOTIFY), N(LBS_SORT), N(LBS_NOREDRAW), N(LBS_MULTIPLESEL), N(LBS_OWNERDRAWFIXED),
      N(LBS_OWNERDRAWVARIABLE), N(LBS_HASSTRINGS), N(LBS_USETABSTOPS), N(LBS_NOINTEGRALHEIGHT),
      N(LBS_MULTICOLUMN), N(LBS_WANTKEYBOARDINPUT), N(LBS_EXTENDEDSEL), N(LBS_DISABLENOSCROLL), N(LBS_NODATA),
      N(LBS_NOSEL), N(LBS_STANDARD),
      N(CBS_SIMPLE), N(CBS_DROPDOWN), N(CBS_DROPDOWNLIST), N(CBS_OWNERDRAWFIXED), N(CBS_OWNERDRAWVARIABLE),
      N(CBS_AUTOHSCROLL), N(CBS_OEMCONVERT), N(CBS_SORT), N(CBS_HASSTRINGS), N(CBS_NOINTEGRALHEIGHT),
      N(CBS_DISABLENOSCROLL), N(CBS_UPPERCASE), N(CBS_LOWERCASE),
#ifdef RESCOMP_HAVE_COMMCTRL
      N(UDS_WRAP), N(UDS_SETBUDDYINT), N(UDS_ALIGNRIGHT), N(UDS_ALIGNLEFT), N(UDS_AUTOBUDDY), N(UDS_ARROWKEYS),
      N(UDS_HORZ), N(UDS_NOTHOUSANDS), N(UDS_HOTTRACK),
      N(TBS_AUTOTICKS), N(TBS_VERT), N(TBS_HORZ), N(TBS_TOP), N(TBS_BOTTOM), N(TBS_LEFT), N(TBS_RIGHT),
      N(TBS_BOTH), N(TBS_NOTICKS), N(TBS_ENABLESELRANGE), N(TBS_FIXEDLENGTH), N(TBS_NOTHUMB), N(TBS_TOOLTIPS),
      N(LVS_ICON), N(LVS_REPORT), N(LVS_SMALLICON), N(LVS_LIST), N(LVS_SINGLESEL), N(LVS_SHOWSELALWAYS),
      N(LVS_SORTASCENDING), N(LVS_SORTDESCENDING), N(LVS_SHAREIMAGELISTS), N(LVS_NOLABELWRAP),
      N(LVS_AUTOARRANGE), N(LVS_EDITLABELS), N(LVS_OWNERDATA), N(LVS_NOSCROLL), N(LVS_ALIGNTOP),
      N(LVS_ALIGNLEFT), N(LVS_OWNERDRAWFIXED), N(LVS_NOCOLUMNHEADER), N(LVS_NOSORTHEADER),
      N(TCS_SCROLLOPPOSITE), N(TCS_BOTTOM), N(TCS_RIGHT), N(TCS_MULTISELECT), N(TCS_FLATBUTTONS),
      N(TCS_FORCEICONLEFT), N(TCS_FORCELABELLEFT), N(TCS_HOTTRACK), N(TCS_VERTICAL), N(TCS_TABS),
      N(TCS_BUTTONS), N(TCS_SINGLELINE), N(TCS_MULTILINE), N(TCS_RIGHTJUSTIFY), N(TCS_FIXEDWIDTH),
      N(TCS_RAGGEDRIGHT), N(TCS_FOCUSONBUTTONDOWN), N(TCS_OWNERDRAWFIXED), N(TCS_TOOLTIPS), N(TCS_FOCUSNEVER),
      N(PBS_SMOOTH), N(PBS_VERTICAL), N(TVS_HASBUTTONS), N(TVS_HASLINES), N(TVS_LINESATROOT),
      N(TVS_SHOWSELALWAYS), N(TVS_CHECKBOXES), N(TVS_EDITLABELS), N(TVS_DISABLEDRAGDROP), N(TVS_NOTOOLTIPS),
      N(TVS_SINGLEEXPAND), N(TVS_FULLROWSELECT),
      N(CCS_TOP), N(CCS_NOMOVEY), N(CCS_BOTTOM), N(CCS_NORESIZE), N(CCS_NOPARENTALIGN), N(CCS_ADJUSTABLE),
      N(CCS_NODIVIDER), N(TBSTYLE_TOOLTIPS), N(TBSTYLE_WRAPABLE), N(TBSTYLE_FLAT), N(TBSTYLE_LIST),
      N(TBSTYLE_TRANSPARENT), N(SBARS_SIZEGRIP), N(SBARS_TOOLTIPS),
#endif
      N(VK_BACK), N(VK_TAB), N(VK_RETURN), N(VK_ESCAPE), N(VK_SPACE), N(VK_PRIOR), N(VK_NEXT), N(VK_END),
      N(VK_HOME), N(VK_LEFT), N(VK_UP), N(VK_RIGHT), N(VK_DOWN), N(VK_DELETE), N(VK_F1),
#undef N
  };
  return names;
}

uint32_t ParseNumber(const std::string& s, int line) {
  if (s.empty()) throw Error("line " + std::to_string(line) + ": number expected");
  try {
    size_t used = 0;
    bool neg = s[0] == '-';
    unsigned long long v = std::stoull(neg ? s.substr(1) : s, &used, 0);
    if (used != s.size() - (neg ? 1 : 0) || v > 0xFFFFFFFFull) throw Error("");
    return neg ? static_cast<uint32_t>(-static_cast<long long>(v)) : static_cast<uint32_t>(v);
  } catch (...) {
    throw Error("line " + std::to_string(line) + ": bad number '" + s + "'");
  }
}

// A style expression: NAME|NAME|0x10, with "~NAME" removing bits.
uint32_t ParseStyle(const std::string& s, int line, uint32_t base = 0) {
  uint32_t v = base;
  size_t start = 0;
  while (start <= s.size()) {
    size_t bar = s.find('|', start);
    std::string part = s.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
    bool remove = !part.empty() && part[0] == '~';
    if (remove) part = part.substr(1);
    uint32_t bits;
    auto it = Names().find(part);
    if (it != Names().end())
      bits = it->second;
    else
      bits = ParseNumber(part, line);
    if (remove)
      v &= ~bits;
    else
      v |= bits;
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return v;
}

int16_t Coord(const std::string& s, int line) {
  int32_t v = static_cast<int32_t>(ParseNumber(s, line));
  if (v < -32768 || v > 32767) throw Error("line " + std::to_string(line) + ": coordinate out of range");
  return static_cast<int16_t>(v);
}

Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw Error("cannot read " + path);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// ------------------------------------------------------------ resources

struct Key {
  bool isName = false;
  uint32_t id = 0;
  std::u16string name;
  bool operator<(const Key& o) const {
    if (isName != o.isName) return !isName;
    return isName ? name < o.name : id < o.id;
  }
  bool operator==(const Key& o) const { return isName == o.isName && id == o.id && name == o.name; }
};

struct Resource {
  Key type, name;
  uint16_t lang = 0;
  Bytes data;
};

Key ParseKey(const Token& t) {
  Key k;
  if (t.kind == Token::String) {
    k.isName = true;
    k.name = Utf16(t.text);
    for (auto& c : k.name)
      if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);  // names are stored upper-case
    return k;
  }
  k.id = ParseNumber(t.text, t.line);
  if (k.id == 0 || k.id > 0xFFFF) throw Error("line " + std::to_string(t.line) + ": id out of range 1..65535");
  return k;
}

// The folder of a script path ("." for a bare name).
std::string FolderOf(const std::string& path) {
  return path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
}

class Compiler {
 public:
  Compiler(const std::string& src, const std::string& dir) : lex_(src), dir_(dir) {}

  std::vector<Resource> Run() {
    Statements();
    // String blocks collected so far become RT_STRING resources.
    for (auto& [block, strings] : blocks_) {
      Bytes b;
      for (const auto& s : strings) {
        W16(b, static_cast<uint32_t>(s.size()));
        for (char16_t c : s) W16(b, c);
      }
      Add(Num(6), Num(block + 1), b);
    }
    return std::move(res_);
  }

 private:
  // include "FILE": the statements of another script, its path relative to
  // this one's folder, into the same library. The included script starts in
  // this one's language and leaves it as it was; includes nest at most
  // kMaxIncludeDepth deep (a script that includes itself stops there).
  static constexpr int kMaxIncludeDepth = 8;
  void Include(const Token& at) {
    const std::string path = Path(String());
    if (depth_ >= kMaxIncludeDepth) Fail(at, "includes nested deeper than " + std::to_string(kMaxIncludeDepth));
    Bytes src = ReadFile(path);
    Compiler sub(std::string(src.begin(), src.end()), FolderOf(path));
    sub.depth_ = depth_ + 1;
    sub.lang_ = lang_;
    sub.nextIconId_ = nextIconId_;
    sub.res_ = std::move(res_);
    sub.blocks_ = std::move(blocks_);
    try {
      sub.Statements();
    } catch (const Error& e) {
      throw Error(path + ": " + e.what());
    }
    res_ = std::move(sub.res_);
    blocks_ = std::move(sub.blocks_);
    nextIconId_ = sub.nextIconId_;
  }

  void Statements() {
    for (Token t = lex_.Next(); t.kind != Token::End; t = lex_.Next()) {
      if (t.kind != Token::Word) Fail(t, "statement expected");
      if (t.text == "include") {
        Include(t);
      } else if (t.text == "language") {
        lang_ = static_cast<uint16_t>(ParseNumber(Word(), line_));
      } else if (t.text == "stringtable") {
        StringTable();
      } else if (t.text == "dialogex" || t.text == "dialog") {
        Dialog(t.text == "dialogex");
      } else if (t.text == "bitmap") {
        Key name = ParseKey(Any());
        Bytes file = ReadFile(Path(String()));
        if (file.size() < 14 + 40 || file[0] != 'B' || file[1] != 'M') Fail(t, "not a .bmp file");
        Add(Num(2), name, Bytes(file.begin() + 14, file.end()));
      } else if (t.text == "icon") {
        Key name = ParseKey(Any());
        std::string path = Path(String());
        Icon(name, path, t);
      } else if (t.text == "menu") {
        Key name = ParseKey(Any());
        Menu(name);
      } else if (t.text == "accelerators") {
        Key name = ParseKey(Any());
        Accelerators(name);
      } else if (t.text == "rcdata") {
        Key name = ParseKey(Any());
        Add(Num(10), name, Data());
      } else if (t.text == "resource") {
        Key type = ParseKey(Any());
        Key name = ParseKey(Any());
        Add(type, name, Data());
      } else {
        Fail(t, "unknown statement '" + t.text + "'");
      }
    }
  }

  [[noreturn]] void Fail(const Token& t, const std::string& msg) {
    throw Error("line " + std::to_string(t.line) + ": " + msg);
  }
  Token Any() {
    Token t = lex_.Next();
    line_ = t.line;
    if (t.kind == Token::End) throw Error("unexpected end of script");
    return t;
  }
  std::string Word() {
    Token t = Any();
    if (t.kind != Token::Word) Fail(t, "word expected");
    return t.text;
  }
  std::string String() {
    Token t = Any();
    if (t.kind != Token::String) Fail(t, "quoted text expected");
    return t.text;
  }
  static Key Num(uint32_t id) {
    Key k;
    k.id = id;
    return k;
  }
  std::string Path(const std::string& p) { return (!p.empty() && p[0] == '/') ? p : dir_ + "/" + p; }
  void Add(const Key& type, const Key& name, Bytes data) {
    for (auto& r : res_)
      if (r.type == type && r.name == name && r.lang == lang_)
        throw Error("line " + std::to_string(line_) + ": duplicate resource");
    res_.push_back(Resource{type, name, lang_, std::move(data)});
  }

  Bytes Data() {
    Token t = Any();
    if (t.kind == Token::String) return ReadFile(Path(t.text));
    if (t.text != "hex") Fail(t, "a file name or hex \"..\" expected");
    std::string hex = String();
    Bytes b;
    std::istringstream in(hex);
    std::string byte;
    while (in >> byte) {
      uint32_t v = ParseNumber("0x" + byte, line_);
      if (v > 255) Fail(t, "bad hex byte");
      b.push_back(static_cast<uint8_t>(v));
    }
    return b;
  }

  void StringTable() {
    for (;;) {
      Token t = Any();
      if (t.kind == Token::Word && t.text == "end") return;
      uint32_t id = ParseNumber(t.text, t.line);
      if (id > 0xFFFF) Fail(t, "string id out of range");
      auto& block = blocks_[id >> 4];
      if (block.empty()) block.resize(16);
      if (!block[id & 15].empty()) Fail(t, "duplicate string " + std::to_string(id));
      std::u16string s = Utf16(String());
      if (s.empty()) Fail(t, "empty string " + std::to_string(id));
      block[id & 15] = s;
    }
  }

  void Icon(const Key& name, const std::string& path, const Token& t) {
    Bytes f = ReadFile(path);
    auto u16 = [&](size_t o) { return static_cast<uint32_t>(f[o] | (f[o + 1] << 8)); };
    auto u32 = [&](size_t o) { return u16(o) | (u16(o + 2) << 16); };
    if (f.size() < 6 || u16(0) != 0 || u16(2) != 1) Fail(t, "not an .ico file");
    uint32_t count = u16(4);
    if (count == 0 || 6 + count * 16 > f.size()) Fail(t, "damaged .ico file");
    Bytes group;
    W16(group, 0);
    W16(group, 1);
    W16(group, count);
    for (uint32_t i = 0; i < count; ++i) {
      size_t e = 6 + i * 16;
      uint32_t size = u32(e + 8), off = u32(e + 12);
      if (off > f.size() || size > f.size() - off) Fail(t, "damaged .ico file");
      uint32_t id = nextIconId_++;
      Add(Num(3), Num(id), Bytes(f.begin() + off, f.begin() + off + size));
      group.insert(group.end(), f.begin() + static_cast<long>(e), f.begin() + static_cast<long>(e) + 12);
      W16(group, id);
    }
    Add(Num(14), name, group);
  }

  // menu ID { popup "text" ... end | item ID "text" | separator | grayed | disabled | checked } end
  // The state words mark the entry before them. Written in the older menu
  // layout: items of u16 flags (MF_END on the last of a level), u16 id
  // (none for a pop-up) and the text.
  struct MenuEntry {
    bool popup = false;
    bool separator = false;
    uint32_t flags = 0;
    uint32_t id = 0;
    std::u16string text;
    std::vector<MenuEntry> items;
  };
  void MenuLevel(std::vector<MenuEntry>* out, int depth) {
    if (depth > 16) throw Error("line " + std::to_string(line_) + ": menu nested too deep");
    for (;;) {
      Token t = Any();
      if (t.kind != Token::Word) Fail(t, "menu entry expected");
      if (t.text == "end") {
        if (out->empty()) Fail(t, "empty menu");
        return;
      }
      if (t.text == "popup") {
        MenuEntry e;
        e.popup = true;
        e.text = Utf16(String());
        MenuLevel(&e.items, depth + 1);
        out->push_back(std::move(e));
      } else if (t.text == "item") {
        MenuEntry e;
        e.id = ParseNumber(Word(), line_);
        if (e.id == 0 || e.id > 0xFFFF) Fail(t, "menu item id out of range 1..65535");
        e.text = Utf16(String());
        out->push_back(std::move(e));
      } else if (t.text == "separator") {
        MenuEntry e;
        e.separator = true;
        out->push_back(std::move(e));
      } else if (t.text == "grayed" || t.text == "disabled" || t.text == "checked") {
        if (out->empty()) Fail(t, "'" + t.text + "' before any menu entry");
        out->back().flags |= t.text == "grayed" ? MF_GRAYED : t.text == "disabled" ? MF_DISABLED : MF_CHECKED;
      } else {
        Fail(t, "unknown menu entry '" + t.text + "'");
      }
    }
  }
  static void WriteMenu(Bytes& b, const std::vector<MenuEntry>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuEntry& e = items[i];
      uint32_t flags = e.flags | (e.popup ? MF_POPUP : 0) | (i + 1 == items.size() ? MF_END : 0);
      W16(b, flags);
      if (!e.popup) W16(b, e.id);
      Sz(b, e.text);
      if (e.popup) WriteMenu(b, e.items);
    }
  }
  void Menu(const Key& name) {
    std::vector<MenuEntry> items;
    MenuLevel(&items, 0);
    Bytes b;
    W16(b, 0);  // version
    W16(b, 0);  // header size
    WriteMenu(b, items);
    Add(Num(4), name, b);
  }

  // accelerators ID { KEY COMMAND [virtkey] [shift] [control] [alt] [noinvert] } end
  // KEY is a quoted character or a number (a virtual key with virtkey).
  // Entries of 8 bytes: u16 flags (0x80 on the last), u16 key, u16 command, u16 0.
  void Accelerators(const Key& name) {
    struct Entry {
      uint32_t flags = 0, key = 0, cmd = 0;
    };
    std::vector<Entry> entries;
    for (;;) {
      Token t = Any();
      if (t.kind == Token::Word && t.text == "end") break;
      if (t.kind == Token::Word && !entries.empty()) {
        static const std::map<std::string, uint32_t> kFlags = {
            {"virtkey", FVIRTKEY}, {"noinvert", FNOINVERT}, {"shift", FSHIFT}, {"control", FCONTROL}, {"alt", FALT}};
        auto f = kFlags.find(t.text);
        if (f != kFlags.end()) {
          entries.back().flags |= f->second;
          continue;
        }
      }
      Entry e;
      if (t.kind == Token::String) {
        std::u16string k = Utf16(t.text);
        if (k.size() != 1) Fail(t, "one character expected");
        e.key = k[0];
      } else {
        e.key = ParseStyle(t.text, t.line);  // a number or a VK_ name
        if (e.key > 0xFFFF) Fail(t, "key out of range");
      }
      e.cmd = ParseNumber(Word(), line_);
      if (e.cmd > 0xFFFF) Fail(t, "command out of range");
      entries.push_back(e);
    }
    if (entries.empty()) throw Error("line " + std::to_string(line_) + ": empty accelerator table");
    Bytes b;
    for (size_t i = 0; i < entries.size(); ++i) {
      W16(b, entries[i].flags | (i + 1 == entries.size() ? 0x80 : 0));
      W16(b, entries[i].key);
      W16(b, entries[i].cmd);
      W16(b, 0);
    }
    Add(Num(9), name, b);
  }

  // dialogex ID x y cx cy  { style | exstyle | caption | font | class | menu | helpid | control } end
  void Dialog(bool ex) {
    Key name = ParseKey(Any());
    int16_t x = Coord(Word(), line_), y = Coord(Word(), line_), cx = Coord(Word(), line_), cy = Coord(Word(), line_);
    uint32_t style = WS_POPUP | WS_BORDER | WS_SYSMENU, exStyle = 0, helpId = 0;
    std::u16string caption, face, cls, menu;
    uint32_t point = 0, weight = 400, italic = 0, charset = 1;
    bool font = false;
    struct Item {
      uint32_t id, style, exStyle, helpId;
      int16_t x, y, cx, cy;
      Key cls;
      bool clsOrd;
      uint16_t ord;
      bool titleOrd;
      uint16_t titleId;
      std::u16string title;
    };
    std::vector<Item> items;
    for (;;) {
      Token t = Any();
      if (t.kind != Token::Word) Fail(t, "dialog statement expected");
      if (t.text == "end") break;
      if (t.text == "style") {
        style = ParseStyle(Word(), line_);
      } else if (t.text == "exstyle") {
        exStyle = ParseStyle(Word(), line_);
      } else if (t.text == "helpid") {
        helpId = ParseNumber(Word(), line_);
      } else if (t.text == "caption") {
        caption = Utf16(String());
      } else if (t.text == "class") {
        cls = Utf16(String());
      } else if (t.text == "menu") {
        menu = Utf16(String());
      } else if (t.text == "font") {
        font = true;
        point = ParseNumber(Word(), line_);
        face = Utf16(String());
        if (ex) {
          weight = ParseNumber(Word(), line_);
          italic = ParseNumber(Word(), line_);
          charset = ParseNumber(Word(), line_);
        }
      } else if (t.text == "control") {
        // control ID CLASS TITLE x y cx cy [style S] [exstyle S] [helpid N] ;
        Item it{};
        uint32_t id = ParseNumber(Word(), line_);
        it.id = ex ? id : (id & 0xFFFF);
        Token c = Any();
        static const std::map<std::string, uint16_t> ords = {{"Button", 0x80},  {"Edit", 0x81},
                                                             {"Static", 0x82},  {"ListBox", 0x83},
                                                             {"ScrollBar", 0x84}, {"ComboBox", 0x85}};
        auto o = ords.find(c.text);
        it.clsOrd = o != ords.end();
        it.ord = it.clsOrd ? o->second : 0;
        it.cls.name = Utf16(c.text);
        Token title = Any();
        if (title.kind == Token::Word && !title.text.empty() && title.text[0] == '#') {
          it.titleOrd = true;
          it.titleId = static_cast<uint16_t>(ParseNumber(title.text.substr(1), line_));
        } else if (title.kind == Token::String) {
          it.title = Utf16(title.text);
        } else {
          Fail(title, "control title: quoted text or #number");
        }
        it.x = Coord(Word(), line_);
        it.y = Coord(Word(), line_);
        it.cx = Coord(Word(), line_);
        it.cy = Coord(Word(), line_);
        it.style = WS_CHILD | WS_VISIBLE;
        for (;;) {
          Token opt = Any();
          if (opt.kind == Token::Word && opt.text == ";") break;
          if (opt.text == "style")
            it.style = ParseStyle(Word(), line_, WS_CHILD | WS_VISIBLE);
          else if (opt.text == "exstyle")
            it.exStyle = ParseStyle(Word(), line_);
          else if (opt.text == "helpid")
            it.helpId = ParseNumber(Word(), line_);
          else
            Fail(opt, "control option or ';' expected");
        }
        items.push_back(it);
      } else {
        Fail(t, "unknown dialog statement '" + t.text + "'");
      }
    }
    if (items.size() > 0xFFFF) throw Error("too many controls");
    if (font) style |= DS_SETFONT;
    Bytes b;
    if (ex) {
      W16(b, 1);
      W16(b, 0xFFFF);
      W32(b, helpId);
      W32(b, exStyle);
      W32(b, style);
    } else {
      W32(b, style);
      W32(b, exStyle);
    }
    W16(b, static_cast<uint32_t>(items.size()));
    W16(b, static_cast<uint16_t>(x));
    W16(b, static_cast<uint16_t>(y));
    W16(b, static_cast<uint16_t>(cx));
    W16(b, static_cast<uint16_t>(cy));
    if (menu.empty()) W16(b, 0); else Sz(b, menu);
    if (cls.empty()) W16(b, 0); else Sz(b, cls);
    Sz(b, caption);
    if (font) {
      W16(b, point);
      if (ex) {
        W16(b, weight);
        b.push_back(static_cast<uint8_t>(italic));
        b.push_back(static_cast<uint8_t>(charset));
      }
      Sz(b, face);
    }
    for (const Item& it : items) {
      Align4(b);
      if (ex) {
        W32(b, it.helpId);
        W32(b, it.exStyle);
        W32(b, it.style);
      } else {
        W32(b, it.style);
        W32(b, it.exStyle);
      }
      W16(b, static_cast<uint16_t>(it.x));
      W16(b, static_cast<uint16_t>(it.y));
      W16(b, static_cast<uint16_t>(it.cx));
      W16(b, static_cast<uint16_t>(it.cy));
      if (ex) W32(b, it.id); else W16(b, it.id);
      if (it.clsOrd) {
        W16(b, 0xFFFF);
        W16(b, it.ord);
      } else {
        Sz(b, it.cls.name);
      }
      if (it.titleOrd) {
        W16(b, 0xFFFF);
        W16(b, it.titleId);
      } else {
        Sz(b, it.title);
      }
      W16(b, 0);  // no creation data
    }
    Add(Num(5), name, b);
  }

  Lexer lex_;
  std::string dir_;
  int depth_ = 0;
  int line_ = 0;
  uint16_t lang_ = 0;
  std::vector<Resource> res_;
  std::map<uint32_t, std::vector<std::u16string>> blocks_;
  uint32_t nextIconId_ = 1;
};

// The blob (layout in README.md).
Bytes Link(const std::vector<Resource>& res) {
  Bytes names;
  size_t headerSize = 16 + res.size() * 20;
  std::vector<std::pair<uint32_t, uint32_t>> keys;
  auto keyOf = [&](const Key& k) -> uint32_t {
    if (!k.isName) return k.id;
    Align4(names);
    uint32_t off = static_cast<uint32_t>(headerSize + names.size());
    W16(names, static_cast<uint32_t>(k.name.size()));
    for (char16_t c : k.name) W16(names, c);
    return 0x80000000u | off;
  };
  for (const auto& r : res) keys.emplace_back(keyOf(r.type), keyOf(r.name));
  Align4(names);
  Bytes out;
  out.insert(out.end(), {'Z', 'R', 'E', 'S'});
  W32(out, 1);
  W32(out, static_cast<uint32_t>(res.size()));
  W32(out, 0);
  size_t dataPos = headerSize + names.size();
  for (size_t i = 0; i < res.size(); ++i) {
    W32(out, keys[i].first);
    W32(out, keys[i].second);
    W16(out, res[i].lang);
    W16(out, 0);
    W32(out, static_cast<uint32_t>(dataPos));
    W32(out, static_cast<uint32_t>(res[i].data.size()));
    dataPos += (res[i].data.size() + 3) & ~static_cast<size_t>(3);
  }
  out.insert(out.end(), names.begin(), names.end());
  for (const auto& r : res) {
    out.insert(out.end(), r.data.begin(), r.data.end());
    Align4(out);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string script, out, blobOut;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc)
      out = argv[++i];
    else if (a == "--blob" && i + 1 < argc)
      blobOut = argv[++i];
    else if (script.empty())
      script = a;
    else {
      std::cerr << "usage: rescomp SCRIPT -o OUT.cpp [--blob OUT.bin]\n";
      return 2;
    }
  }
  if (script.empty() || (out.empty() && blobOut.empty())) {
    std::cerr << "usage: rescomp SCRIPT -o OUT.cpp [--blob OUT.bin]\n";
    return 2;
  }
  try {
    Bytes src = ReadFile(script);
    Compiler c(std::string(src.begin(), src.end()), FolderOf(script));
    Bytes blob = Link(c.Run());
    if (!blobOut.empty()) {
      std::ofstream f(blobOut, std::ios::binary);
      f.write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
      if (!f) throw Error("cannot write " + blobOut);
    }
    if (!out.empty()) {
      std::ostringstream s;
      // The script's file name only: the source is then the same in every
      // checkout, and the compiler cache can serve its object to any clone.
      const size_t slash = script.find_last_of('/');
      const std::string scriptName = slash == std::string::npos ? script : script.substr(slash + 1);
      s << "// Generated by rescomp from " << scriptName << "; do not edit.\n#include <cstddef>\n\n"
        << "alignas(16) static const unsigned char kBlob[] = {";
      for (size_t i = 0; i < blob.size(); ++i) s << (i % 24 ? "" : "\n") << static_cast<unsigned>(blob[i]) << ",";
      s << "\n};\n\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) const unsigned char* const ZemraResourceBlob = kBlob;\n"
        << "extern \"C\" __attribute__((visibility(\"default\"))) const size_t ZemraResourceBlobSize = sizeof(kBlob);\n";
      std::string tmp = out + ".tmp";
      {
        std::ofstream f(tmp);
        f << s.str();
        if (!f) throw Error("cannot write " + out);
      }
      if (std::rename(tmp.c_str(), out.c_str()) != 0) throw Error("cannot write " + out);
    }
  } catch (const std::exception& e) {
    std::cerr << "rescomp: " << script << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
