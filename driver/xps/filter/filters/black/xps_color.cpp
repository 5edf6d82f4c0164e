/*
 * Reads the colour in a markup attribute, tests it for white and writes a replacement as text.
 * ConvertColorAttribute drives the work: it selects by attribute name, has CreateXpsColor choose a
 * class from the kind that ClassifyXpsColor finds, then calls Parse, IsWhite, SetBlack and Format
 * in that order. CreateXpsColor returns an object that has not read the text yet, so Parse has to
 * come before the other calls. A value of no known colour form yields no object and stays as it
 * is.
 */
#include "xps_color.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace xpspages {

namespace {

char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

std::u16string LowerText(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out) c = Lower(c);
  return out;
}

// Tokens of `s` split at any of `separators`; runs of separators count as one.
std::vector<std::u16string_view> Split(std::u16string_view s, std::u16string_view separators) {
  std::vector<std::u16string_view> tokens;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && separators.find(s[i]) != std::u16string_view::npos) ++i;
    size_t start = i;
    while (i < s.size() && separators.find(s[i]) == std::u16string_view::npos) ++i;
    if (i > start) tokens.push_back(s.substr(start, i - start));
  }
  return tokens;
}

// A token as 8-bit text for the C library's conversions; characters outside
// ASCII become a byte that no conversion accepts.
std::string Narrow(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '\x01');
  return out;
}

// A decimal number as the C library reads it (text that does not start with
// a number reads as 0). A value that is not finite cannot be written back as
// a colour and makes the value unreadable.
bool ReadNumber(std::u16string_view token, double* value) {
  std::string n = Narrow(token);
  errno = 0;
  double v = std::strtod(n.c_str(), nullptr);
  // Overflow is caught here too, since strtod then returns infinity; the words "inf" and "nan" are
  // refused the same way.
  if (!std::isfinite(v)) return false;
  *value = v;
  return true;
}

std::u16string Widen(const char* s) {
  std::u16string out;
  for (; *s; ++s) out.push_back(static_cast<unsigned char>(*s));
  return out;
}

// Rounds to two decimals, so 0.456 becomes "0.46". The decimal sign follows the C locale and has
// to be a point, because the Format methods put commas between the numbers.
std::u16string Fixed2(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0.2f", v);
  return Widen(buf);
}

// "ContextColor <profile> ..." in any case of letters, found in a trimmed
// lower-case copy.
bool HasContextKeyword(std::u16string_view text) {
  size_t b = 0, e = text.size();
  auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  // The blank is part of the search, so after trimming, a keyword with nothing behind it does not
  // match.
  return LowerText(text.substr(b, e - b)).find(u"contextcolor ") != std::u16string::npos;
}

// The profile text (keyword, one blank, profile URI) and the number tokens.
HRESULT SplitContextColor(std::u16string_view text, std::u16string* profile,
                          std::vector<std::u16string_view>* numbers) {
  if (!HasContextKeyword(text)) return E_FAIL;
  std::vector<std::u16string_view> tokens = Split(text, u" ,");
  if (tokens.size() < 2) return E_FAIL;
  *profile = std::u16string(tokens[0]) + u" " + std::u16string(tokens[1]);
  // The first two tokens are the keyword and the profile. The rest, alpha first, stay views into
  // the caller's text, while the profile is a copy that keeps its letter case.
  numbers->assign(tokens.begin() + 2, tokens.end());
  return S_OK;
}

}  // namespace

HRESULT ClassifyXpsColor(std::u16string_view text, XpsColorKind* kind) {
  if (!kind) return E_POINTER;
  if (text.size() < 4) return E_INVALIDARG;
  if (Lower(text[0]) == u'#') {
    *kind = XpsColorKind::Srgb;
    return S_OK;
  }
  if (LowerText(text.substr(0, 3)) == u"sc#") {
    *kind = XpsColorKind::ScRgb;
    return S_OK;
  }
  // The lower-case copy needs a name of its own because the tokens below point into it.
  std::u16string lower = LowerText(text);
  if (lower.find(u"contextcolor ") == std::u16string::npos) {
    *kind = XpsColorKind::Other;
    return S_OK;
  }
  std::vector<std::u16string_view> tokens = Split(lower, u" ,");
  if (tokens.size() < 2) return E_FAIL;
  // Counts what follows keyword and profile, alpha included. Five numbers are alpha and four
  // channels; 4 or 6 to 9 numbers are alpha with 3 or with 5 to 8 channels. Other counts are
  // treated as no known colour, so the value is left alone and does not cause an error.
  size_t t = tokens.size() - 2;
  if (t == 5) *kind = XpsColorKind::ContextColor4;
  else if (t == 4 || (t >= 6 && t <= 9)) *kind = XpsColorKind::ContextColorN;
  else *kind = XpsColorKind::Other;
  return S_OK;
}

