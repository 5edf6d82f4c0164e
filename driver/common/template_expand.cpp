#include "template_expand.h"

#include <algorithm>
#include <cstring>

namespace {

int HexNibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// The stored text after its closing quote carries the omit mark when its
// first '/' starts "/OMIT".
bool HasOmitMark(std::string_view stored) {
  size_t i = stored.empty() || stored[0] != '"' ? 0 : 1;
  for (; i < stored.size(); ++i) {
    if (stored[i] == '\\') {
      ++i;
      if (i < stored.size() && stored[i] == 'x') i += 2;
      continue;
    }
    if (stored[i] == '"') break;
  }
  if (i >= stored.size()) return false;
  const size_t slash = stored.find('/', i + 1);
  return slash != std::string_view::npos && stored.substr(slash, 5) == "/OMIT";
}

// Cuts a value to at most n bytes; a UTF-8 value is cut on a character
// boundary so that no broken sequence reaches the device.
void CutValue(std::string* v, size_t n, bool utf8) {
  if (v->size() <= n) return;
  size_t cut = n;
  if (utf8)
    while (cut > 0 && (static_cast<unsigned char>((*v)[cut]) & 0xC0) == 0x80) --cut;
  v->resize(cut);
}

template <typename Resolve>
ExpandResult Expand(const std::string& text, size_t outputCapacity, std::string* out, Resolve resolve) {
  out->clear();
  size_t pos = 0;
  for (;;) {
    const size_t pct = text.find('%', pos);
    if (pct == std::string::npos || text.compare(pct, 3, "%s{") != 0) {
      out->append(text, pos, std::string::npos);
      break;
    }
    out->append(text, pos, pct - pos);
    std::string value;
    size_t end = 0;
    const ExpandResult r = resolve(std::string_view(text).substr(pct), &value, &end);
    if (r != ExpandResult::kWritten) return r;
    // The value must fit, with a terminator, into what is left of the output.
    if (out->size() + value.size() + 1 > outputCapacity) return ExpandResult::kFailed;
    out->append(value);
    pos = pct + end;
  }
  if (out->size() + 1 > outputCapacity) return ExpandResult::kFailed;
  return ExpandResult::kWritten;
}

}  // namespace

std::string UnescapeCommandText(std::string_view s, size_t capacity) {
  std::string out;
  size_t i = !s.empty() && s[0] == '"' ? 1 : 0;
  while (i < s.size() && out.size() < capacity) {
    char c = s[i++];
    if (c == '"') break;
    if (c != '\\') {
      out.push_back(c);
      continue;
    }
    if (i >= s.size()) break;  // an escape cut short ends the text
    c = s[i++];
    switch (c) {
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 'x':
        if (i + 2 > s.size()) return out;
        out.push_back(static_cast<char>(HexNibble(s[i]) << 4 | HexNibble(s[i + 1])));
        i += 2;
        break;
      default: out.push_back(c); break;  // \" \\ and \c give the character
    }
  }
  return out;
}

DWORD ParseDecimalDigits(std::string_view text) {
  if (text.size() > 10) text = text.substr(text.size() - 10);
  uint64_t value = 0, scale = 1;
  for (size_t k = 0; k < text.size(); ++k, scale *= 10) {
    const unsigned d = static_cast<unsigned char>(text[text.size() - 1 - k]) & 0x0F;
    if (d <= 9) value += d * scale;
  }
  return static_cast<DWORD>(value);
}

bool ParsePjlPlaceholder(std::string_view t, PjlPlaceholder* out, size_t* end) {
  *out = PjlPlaceholder{};
  if (t.substr(0, 3) != "%s{") return false;
  const size_t open = t.find('(', 3);
  if (open == std::string_view::npos) return false;
  const size_t close = t.find(')', open + 1);
  if (close == std::string_view::npos || close - open - 1 > kMaxKeyword) return false;
  const size_t c1 = t.find(',', close + 1);
  if (c1 == std::string_view::npos) return false;
  const size_t c2 = t.find(',', c1 + 1);
  if (c2 == std::string_view::npos || c2 - c1 - 1 > kMaxLengthDigits) return false;
  const size_t c3 = t.find(',', c2 + 1);
  if (c3 == std::string_view::npos) return false;
  const size_t brace = t.find('}', c3 + 1);
  if (brace == std::string_view::npos) return false;
  std::string_view source = t.substr(3, open - 3);
  source = source.substr(0, 3);
  out->system = source.size() == 3 && (source[0] | 0x20) == 'a' && (source[1] | 0x20) == 'p' && (source[2] | 0x20) == 'i';
  out->keyword = std::string(t.substr(open + 1, close - open - 1));
  // The length: leading digits only.
  DWORD length = 0;
  for (size_t i = c1 + 1; i < c2 && t[i] >= '0' && t[i] <= '9'; ++i) length = length * 10 + static_cast<DWORD>(t[i] - '0');
  out->maxLength = length;
  out->utf8 = t.substr(c2 + 1, 4) == "UTF8";
  const std::string_view cipher = t.substr(c3 + 1, 3);
  out->cipher = cipher == "DES" ? PjlCipher::kDes : cipher == "AES" ? PjlCipher::kAes : PjlCipher::kNone;
  if (out->cipher == PjlCipher::kDes) out->maxLength = kDesValueLength;
  *end = brace + 1;
  return true;
}

