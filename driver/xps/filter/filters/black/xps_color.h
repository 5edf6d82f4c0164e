// Colour values of XPS markup: sRGB ("#RRGGBB", "#AARRGGBB"), scRGB
// ("sc#a,r,g,b" or "sc#r,g,b") and ContextColor ("ContextColor profile a,c1,...")
// values, read into one small class per syntax that can say whether the colour
// is white or fully transparent, turn itself black with its alpha kept, and
// write itself back as text. Values of no known syntax (resource references,
// malformed texts) make no object; callers leave such values as written.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/types.h"

namespace xpspages {

enum class XpsColorKind { Srgb = 0, ScRgb = 1, ContextColor4 = 2, ContextColorN = 3, Other = 4 };

class XpsColor {
 public:
  virtual ~XpsColor() = default;
  virtual bool IsWhite() const = 0;
  virtual bool IsTransparent() const = 0;
  virtual void SetBlack() = 0;
  // Reads `text` into the object; E_INVALIDARG for an empty text, E_FAIL for
  // a text of the wrong shape (the object keeps its values).
  virtual HRESULT Parse(std::u16string_view text) = 0;
  virtual HRESULT Format(std::u16string* text) const = 0;
};

// E_POINTER without `kind`, E_INVALIDARG for fewer than four characters,
// E_FAIL for a ContextColor value without its profile.
HRESULT ClassifyXpsColor(std::u16string_view text, XpsColorKind* kind);
// An empty object of the text's kind; S_OK and no object for Other.
HRESULT CreateXpsColor(std::u16string_view text, std::unique_ptr<XpsColor>* color);

// The colour rule for one attribute: Fill, Stroke and Color values that are
// sRGB, scRGB or ContextColor colours and not white become black with their
// alpha kept; *changed = 1 and *newValue holds the new text. Other names and
// values are left alone.
HRESULT ConvertColorAttribute(std::u16string_view name, std::u16string_view value, std::u16string* newValue,
                              int* changed);


class XpsSrgbColor final : public XpsColor {
 public:
  bool IsWhite() const override { return red == 255 && green == 255 && blue == 255; }
  bool IsTransparent() const override { return alpha == 0; }
  void SetBlack() override { red = green = blue = 0; }
  HRESULT Parse(std::u16string_view text) override;
  HRESULT Format(std::u16string* text) const override;
  int alpha = 255, red = 255, green = 255, blue = 255;
};

class XpsScRgbColor final : public XpsColor {
 public:
  bool IsWhite() const override { return red == 1.0 && green == 1.0 && blue == 1.0; }
  bool IsTransparent() const override { return alpha == 0; }
  void SetBlack() override { red = green = blue = 0.0; }
  HRESULT Parse(std::u16string_view text) override;
  HRESULT Format(std::u16string* text) const override;
  double alpha = 1.0, red = 1.0, green = 1.0, blue = 1.0;
};

class XpsContextColor4 final : public XpsColor {
 public:
  bool IsWhite() const override;
  bool IsTransparent() const override { return alpha == 0; }
  void SetBlack() override;
  HRESULT Parse(std::u16string_view text) override;
  HRESULT Format(std::u16string* text) const override;
  double alpha = 0;
  double channels[4] = {0, 0, 0, 0};
  std::u16string profile;  // the keyword and the profile URI, one blank between
};

class XpsContextColor final : public XpsColor {
 public:
  bool IsWhite() const override;
  bool IsTransparent() const override { return alpha == 0; }
  void SetBlack() override;
  HRESULT Parse(std::u16string_view text) override;
  HRESULT Format(std::u16string* text) const override;
  double alpha = 0;
  std::vector<double> channels;
  std::u16string profile;
};

}  // namespace xpspages