HRESULT CreateXpsColor(std::u16string_view text, std::unique_ptr<XpsColor>* color) {
  if (!color) return E_POINTER;
  color->reset();
  XpsColorKind kind;
  HRESULT hr = ClassifyXpsColor(text, &kind);
  if (FAILED(hr)) return hr;
  switch (kind) {
    case XpsColorKind::Srgb: color->reset(new (std::nothrow) XpsSrgbColor); break;
    case XpsColorKind::ScRgb: color->reset(new (std::nothrow) XpsScRgbColor); break;
    case XpsColorKind::ContextColor4: color->reset(new (std::nothrow) XpsContextColor4); break;
    case XpsColorKind::ContextColorN: color->reset(new (std::nothrow) XpsContextColor); break;
    // Success with an empty pointer means the text is no colour handled here, for example a
    // reference such as {StaticResource b}. Callers must test the pointer as well as the result.
    case XpsColorKind::Other: return S_OK;
  }
  return *color ? S_OK : E_OUTOFMEMORY;
}

HRESULT XpsSrgbColor::Parse(std::u16string_view text) {
  if (text.empty()) return E_INVALIDARG;
  // Two hex digits starting at `at`. A pair that does not start with a hex digit, such as "GG",
  // reads as 0 and is not an error.
  auto pair = [&](size_t at) {
    std::string p = Narrow(text.substr(at, 2));
    return static_cast<int>(std::strtol(p.c_str(), nullptr, 16));
  };
  // Seven characters are #RRGGBB, taken as opaque; nine are #AARRGGBB. "#80FF0000" gives alpha
  // 128, red 255, green 0 and blue 0.
  if (text.size() == 7) {
    alpha = 255;
    red = pair(1), green = pair(3), blue = pair(5);
  } else if (text.size() == 9) {
    alpha = pair(1), red = pair(3), green = pair(5), blue = pair(7);
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT XpsSrgbColor::Format(std::u16string* text) const {
  if (!text) return E_POINTER;
  // A pair read from a malformed value ("#-F...") can fall outside 0-255;
  // the text written back always has two digits per channel.
  auto clamp = [](int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); };
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X%02X", clamp(alpha), clamp(red), clamp(green), clamp(blue));
  *text = Widen(buf);
  return S_OK;
}

HRESULT XpsScRgbColor::Parse(std::u16string_view text) {
  if (text.empty()) return E_INVALIDARG;
  std::vector<std::u16string_view> tokens = Split(text, u" ,#");
  if (tokens.empty()) return E_FAIL;
  std::vector<double> v;
  // Splitting at '#' too makes "sc" the first token, so the numbers start at index 1. Three
  // numbers are red, green and blue with alpha 1; four start with alpha. "sc#1,0,0" is therefore
  // opaque red, and Format writes it as "sc#1.00,1.00,0.00,0.00".
  for (size_t i = 1; i < tokens.size(); ++i) {
    double d;
    if (!ReadNumber(tokens[i], &d)) return E_FAIL;
    v.push_back(d);
  }
  if (v.size() == 3) {
    alpha = 1.0, red = v[0], green = v[1], blue = v[2];
  } else if (v.size() == 4) {
    alpha = v[0], red = v[1], green = v[2], blue = v[3];
  } else {
    return E_FAIL;
  }
  return S_OK;
}

HRESULT XpsScRgbColor::Format(std::u16string* text) const {
  if (!text) return E_POINTER;
  *text = u"sc#" + Fixed2(alpha) + u"," + Fixed2(red) + u"," + Fixed2(green) + u"," + Fixed2(blue);
  return S_OK;
}

// The channels count as amounts of ink, so white is zero in all four. Alpha plays no part in the
// test.
bool XpsContextColor4::IsWhite() const {
  for (double c : channels)
    if (c != 0) return false;
  return true;
}

// Puts full ink in the last channel alone. Alpha and profile stay as parsed, so transparency
// survives the change.
void XpsContextColor4::SetBlack() {
  channels[0] = channels[1] = channels[2] = 0;
  channels[3] = 1.0;
}

HRESULT XpsContextColor4::Parse(std::u16string_view text) {
  if (text.empty()) return E_INVALIDARG;
  std::u16string p;
  std::vector<std::u16string_view> numbers;
  HRESULT hr = SplitContextColor(text, &p, &numbers);
  if (FAILED(hr)) return hr;
  profile = p;
  if (numbers.size() < 5) return S_OK;  // fewer than five numbers are not stored
  // The numbers are gathered here first, so an unreadable one leaves alpha and channels as they
  // were, although the profile has already been replaced. Numbers after the fifth are ignored.
  double v[5];
  for (int i = 0; i < 5; ++i)
    if (!ReadNumber(numbers[i], &v[i])) return E_FAIL;
  alpha = v[0];
  for (int i = 0; i < 4; ++i) channels[i] = v[i + 1];
  return S_OK;
}

HRESULT XpsContextColor4::Format(std::u16string* text) const {
  if (!text) return E_POINTER;
  std::u16string s = profile + u" " + Fixed2(alpha);
  for (double c : channels) s += u"," + Fixed2(c);
  *text = std::move(s);
  return S_OK;
}

// An object without channels also counts as white. Parse leaves it so when the channel count is
// out of range, and ConvertColorAttribute then keeps the value as written.
bool XpsContextColor::IsWhite() const {
  for (double c : channels)
    if (c != 0) return false;
  return true;
}

void XpsContextColor::SetBlack() {
  for (double& c : channels) c = 0.0;
}

HRESULT XpsContextColor::Parse(std::u16string_view text) {
  if (text.empty()) return E_INVALIDARG;
  std::u16string p;
  std::vector<std::u16string_view> numbers;
  HRESULT hr = SplitContextColor(text, &p, &numbers);
  if (FAILED(hr)) return hr;
  profile = p;
  alpha = 0;
  channels.clear();
  // Reading stops at nine channels, one more than allowed, so that the range check below can tell
  // too many from a full set of eight.
  for (size_t i = 0; i < numbers.size() && channels.size() < 9; ++i) {
    double d;
    if (!ReadNumber(numbers[i], &d)) {
      alpha = 0;
      channels.clear();
      return E_FAIL;
    }
    if (i == 0) alpha = d;
    else channels.push_back(d);
  }
  if (channels.size() < 3 || channels.size() > 8) {
    alpha = 0;
    channels.clear();
  }
  return S_OK;
}

HRESULT XpsContextColor::Format(std::u16string* text) const {
  if (!text) return E_POINTER;
  std::u16string s = profile + u" " + Fixed2(alpha);
  for (double c : channels) s += u"," + Fixed2(c);
  *text = std::move(s);
  return S_OK;
}

HRESULT ConvertColorAttribute(std::u16string_view name, std::u16string_view value, std::u16string* newValue,
                              int* changed) {
  if (!newValue || !changed) return E_POINTER;
  if (name.empty() || value.empty()) return E_INVALIDARG;
  *changed = 0;
  if (name != u"Fill" && name != u"Stroke" && name != u"Color") return S_OK;
  std::unique_ptr<XpsColor> color;
  HRESULT hr = CreateXpsColor(value, &color);
  // A value too short to be a colour (a malformed one) is left as written.
  if (hr == E_INVALIDARG) return S_OK;
  if (FAILED(hr)) return hr;
  if (!color) return S_OK;
  // A value that looked like a colour but does not parse is reported as a failure and not skipped:
  // "#FFFF" is long enough to be classified, yet has neither seven nor nine characters.
  if (FAILED(hr = color->Parse(value))) return hr;
  if (color->IsWhite()) return S_OK;
  color->SetBlack();
  if (FAILED(hr = color->Format(newValue))) return hr;
  *changed = 1;
  return S_OK;
}

}  // namespace xpspages