ExpandResult ExpandPjlCommand(std::string_view stored, const PjlValueFn& values, std::string* out) {
  return ExpandPjlCommand(stored, values, out, PjlExpandOptions{});
}

ExpandResult ExpandPjlCommand(std::string_view stored, const PjlValueFn& values, std::string* out,
                              const PjlExpandOptions& options) {
  out->clear();
  if (stored.empty()) return ExpandResult::kSkipped;
  const std::string text = UnescapeCommandText(stored, options.commandCapacity);
  const bool omit = HasOmitMark(stored);
  ExpandResult r = Expand(text, options.outputCapacity, out, [&](std::string_view at, std::string* value, size_t* end) {
    PjlPlaceholder p;
    if (!ParsePjlPlaceholder(at, &p, end)) return ExpandResult::kFailed;
    if (!values(p, value)) return ExpandResult::kFailed;
    // A ciphered value comes whole from its resolver, which keeps it within
    // the length: a cut would leave cipher text that deciphers to nothing.
    if (p.cipher == PjlCipher::kNone) CutValue(value, std::min<size_t>(p.maxLength, kPjlValueCapacity - 1), p.utf8);
    if (omit && value->empty()) return ExpandResult::kSkipped;
    if (options.finishValue) options.finishValue(value);
    return ExpandResult::kWritten;
  });
  if (r != ExpandResult::kWritten) out->clear();
  if (r == ExpandResult::kWritten && out->empty()) r = ExpandResult::kSkipped;
  return r;
}

ExpandResult ExpandBeginPageCommand(std::string_view stored, const BeginPageValueFn& values, std::string* out) {
  out->clear();
  if (stored.empty()) return ExpandResult::kSkipped;
  const std::string text = UnescapeCommandText(stored, kBeginPageCommandCapacity);
  ExpandResult r = Expand(text, kBeginPageOutputCapacity, out, [&](std::string_view t, std::string* value, size_t* end) {
    const size_t open = t.find('(', 3);
    if (open == std::string_view::npos) return ExpandResult::kFailed;
    const size_t close = t.find(')', open + 1);
    if (close == std::string_view::npos || close - open - 1 > kMaxKeyword) return ExpandResult::kFailed;
    const size_t comma = t.find(',', close + 1);
    if (comma == std::string_view::npos) return ExpandResult::kFailed;
    const size_t brace = t.find('}', comma + 1);
    if (brace == std::string_view::npos || brace - comma - 1 > kMaxLengthDigits) return ExpandResult::kFailed;
    DWORD length = 0;
    for (size_t i = comma + 1; i < brace && t[i] >= '0' && t[i] <= '9'; ++i) length = length * 10 + static_cast<DWORD>(t[i] - '0');
    if (!values(t.substr(open + 1, close - open - 1), value)) return ExpandResult::kFailed;
    value->resize(strnlen(value->c_str(), value->size()));
    if (length < kBeginPageValueCapacity) CutValue(value, length, false);
    if (value->size() >= kBeginPageValueCapacity) value->resize(kBeginPageValueCapacity - 1);
    *end = brace + 1;
    return ExpandResult::kWritten;
  });
  if (r != ExpandResult::kWritten) out->clear();
  if (r == ExpandResult::kWritten && out->empty()) r = ExpandResult::kSkipped;
  return r;
}

ExpandResult ExpandMacro(const CommandFile& file, std::string_view name, const BeginPageValueFn& values, std::vector<std::string>* parts) {
  const CommandSection* s = FindSection(file.Table(CommandTableKind::kMacro), name);
  if (!s || s->commands.empty()) return ExpandResult::kFailed;
  const size_t count = std::min<size_t>(ParseDecimalDigits(s->commands[0].text), s->commands.size() - 1);
  ExpandResult r = ExpandResult::kFailed;
  for (size_t i = 1; i <= count; ++i) {
    std::string out;
    r = ExpandBeginPageCommand(s->commands[i].text, values, &out);
    if (r == ExpandResult::kWritten) parts->push_back(std::move(out));
  }
  return r;
}
