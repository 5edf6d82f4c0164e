// PCL XL reader: parsing, checking, raster decoding and dumping.
#include "pclxl_reader.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include <jpeglib.h>

namespace pclxl {
namespace {

struct Named {
  uint16_t code;
  const char* name;
};

const Named kOperators[] = {
    {0x41, "BeginSession"}, {0x42, "EndSession"}, {0x43, "BeginPage"}, {0x44, "EndPage"},
    {0x46, "VendorUnique"}, {0x47, "Comment"}, {0x48, "OpenDataSource"}, {0x49, "CloseDataSource"},
    {0x4A, "EchoComment"}, {0x4B, "Query"}, {0x4C, "Diagnostic3"}, {0x4F, "BeginFontHeader"},
    {0x50, "ReadFontHeader"}, {0x51, "EndFontHeader"}, {0x52, "BeginChar"}, {0x53, "ReadChar"},
    {0x54, "EndChar"}, {0x55, "RemoveFont"}, {0x56, "SetCharAttributes"}, {0x57, "SetDefaultGS"},
    {0x58, "SetColorTreatment"}, {0x5B, "BeginStream"}, {0x5C, "ReadStream"}, {0x5D, "EndStream"},
    {0x5E, "ExecStream"}, {0x5F, "RemoveStream"}, {0x60, "PopGS"}, {0x61, "PushGS"},
    {0x62, "SetClipReplace"}, {0x63, "SetBrushSource"}, {0x64, "SetCharAngle"}, {0x65, "SetCharScale"},
    {0x66, "SetCharShear"}, {0x67, "SetClipIntersect"}, {0x68, "SetClipRectangle"}, {0x69, "SetClipToPage"},
    {0x6A, "SetColorSpace"}, {0x6B, "SetCursor"}, {0x6C, "SetCursorRel"}, {0x6D, "SetHalftoneMethod"},
    {0x6E, "SetFillMode"}, {0x6F, "SetFont"}, {0x70, "SetLineDash"}, {0x71, "SetLineCap"},
    {0x72, "SetLineJoin"}, {0x73, "SetMiterLimit"}, {0x74, "SetPageDefaultCTM"}, {0x75, "SetPageOrigin"},
    {0x76, "SetPageRotation"}, {0x77, "SetPageScale"}, {0x78, "SetPaintTxMode"}, {0x79, "SetPenSource"},
    {0x7A, "SetPenWidth"}, {0x7B, "SetROP"}, {0x7C, "SetSourceTxMode"}, {0x7D, "SetCharBoldValue"},
    {0x7E, "SetNeutralAxis"}, {0x7F, "SetClipMode"}, {0x80, "SetPathToClip"}, {0x81, "SetCharSubMode"},
    {0x82, "BeginUserDefinedLineCap"}, {0x83, "EndUserDefinedLineCap"}, {0x84, "CloseSubPath"},
    {0x85, "NewPath"}, {0x86, "PaintPath"}, {0x91, "ArcPath"}, {0x92, "SetColorTrapping"},
    {0x93, "BezierPath"}, {0x94, "SetAdaptiveHalftoning"}, {0x95, "BezierRelPath"}, {0x96, "Chord"},
    {0x97, "ChordPath"}, {0x98, "Ellipse"}, {0x99, "EllipsePath"}, {0x9B, "LinePath"},
    {0x9D, "LineRelPath"}, {0x9E, "Pie"}, {0x9F, "PiePath"}, {0xA0, "Rectangle"}, {0xA1, "RectanglePath"},
    {0xA2, "RoundRectangle"}, {0xA3, "RoundRectanglePath"}, {0xA8, "Text"}, {0xA9, "TextPath"},
    {0xB0, "BeginImage"}, {0xB1, "ReadImage"}, {0xB2, "EndImage"}, {0xB3, "BeginRastPattern"},
    {0xB4, "ReadRastPattern"}, {0xB5, "EndRastPattern"}, {0xB6, "BeginScan"}, {0xB8, "EndScan"},
    {0xB9, "ScanLineRel"},
};

const Named kAttributes[] = {
    {0x02, "PaletteDepth"}, {0x03, "ColorSpace"}, {0x04, "NullBrush"}, {0x05, "NullPen"},
    {0x06, "PaletteData"}, {0x08, "PatternSelectID"}, {0x09, "GrayLevel"}, {0x0B, "RGBColor"},
    {0x0C, "PatternOrigin"}, {0x0D, "NewDestinationSize"}, {0x0E, "PrimaryArray"}, {0x0F, "PrimaryDepth"},
    {0x21, "DeviceMatrix"}, {0x22, "DitherMatrixDataType"}, {0x23, "DitherOrigin"},
    {0x24, "MediaDestination"}, {0x25, "MediaSize"}, {0x26, "MediaSource"}, {0x27, "MediaType"},
    {0x28, "Orientation"}, {0x29, "PageAngle"}, {0x2A, "PageOrigin"}, {0x2B, "PageScale"}, {0x2C, "ROP3"},
    {0x2D, "TxMode"}, {0x2F, "CustomMediaSize"}, {0x30, "CustomMediaSizeUnits"}, {0x31, "PageCopies"},
    {0x32, "DitherMatrixSize"}, {0x33, "DitherMatrixDepth"}, {0x34, "SimplexPageMode"},
    {0x35, "DuplexPageMode"}, {0x36, "DuplexPageSide"}, {0x41, "ArcDirection"}, {0x42, "BoundingBox"},
    {0x43, "DashOffset"}, {0x44, "EllipseDimension"}, {0x45, "EndPoint"}, {0x46, "FillMode"},
    {0x47, "LineCapStyle"}, {0x48, "LineJoinStyle"}, {0x49, "MiterLength"}, {0x4A, "LineDashStyle"},
    {0x4B, "PenWidth"}, {0x4C, "Point"}, {0x4D, "NumberOfPoints"}, {0x4E, "SolidLine"},
    {0x4F, "StartPoint"}, {0x50, "PointType"}, {0x51, "ControlPoint1"}, {0x52, "ControlPoint2"},
    {0x53, "ClipRegion"}, {0x54, "ClipMode"}, {0x62, "ColorDepth"}, {0x63, "BlockHeight"},
    {0x64, "ColorMapping"}, {0x65, "CompressMode"}, {0x66, "DestinationBox"}, {0x67, "DestinationSize"},
    {0x68, "PatternPersistence"}, {0x69, "PatternDefineID"}, {0x6B, "SourceHeight"}, {0x6C, "SourceWidth"},
    {0x6D, "StartLine"}, {0x6E, "PadBytesMultiple"}, {0x6F, "BlockByteLength"}, {0x73, "NumberOfScanLines"},
    {0x81, "CommentData"}, {0x82, "DataOrg"}, {0x86, "Measure"}, {0x88, "SourceType"},
    {0x89, "UnitsPerMeasure"}, {0x8A, "QueryKey"}, {0x8B, "StreamName"}, {0x8C, "StreamDataLength"},
    {0x8F, "ErrorReport"}, {0x91, "VUExtension"}, {0xA1, "CharAngle"}, {0xA2, "CharCode"},
    {0xA3, "CharDataSize"}, {0xA4, "CharScale"}, {0xA5, "CharShear"}, {0xA6, "CharSize"},
    {0xA7, "FontHeaderLength"}, {0xA8, "FontName"}, {0xA9, "FontFormat"}, {0xAA, "SymbolSet"},
    {0xAB, "TextData"}, {0xAC, "CharSubModeArray"}, {0xAF, "XSpacingData"}, {0xB0, "YSpacingData"},
    {0xB1, "CharBoldValue"},
};

const char* Lookup(const Named* table, size_t n, uint16_t code) {
  for (size_t i = 0; i < n; ++i)
    if (table[i].code == code) return table[i].name;
  return "?";
}

// Element size and count of each data type.
struct TypeInfo {
  int elementSize;  // bytes per element
  int elements;     // 1, 2 (xy) or 4 (box); 0 for arrays
  bool isSigned;
  bool isReal;
  const char* name;
};

bool TypeOf(uint8_t tag, TypeInfo* t) {
  static const std::map<uint8_t, TypeInfo> kTypes = {
      {kUByte, {1, 1, false, false, "ubyte"}},          {kUInt16, {2, 1, false, false, "uint16"}},
      {kUInt32, {4, 1, false, false, "uint32"}},        {kSInt16, {2, 1, true, false, "sint16"}},
      {kSInt32, {4, 1, true, false, "sint32"}},         {kReal32, {4, 1, false, true, "real32"}},
      {kUByteArray, {1, 0, false, false, "ubyte_array"}}, {kUInt16Array, {2, 0, false, false, "uint16_array"}},
      {kUInt32Array, {4, 0, false, false, "uint32_array"}}, {kSInt16Array, {2, 0, true, false, "sint16_array"}},
      {kSInt32Array, {4, 0, true, false, "sint32_array"}}, {kReal32Array, {4, 0, false, true, "real32_array"}},
      {kUByteXY, {1, 2, false, false, "ubyte_xy"}},     {kUInt16XY, {2, 2, false, false, "uint16_xy"}},
      {kUInt32XY, {4, 2, false, false, "uint32_xy"}},   {kSInt16XY, {2, 2, true, false, "sint16_xy"}},
      {kSInt32XY, {4, 2, true, false, "sint32_xy"}},    {kReal32XY, {4, 2, false, true, "real32_xy"}},
      {kUByteBox, {1, 4, false, false, "ubyte_box"}},   {kUInt16Box, {2, 4, false, false, "uint16_box"}},
      {kUInt32Box, {4, 4, false, false, "uint32_box"}}, {kSInt16Box, {2, 4, true, false, "sint16_box"}},
      {kSInt32Box, {4, 4, true, false, "sint32_box"}},  {kReal32Box, {4, 4, false, true, "real32_box"}},
  };
  auto it = kTypes.find(tag);
  if (it == kTypes.end()) return false;
  *t = it->second;
  return true;
}

class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n, bool bigEndian) : p_(p), n_(n), big_(bigEndian) {}
  size_t pos() const { return pos_; }
  bool AtEnd() const { return pos_ >= n_; }
  bool Has(size_t k) const { return n_ - pos_ >= k; }
  uint8_t Peek() const { return p_[pos_]; }
  uint64_t Unsigned(int size) {
    uint64_t v = 0;
    for (int i = 0; i < size; ++i) {
      uint64_t b = p_[pos_ + i];
      v |= big_ ? b << (8 * (size - 1 - i)) : b << (8 * i);
    }
    pos_ += size;
    return v;
  }
  double Element(const TypeInfo& t) {
    uint64_t raw = Unsigned(t.elementSize);
    if (t.isReal) {
      uint32_t bits = static_cast<uint32_t>(raw);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
    if (t.isSigned) {
      int shift = 64 - 8 * t.elementSize;
      return static_cast<double>(static_cast<int64_t>(raw << shift) >> shift);
    }
    return static_cast<double>(raw);
  }
  const uint8_t* Here() const { return p_ + pos_; }
  void Skip(size_t k) { pos_ += k; }

 private:
  const uint8_t* p_;
  size_t n_;
  bool big_;
  size_t pos_ = 0;
};

std::string At(size_t offset, const std::string& what) {
  char b[32];
  std::snprintf(b, sizeof(b), "offset 0x%zx: ", offset);
  return b + what;
}

bool ReadValue(Cursor& c, uint8_t tag, Value* v, std::string* error, size_t base) {
  TypeInfo t;
  if (!TypeOf(tag, &t)) return *error = At(base + c.pos() - 1, "unknown data type tag"), false;
  v->tag = tag;
  size_t count = t.elements;
  if (t.elements == 0) {
    // Array: its element count is a ubyte or uint16 value.
    if (!c.Has(1)) return *error = At(base + c.pos(), "array without a length"), false;
    uint8_t lt = c.Peek();
    c.Skip(1);
    if (lt == kUByte) {
      if (!c.Has(1)) return *error = At(base + c.pos(), "truncated array length"), false;
      count = c.Unsigned(1);
    } else if (lt == kUInt16) {
      if (!c.Has(2)) return *error = At(base + c.pos(), "truncated array length"), false;
      count = c.Unsigned(2);
    } else {
      return *error = At(base + c.pos() - 1, "array length is not ubyte or uint16"), false;
    }
  }
  if (!c.Has(count * t.elementSize)) return *error = At(base + c.pos(), "truncated value"), false;
  if (tag == kUByteArray) v->bytes.assign(c.Here(), c.Here() + count);
  v->numbers.reserve(count);
  for (size_t i = 0; i < count; ++i) v->numbers.push_back(c.Element(t));
  return true;
}

}  // namespace

const Attribute* Operation::Find(uint16_t id) const {
  for (const Attribute& a : attributes)
    if (a.id == id) return &a;
  return nullptr;
}

const char* OperatorName(uint8_t op) { return Lookup(kOperators, std::size(kOperators), op); }
const char* AttributeName(uint16_t id) { return Lookup(kAttributes, std::size(kAttributes), id); }

bool Parse(const uint8_t* p, size_t n, Stream* out, std::string* error, bool expectHeader) {
  *out = Stream{};
  size_t start = 0;
  bool big = false;
  if (expectHeader) {
    if (n < 2) return *error = "no stream header", false;
    if (p[0] != ')' && p[0] != '(') return *error = "stream header: unknown binding (only binary is read)", false;
    big = p[0] == '(';
    out->binding = static_cast<char>(p[0]);
    size_t lf = 1;
    while (lf < n && lf < 256 && p[lf] != '\n') ++lf;
    if (lf >= n || p[lf] != '\n') return *error = "stream header: no line feed", false;
    size_t from = p[1] == ' ' ? 2 : 1;
    out->headerText.assign(reinterpret_cast<const char*>(p + from), lf - from);
    // name;class;revision[;comment]
    std::vector<std::string> fields;
    std::string f;
    for (char ch : out->headerText) {
      if (ch == ';') {
        fields.push_back(f);
        f.clear();
      } else {
        f += ch;
      }
    }
    fields.push_back(f);
    if (fields.size() < 3) return *error = "stream header: no class and revision", false;
    try {
      out->protocolClass = std::stoi(fields[1]);
      out->protocolRevision = std::stoi(fields[2]);
    } catch (...) {
      return *error = "stream header: class or revision is not a number", false;
    }
    start = lf + 1;
  } else {
    out->binding = ')';
  }
  Cursor c(p + start, n - start, big);
  Operation op;
  Value pending;
  bool havePending = false;
  while (!c.AtEnd()) {
    size_t here = start + c.pos();
    uint8_t b = c.Peek();
    if (b == 0x1B && !havePending && op.attributes.empty()) break;  // the job language resumes
    c.Skip(1);
    if (b == 0x00 || b == 0x09 || b == 0x0A || b == 0x0B || b == 0x0C || b == 0x0D || b == 0x20) continue;
    if (b >= 0xC0 && b <= 0xEF) {
      if (havePending) return *error = At(here, "value without an attribute id"), false;
      pending = Value{};
      if (!ReadValue(c, b, &pending, error, start)) return false;
      havePending = true;
      continue;
    }
    if (b == kAttrUByte || b == kAttrUInt16) {
      if (!havePending) return *error = At(here, "attribute id without a value"), false;
      int size = b == kAttrUByte ? 1 : 2;
      if (!c.Has(size)) return *error = At(here, "truncated attribute id"), false;
      Attribute a;
      a.id = static_cast<uint16_t>(c.Unsigned(size));
      a.value = std::move(pending);
      havePending = false;
      op.attributes.push_back(std::move(a));
      continue;
    }
    if (b == kDataLength || b == kDataLengthByte) {
      return *error = At(here, "embedded data without an operator"), false;
    }
    if (b >= 0x41 && b <= 0xBF) {
      if (havePending) return *error = At(here, "value without an attribute id before an operator"), false;
      if (std::string(OperatorName(b)) == "?") return *error = At(here, "unknown operator"), false;
      op.offset = here;
      op.op = b;
      // Embedded data follows the operator directly when present.
      if (!c.AtEnd() && (c.Peek() == kDataLength || c.Peek() == kDataLengthByte)) {
        uint8_t form = c.Peek();
        c.Skip(1);
        int size = form == kDataLength ? 4 : 1;
        if (!c.Has(size)) return *error = At(here, "truncated data length"), false;
        uint64_t len = c.Unsigned(size);
        if (!c.Has(len)) return *error = At(here, "embedded data runs past the end"), false;
        op.hasData = true;
        op.dataForm = form;
        op.data.assign(c.Here(), c.Here() + len);
        c.Skip(len);
      }
      out->operations.push_back(std::move(op));
      op = Operation{};
      continue;
    }
    return *error = At(here, "unknown byte"), false;
  }
  if (havePending || !op.attributes.empty()) return *error = "stream ends inside an operator", false;
  out->end = start + c.pos();
  return true;
}

bool ParseJob(const uint8_t* p, size_t n, Stream* out, std::string* error) {
  // A job may open with the job language: skip its lines up to the first
  // line that starts with a stream binding and a space.
  size_t i = 0;
  while (i + 1 < n) {
    if ((p[i] == ')' || p[i] == '(') && p[i + 1] == ' ' && (i == 0 || p[i - 1] == '\n')) break;
    ++i;
  }
  if (i + 1 >= n) return *error = "no PCL XL stream header found", false;
  if (!Parse(p + i, n - i, out, error, true)) return false;
  out->end += i;
  for (Operation& op : out->operations) op.offset += i;
  return true;
}

namespace {

std::string FormatNumber(double v, bool real) {
  char b[48];
  if (real)
    std::snprintf(b, sizeof(b), "%g", v);
  else
    std::snprintf(b, sizeof(b), "%lld", static_cast<long long>(v));
  return b;
}

std::string FormatValue(const Value& v) {
  TypeInfo t{};
  TypeOf(v.tag, &t);
  std::string s = t.name ? t.name : "?";
  if (v.tag == kUByteArray) {
    bool printable = !v.bytes.empty();
    for (uint8_t b : v.bytes) printable &= b >= 0x20 && b < 0x7F && b != '"';
    if (printable) return s + " \"" + std::string(v.bytes.begin(), v.bytes.end()) + "\"";
  }
  if (v.IsArray()) {
    s += "[" + std::to_string(v.numbers.size()) + "]";
    size_t shown = v.numbers.size() < 16 ? v.numbers.size() : 16;
    for (size_t i = 0; i < shown; ++i) s += " " + FormatNumber(v.numbers[i], t.isReal);
    if (shown < v.numbers.size()) s += " ...";
    return s;
  }
  if (v.numbers.size() == 1) return s + " " + FormatNumber(v.numbers[0], t.isReal);
  s += " (";
  for (size_t i = 0; i < v.numbers.size(); ++i) s += (i ? "," : "") + FormatNumber(v.numbers[i], t.isReal);
  return s + ")";
}

}  // namespace

// ---- Papers ----------------------------------------------------------------------------

bool MediaSizeOf(int code, double* widthMm, double* lengthMm) {
  struct Paper {
    int code;
    double width, length;  // millimetres, portrait
  };
  // The papers of the enumeration: the protocol class's own (0 to 21) and
  // the further codes of this device family.
  static constexpr Paper kPapers[] = {
      {0, 215.9, 279.4},  {1, 215.9, 355.6},  {2, 210, 297},      {3, 184.15, 266.7}, {4, 279.4, 431.8},
      {5, 297, 420},      {6, 104.8, 241.3},  {7, 98.4, 190.5},   {8, 162, 229},      {9, 110, 220},
      {10, 257, 364},     {11, 182, 257},     {12, 176, 250},     {13, 176, 250},     {14, 100, 148},
      {15, 200, 148},     {16, 148, 210},     {17, 105, 148},     {18, 128, 182},     {19, 260, 368},
      {20, 184, 260},     {21, 215.9, 330.2}, {42, 101.6, 152.4}, {70, 279.4, 355.6}, {140, 270, 390},
      {151, 105, 235},    {185, 304.8, 457.2}, {195, 215, 315},   {196, 120, 235},    {197, 90, 205},
      {198, 97, 151},     {199, 184, 260},    {200, 260, 368},    {202, 114, 162},    {226, 176, 250},
      {232, 139.7, 215.9}, {233, 215.9, 330.2}, {234, 203.2, 330.2}, {235, 215.9, 275.1}, {239, 203.2, 266.7},
      {246, 304.8, 457.2},
  };
  for (const Paper& p : kPapers)
    if (p.code == code) {
      if (widthMm) *widthMm = p.width;
      if (lengthMm) *lengthMm = p.length;
      return true;
    }
  return false;
}

// ---- Checks ----------------------------------------------------------------------

namespace {

using Tags = std::set<uint8_t>;
const Tags kAnyUByte = {kUByte};
const Tags kAnyU16 = {kUInt16};
const Tags kAnyXY = {kUByteXY, kUInt16XY, kSInt16XY, kReal32XY};
const Tags kAnyBox = {kUByteBox, kUInt16Box, kSInt16Box, kReal32Box};
const Tags kAnyNumber = {kUByte, kUInt16, kReal32};

// Allowed data types of every attribute of the protocol class.
const std::map<uint16_t, Tags>& AttributeTypes() {
  static const std::map<uint16_t, Tags> m = {
      {0x02, kAnyUByte}, {0x03, kAnyUByte}, {0x04, kAnyUByte}, {0x05, kAnyUByte},
      {0x06, {kUByteArray}}, {0x08, {kSInt16}}, {0x09, {kUByte, kReal32}}, {0x0B, {kUByteArray, kReal32Array}},
      {0x0C, {kSInt16XY}}, {0x0D, {kUInt16XY}}, {0x0E, {kUByteArray, kReal32Array}}, {0x0F, kAnyUByte},
      {0x21, kAnyUByte}, {0x22, kAnyUByte}, {0x23, {kSInt16XY}},
      {0x24, {kUByte, kUByteArray}}, {0x25, {kUByte, kUByteArray}}, {0x26, kAnyUByte}, {0x27, {kUByteArray}},
      {0x28, kAnyUByte}, {0x29, {kSInt16, kReal32}}, {0x2A, {kUInt16XY, kSInt16XY, kReal32XY}},
      {0x2B, {kUByteXY, kUInt16XY, kReal32XY}}, {0x2C, kAnyUByte}, {0x2D, kAnyUByte},
      {0x2F, {kUInt16XY, kReal32XY}}, {0x30, kAnyUByte}, {0x31, {kUInt16}}, {0x32, {kUInt16XY}}, {0x33, kAnyUByte},
      {0x34, kAnyUByte}, {0x35, kAnyUByte}, {0x36, kAnyUByte},
      {0x41, kAnyUByte}, {0x42, kAnyBox}, {0x43, {kUInt16, kSInt16, kReal32}}, {0x44, kAnyXY}, {0x45, kAnyXY},
      {0x46, kAnyUByte}, {0x47, kAnyUByte}, {0x48, kAnyUByte}, {0x49, kAnyNumber},
      {0x4A, {kUByteArray, kUInt16Array, kSInt16Array}}, {0x4B, kAnyNumber}, {0x4C, kAnyXY},
      {0x4D, {kUByte, kUInt16}}, {0x4E, kAnyUByte}, {0x4F, kAnyXY}, {0x50, kAnyUByte}, {0x51, kAnyXY},
      {0x52, kAnyXY}, {0x53, kAnyUByte}, {0x54, kAnyUByte}, {0x62, kAnyUByte}, {0x63, kAnyU16},
      {0x64, kAnyUByte}, {0x65, kAnyUByte}, {0x67, {kUInt16XY}}, {0x68, kAnyUByte}, {0x69, {kSInt16}},
      {0x6B, kAnyU16}, {0x6C, kAnyU16}, {0x6D, kAnyU16}, {0x6E, kAnyUByte}, {0x6F, {kUInt32}},
      {0x73, kAnyU16}, {0x81, {kUByteArray, kUInt16Array}}, {0x82, kAnyUByte}, {0x86, kAnyUByte},
      {0x88, kAnyUByte}, {0x89, {kUInt16XY, kReal32XY}}, {0x8A, {kUByteArray}},
      {0x8B, {kUByteArray, kUInt16Array}}, {0x8C, {kUInt32}}, {0x8F, kAnyUByte},
      {0xA1, {kSInt16, kUInt16, kReal32}}, {0xA2, {kUByte, kUInt16}}, {0xA3, {kUInt16, kUInt32}},
      {0xA4, {kReal32XY, kUInt16XY}}, {0xA5, {kReal32XY}}, {0xA6, {kUInt16, kReal32}}, {0xA7, {kUInt16}},
      {0xA8, {kUByteArray}}, {0xA9, kAnyUByte}, {0xAA, {kUInt16}}, {0xAB, {kUByteArray, kUInt16Array}},
      {0xAC, {kUByteArray}}, {0xAF, {kUByteArray, kSInt16Array}}, {0xB0, {kUByteArray, kSInt16Array}},
      {0xB1, {kReal32}},
  };
  return m;
}

// The values an enumerated attribute may take.
const std::map<uint16_t, std::set<int>>& Enumerations() {
  static const std::map<uint16_t, std::set<int>> m = {
      {0x02, {0, 1, 2}},           // PaletteDepth: e1Bit, e4Bit, e8Bit
      {0x03, {1, 2, 6}},           // ColorSpace: eGray, eRGB, eSRGB
      {0x04, {0}},                 // NullBrush
      {0x05, {0}},                 // NullPen
      {0x0F, {0, 1, 2}},           // PrimaryDepth
      {0x21, {0, 1}},              // DeviceMatrix
      {0x22, {0}},                 // DitherMatrixDataType: eUByte
      {0x28, {0, 1, 2, 3}},        // Orientation
      {0x2D, {0, 1}},              // TxMode: opaque, transparent
      {0x30, {0, 1, 2}},           // CustomMediaSizeUnits: eInch, eMillimeter, eTenthsOfAMillimeter
      {0x34, {0}},                 // SimplexPageMode: eSimplexFrontSide
      {0x35, {0, 1}},              // DuplexPageMode: horizontal, vertical binding
      {0x36, {0, 1}},              // DuplexPageSide
      {0x41, {0, 1}},              // ArcDirection
      {0x46, {0, 1}},              // FillMode: non-zero winding, even-odd
      {0x47, {0, 1, 2, 3}},        // LineCapStyle
      {0x48, {0, 1, 2, 3}},        // LineJoinStyle
      {0x4E, {0}},                 // SolidLine
      {0x50, {0, 1, 2, 3}},        // PointType
      {0x53, {0, 1}},              // ClipRegion: interior, exterior
      {0x54, {0, 1}},              // ClipMode
      {0x62, {0, 1, 2}},           // ColorDepth
      {0x64, {0, 1}},              // ColorMapping: direct, indexed
      {0x65, {0, 1, 2, 3}},        // CompressMode: none, run-length, JPEG, delta row
      {0x68, {0, 1, 2}},           // PatternPersistence: temporary, page, session
      {0x6E, {1, 2, 3, 4}},        // PadBytesMultiple
      {0x82, {0, 1}},              // DataOrg: high byte first, low byte first
      {0x86, {0, 1, 2}},           // Measure: eInch, eMillimeter, eTenthsOfAMillimeter
      {0x88, {0}},                 // SourceType: eDefaultDataSource
      {0x8F, {0, 1, 2, 3, 4, 5}},  // ErrorReport
      {0xA9, {0}},                 // FontFormat
  };
  return m;
}

// An operator's attributes: those it needs, the sets of which exactly one
// must be complete (an empty set: none of them at all), those it may
// carry besides, and whether embedded data follows. An operator of the
// vendor's own (VendorUnique) or one this reader does not model takes any.
struct Rule {
  using Ids = std::vector<uint16_t>;
  Rule(Ids r = {}, std::vector<Ids> o = {}, Ids opt = {}, bool d = false, bool a = false)
      : required(std::move(r)), oneOf(std::move(o)), optional(std::move(opt)), data(d), any(a) {}
  Ids required;
  std::vector<Ids> oneOf;
  Ids optional;
  bool data;
  bool any;
};

const std::map<uint8_t, Rule>& Rules() {
  const std::vector<std::vector<uint16_t>> brush = {{0x0B}, {0x09}, {0x04}, {0x08}, {0x0E, 0x0F}};
  const std::vector<std::vector<uint16_t>> pen = {{0x0B}, {0x09}, {0x05}, {0x08}, {0x0E, 0x0F}};
  const std::vector<std::vector<uint16_t>> points = {{0x45}, {0x4D, 0x50}};
  const std::vector<std::vector<uint16_t>> curves = {{0x51, 0x52, 0x45}, {0x4D, 0x50}};
  const Rule none;
  const Rule any{{}, {}, {}, false, true};
  const Rule raster{{0x6D, 0x63, 0x65}, {}, {0x6E, 0x6F}, true};
  static const std::map<uint8_t, Rule> m = {
      {0x41, {{0x86, 0x89}, {}, {0x8F}}},                        // BeginSession
      {0x42, none},                                             // EndSession
      {0x43, {{0x28}, {{0x25}, {0x2F, 0x30}}, {0x24, 0x26, 0x27, 0x34, 0x35, 0x36}}},  // BeginPage
      {0x44, {{}, {}, {0x31}}},                                 // EndPage
      {0x46, any},                                              // VendorUnique
      {0x47, {{}, {}, {0x81}}},                                 // Comment
      {0x48, {{0x88, 0x82}}},                                   // OpenDataSource
      {0x49, none},                                             // CloseDataSource
      {0x4A, {{}, {}, {0x81}}},                                 // EchoComment
      {0x4B, {{0x8A}}},                                         // Query
      {0x4C, any},                                              // Diagnostic3
      {0x4F, {{0xA8, 0xA9}}},                                   // BeginFontHeader
      {0x50, {{0xA7}, {}, {}, true}},                           // ReadFontHeader
      {0x51, none},                                             // EndFontHeader
      {0x52, {{0xA8}}},                                         // BeginChar
      {0x53, {{0xA2, 0xA3}, {}, {}, true}},                     // ReadChar
      {0x54, none},                                             // EndChar
      {0x55, {{0xA8}}},                                         // RemoveFont
      {0x56, any},                                              // SetCharAttributes
      {0x57, none},                                             // SetDefaultGS
      {0x58, any},                                              // SetColorTreatment
      {0x5B, {{0x8B}}},                                         // BeginStream
      {0x5C, {{0x8C}, {}, {}, true}},                           // ReadStream
      {0x5D, none},                                             // EndStream
      {0x5E, {{0x8B}}},                                         // ExecStream
      {0x5F, {{0x8B}}},                                         // RemoveStream
      {0x60, none},                                             // PopGS
      {0x61, none},                                             // PushGS
      {0x62, {{0x53}}},                                         // SetClipReplace
      {0x63, {{}, brush, {0x0C, 0x0D}}},                        // SetBrushSource
      {0x64, {{0xA1}}},                                         // SetCharAngle
      {0x65, {{0xA4}}},                                         // SetCharScale
      {0x66, {{0xA5}}},                                         // SetCharShear
      {0x67, {{0x53}}},                                         // SetClipIntersect
      {0x68, {{0x53, 0x42}}},                                   // SetClipRectangle
      {0x69, none},                                             // SetClipToPage
      {0x6A, {{0x03}, {{}, {0x02, 0x06}}}},                     // SetColorSpace: palette depth and data together
      {0x6B, {{0x4C}}},                                         // SetCursor
      {0x6C, {{0x4C}}},                                         // SetCursorRel
      {0x6D, {{}, {{0x21}, {0x22, 0x32, 0x33}}, {0x23}}},       // SetHalftoneMethod
      {0x6E, {{0x46}}},                                         // SetFillMode
      {0x6F, {{0xA6, 0xAA, 0xA8}}},                             // SetFont
      {0x70, {{}, {{0x4E}, {0x4A}}, {0x43}}},                   // SetLineDash
      {0x71, {{0x47}}},                                         // SetLineCap
      {0x72, {{0x48}}},                                         // SetLineJoin
      {0x73, {{0x49}}},                                         // SetMiterLimit
      {0x74, none},                                             // SetPageDefaultCTM
      {0x75, {{0x2A}}},                                         // SetPageOrigin
      {0x76, {{0x29}}},                                         // SetPageRotation
      {0x77, {{}, {{0x2B}, {0x86, 0x89}}}},                     // SetPageScale
      {0x78, {{0x2D}}},                                         // SetPaintTxMode
      {0x79, {{}, pen, {0x0C, 0x0D}}},                          // SetPenSource
      {0x7A, {{0x4B}}},                                         // SetPenWidth
      {0x7B, {{0x2C}}},                                         // SetROP
      {0x7C, {{0x2D}}},                                         // SetSourceTxMode
      {0x7D, {{0xB1}}},                                         // SetCharBoldValue
      {0x7E, any},                                              // SetNeutralAxis
      {0x7F, {{0x54}}},                                         // SetClipMode
      {0x80, none},                                             // SetPathToClip
      {0x81, {{0xAC}}},                                         // SetCharSubMode
      {0x82, any},                                              // BeginUserDefinedLineCap
      {0x83, any},                                              // EndUserDefinedLineCap
      {0x84, none},                                             // CloseSubPath
      {0x85, none},                                             // NewPath
      {0x86, none},                                             // PaintPath
      {0x91, {{0x42, 0x4F, 0x45}, {}, {0x41}}},                 // ArcPath
      {0x92, any},                                              // SetColorTrapping
      {0x93, {{}, curves}},                                     // BezierPath
      {0x94, any},                                              // SetAdaptiveHalftoning
      {0x95, {{}, curves}},                                     // BezierRelPath
      {0x96, {{0x42, 0x4F, 0x45}}},                             // Chord
      {0x97, {{0x42, 0x4F, 0x45}}},                             // ChordPath
      {0x98, {{0x42}}},                                         // Ellipse
      {0x99, {{0x42}}},                                         // EllipsePath
      {0x9B, {{}, points}},                                     // LinePath
      {0x9D, {{}, points}},                                     // LineRelPath
      {0x9E, {{0x42, 0x4F, 0x45}}},                             // Pie
      {0x9F, {{0x42, 0x4F, 0x45}}},                             // PiePath
      {0xA0, {{0x42}}},                                         // Rectangle
      {0xA1, {{0x42}}},                                         // RectanglePath
      {0xA2, {{0x42, 0x44}}},                                   // RoundRectangle
      {0xA3, {{0x42, 0x44}}},                                   // RoundRectanglePath
      {0xA8, {{0xAB}, {}, {0xAF, 0xB0}}},                       // Text
      {0xA9, {{0xAB}, {}, {0xAF, 0xB0}}},                       // TextPath
      {0xB0, {{0x64, 0x62, 0x6C, 0x6B, 0x67}}},                 // BeginImage
      {0xB1, raster},                                           // ReadImage
      {0xB2, none},                                             // EndImage
      {0xB3, {{0x64, 0x62, 0x6C, 0x6B, 0x67, 0x69}, {}, {0x68}}},  // BeginRastPattern
      {0xB4, raster},                                           // ReadRastPattern
      {0xB5, none},                                             // EndRastPattern
      {0xB6, none},                                             // BeginScan
      {0xB8, none},                                             // EndScan
      {0xB9, {{}, {}, {0x73}, true}},                           // ScanLineRel
  };
  return m;
}

// Operators whose attribute count with NumberOfPoints carries point data.
bool TakesPointData(const Operation& op) {
  return (op.op == 0x93 || op.op == 0x95 || op.op == 0x9B || op.op == 0x9D) && op.Find(0x4D);
}

bool AllowedType(const Attribute& a) {
  auto it = AttributeTypes().find(a.id);
  return it != AttributeTypes().end() && it->second.count(a.value.tag);
}

// Why an attribute's value is not one the protocol allows, or empty.
std::string BadValue(const Attribute& a) {
  const Value& v = a.value;
  auto en = Enumerations().find(a.id);
  if (en != Enumerations().end() && !v.IsArray()) {
    if (!en->second.count(static_cast<int>(v.Int())) || v.Real() != std::floor(v.Real()))
      return "is not one of its values";
    return {};
  }
  auto positive = [&] {
    for (double x : v.numbers)
      if (!(x > 0)) return false;
    return !v.numbers.empty();
  };
  switch (a.id) {
    case 0x2B:  // PageScale: a mirror keeps its size, a zero loses the page
      for (double x : v.numbers)
        if (x == 0) return "is zero";
      return {};
    case 0x25:  // MediaSize: a paper of the enumeration, or a paper's name
      if (v.IsArray()) return v.bytes.empty() ? "is an empty name" : "";
      return MediaSizeOf(static_cast<int>(v.Int()), nullptr, nullptr) ? "" : "is not a paper of the enumeration";
    case 0x27:  // MediaType, StreamName, FontName: a name
    case 0x8B:
    case 0xA8:
      return v.numbers.empty() ? "is an empty name" : "";
    case 0x0B:  // RGBColor: three components
      if (v.numbers.size() != 3) return "does not hold three components";
      if (v.tag == kReal32Array)
        for (double x : v.numbers)
          if (x < 0 || x > 1) return "has a component outside 0 to 1";
      return {};
    case 0x09:  // GrayLevel
      return v.tag == kReal32 && (v.Real() < 0 || v.Real() > 1) ? "is outside 0 to 1" : "";
    case 0x29:  // PageAngle
      return v.Real() < -360 || v.Real() > 360 ? "is outside -360 to 360" : "";
    case 0x89:  // UnitsPerMeasure, CustomMediaSize, sizes of rasters, PageCopies
    case 0x2F:
    case 0x67:
    case 0x6B:
    case 0x6C:
    case 0x63:
    case 0x31:
      return positive() ? "" : "is not positive";
    default: return {};
  }
}

}  // namespace

std::vector<std::string> Check(const Stream& s) {
  std::vector<std::string> problems;
  auto problem = [&](const Operation& op, const std::string& what) {
    problems.push_back(At(op.offset, std::string(OperatorName(op.op)) + ": " + what));
  };
  for (const Operation& op : s.operations) {
    auto rule = Rules().find(op.op);
    // VendorUnique carries attributes of the vendor's own meaning: their ids
    // say nothing about their types.
    const bool any = rule == Rules().end() || rule->second.any;
    std::set<uint16_t> seen;
    for (const Attribute& a : op.attributes) {
      if (any) break;
      const std::string name = AttributeName(a.id);
      if (!seen.insert(a.id).second) problem(op, name + " given twice");
      const Rule& r = rule->second;
      bool allowed = std::count(r.required.begin(), r.required.end(), a.id) ||
                     std::count(r.optional.begin(), r.optional.end(), a.id);
      for (const auto& group : r.oneOf) allowed |= std::count(group.begin(), group.end(), a.id) > 0;
      if (!allowed) {
        problem(op, (name == "?" ? "attribute " + std::to_string(a.id) : name) + " is not an attribute of this operator");
        continue;
      }
      if (!AllowedType(a)) {
        TypeInfo t{};
        TypeOf(a.value.tag, &t);
        problem(op, name + " has type " + (t.name ? t.name : "?"));
        continue;
      }
      const std::string why = BadValue(a);
      if (!why.empty()) problem(op, name + " " + FormatValue(a.value) + " " + why);
    }
    if (rule != Rules().end() && !rule->second.any) {
      for (uint16_t id : rule->second.required)
        if (!op.Find(id)) problem(op, std::string("missing ") + AttributeName(id));
      if (!rule->second.oneOf.empty()) {
        int complete = 0;
        bool anyPartial = false;
        for (const auto& group : rule->second.oneOf) {
          size_t have = 0;
          for (uint16_t id : group) have += op.Find(id) != nullptr;
          if (!group.empty() && have == group.size()) ++complete;
          if (have && have != group.size()) anyPartial = true;
        }
        bool emptyAllowed = false;
        for (const auto& group : rule->second.oneOf) emptyAllowed |= group.empty();
        if (anyPartial || complete > 1 || (complete == 0 && !emptyAllowed))
          problem(op, "attributes do not form one of the allowed sets");
      }
      bool wantsData = rule->second.data || TakesPointData(op);
      if (wantsData && !op.hasData) problem(op, "embedded data missing");
      if (!wantsData && op.hasData) problem(op, "unexpected embedded data");
    } else if (op.hasData && op.op != 0x46 && rule == Rules().end()) {
      problem(op, "unexpected embedded data");
    }
    if (op.hasData && op.dataForm == kDataLengthByte && op.data.size() > 255) problem(op, "bad one-byte length");
    if (TakesPointData(op) && op.hasData) {
      const Attribute* np = op.Find(0x4D);
      const Attribute* pt = op.Find(0x50);
      size_t per = pt && pt->value.Int() == 1 ? 2 : pt && pt->value.Int() == 3 ? 4 : 0;
      if (!per) problem(op, "PointType is neither sbyte (1) nor sint16 (3)");
      else if (np && op.data.size() != per * static_cast<size_t>(np->value.Int()))
        problem(op, "point data length does not match NumberOfPoints");
    }
    if (op.op == 0xA8 || op.op == 0xA9) {
      // Each character has its advance when advances are given.
      const Attribute* text = op.Find(0xAB);
      for (uint16_t id : {uint16_t(0xAF), uint16_t(0xB0)}) {
        const Attribute* spacing = op.Find(id);
        if (text && spacing && spacing->value.numbers.size() != text->value.numbers.size())
          problem(op, std::string(AttributeName(id)) + " does not give one advance a character");
      }
    }
    if (op.op == 0x53 && op.hasData) {
      const Attribute* sz = op.Find(0xA3);
      if (sz && static_cast<size_t>(sz->value.Int()) != op.data.size())
        problem(op, "CharDataSize does not match the data");
      // A bitmap character (format 0): the 10-byte header (format, class,
      // left and top offsets, width and height, big-endian) and exactly
      // ceil(width / 8) bytes for each of its rows.
      if (!op.data.empty() && op.data[0] == 0) {
        const std::vector<uint8_t>& d = op.data;
        if (d.size() < 10) {
          problem(op, "bitmap character shorter than its 10-byte header");
        } else {
          const size_t width = (d[6] << 8) | d[7], height = (d[8] << 8) | d[9];
          if (d[1] != 0) problem(op, "bitmap character of class " + std::to_string(d[1]));
          if (d.size() != 10 + (width + 7) / 8 * height)
            problem(op, "bitmap character of " + std::to_string(width) + " x " + std::to_string(height) +
                            " pixels carries " + std::to_string(d.size() - 10) + " bitmap bytes");
        }
      }
    }
    // A palette has 2, 16 or 256 entries of one byte per component (eGray
    // one, eRGB three), and its depth says so.
    if (op.op == 0x6A) {
      const Attribute* space = op.Find(0x03);
      const Attribute* data = op.Find(0x06);
      const Attribute* depth = op.Find(0x02);
      if (space && data) {
        const int64_t cs = space->value.Int();
        const size_t components = cs == 1 ? 1 : cs == 2 ? 3 : 0;
        const size_t n = data->value.bytes.size();
        if (!components)
          problem(op, "palette for ColorSpace " + std::to_string(cs));
        else if (n != 2 * components && n != 16 * components && n != 256 * components)
          problem(op, "palette of " + std::to_string(n) + " bytes is not 2, 16 or 256 entries of " +
                          std::to_string(components) + (components == 1 ? " byte" : " bytes"));
        if (depth && depth->value.Int() != 2) problem(op, "palette entries of one byte need PaletteDepth e8Bit (2)");
      }
    }
    if (op.op == 0x50 && op.hasData) {
      const Attribute* len = op.Find(0xA7);
      if (len && static_cast<size_t>(len->value.Int()) != op.data.size())
        problem(op, "FontHeaderLength does not match the data");
    }
  }
  return problems;
}

namespace {

// The text of a name attribute (StreamName, FontName).
std::string NameOf(const Operation& op, uint16_t id) {
  const Attribute* a = op.Find(id);
  if (!a) return {};
  std::string n;
  for (double v : a->value.numbers) n += static_cast<char>(static_cast<int>(v));
  return n;
}

// The operator sequences of a job as a printer follows them: the session,
// its data source, pages, the blocks that continue over several operators
// (images, raster patterns, font headers, characters, stream definitions),
// the graphics state stack, and the names that later operators use
// (streams, patterns, fonts). A stream run by ExecStream is followed in its
// place, as part of the page.
class StructureWalk {
 public:
  explicit StructureWalk(std::vector<std::string>* problems) : problems_(problems) {}

  void Walk(const Stream& s, int depth) {
    for (const Operation& op : s.operations) Step(s, op, depth);
  }

  void End() {
    if (block_) problems_->push_back(std::string("stream ends inside ") + OperatorName(block_));
    if (page_) problems_->push_back("stream ends inside a page");
    if (source_) problems_->push_back("stream ends with a data source open");
    if (session_) problems_->push_back("stream ends inside a session");
  }

 private:
  void Problem(const Operation& op, const std::string& what) {
    problems_->push_back(At(op.offset, std::string(OperatorName(op.op)) + ": " + what));
  }

  void Step(const Stream& s, const Operation& op, int depth) {
    const bool inStream = depth > 0;
    // Operators that continue or end an open block.
    static const std::map<uint8_t, uint8_t> inside = {{0xB1, 0xB0}, {0xB2, 0xB0}, {0xB4, 0xB3}, {0xB5, 0xB3},
                                                      {0x50, 0x4F}, {0x51, 0x4F}, {0x53, 0x52}, {0x54, 0x52},
                                                      {0x5C, 0x5B}, {0x5D, 0x5B}};
    auto in = inside.find(op.op);
    if (in != inside.end()) {
      if (block_ != in->second) {
        Problem(op, std::string("outside ") + OperatorName(in->second));
        return;
      }
      Continue(op);
      return;
    }
    if (block_) {
      // Nothing may interrupt an open block.
      Problem(op, std::string("inside ") + OperatorName(block_));
      block_ = 0;
    }
    switch (op.op) {
      case 0x41:  // BeginSession
        if (inStream) Problem(op, "inside a stream");
        if (session_) Problem(op, "session already open");
        session_ = true;
        streams_.clear();
        sessionPatterns_.clear();
        fonts_.clear();
        return;
      case 0x42:  // EndSession
        if (inStream) Problem(op, "inside a stream");
        if (!session_ || page_ || source_)
          Problem(op, "closes a session that is not open or still has a page or data source open");
        session_ = source_ = page_ = false;
        return;
      case 0x48:  // OpenDataSource
        if (inStream) Problem(op, "inside a stream");
        if (!session_ || source_) Problem(op, "data source outside a session or already open");
        if (const Attribute* org = op.Find(0x82); org && org->value.Int() != (s.binding == '(' ? 0 : 1))
          Problem(op, "DataOrg does not match the stream's binding");
        source_ = true;
        return;
      case 0x49:  // CloseDataSource
        if (inStream) Problem(op, "inside a stream");
        if (!source_ || page_) Problem(op, "no data source open, or a page still open");
        source_ = false;
        return;
      case 0x47:  // Comment
      case 0x4A:  // EchoComment
      case 0x46:  // VendorUnique
        return;
      default: break;
    }
    if (!source_) {
      Problem(op, "outside an open data source");
      return;
    }
    switch (op.op) {
      case 0x43:  // BeginPage
        if (inStream) Problem(op, "inside a stream");
        if (page_) Problem(op, "inside a page");
        page_ = true;
        gsDepth_ = 0;
        fontSet_ = false;
        return;
      case 0x44:  // EndPage
        if (inStream) Problem(op, "inside a stream");
        if (!page_) Problem(op, "no page open");
        page_ = false;
        pagePatterns_.clear();
        return;
      case 0xB0:  // BeginImage
      case 0xB3:  // BeginRastPattern
        if (!page_) Problem(op, "outside a page");
        block_ = op.op;
        rasterHeight_ = op.Find(0x6B) ? op.Find(0x6B)->value.Int() : 0;
        rasterLines_ = 0;
        if (op.op == 0xB3) {
          const Attribute* id = op.Find(0x69);
          const Attribute* persistence = op.Find(0x68);
          if (id) pattern_ = {static_cast<int>(id->value.Int()), persistence ? static_cast<int>(persistence->value.Int()) : 0};
        }
        return;
      case 0x4F:  // BeginFontHeader
        if (inStream) Problem(op, "inside a stream");
        if (fonts_.count(NameOf(op, 0xA8))) Problem(op, "font \"" + NameOf(op, 0xA8) + "\" is already defined");
        fontName_ = NameOf(op, 0xA8);
        block_ = op.op;
        return;
      case 0x52:  // BeginChar
        if (inStream) Problem(op, "inside a stream");
        if (!fonts_.count(NameOf(op, 0xA8))) Problem(op, "font \"" + NameOf(op, 0xA8) + "\" has no header");
        block_ = op.op;
        return;
      case 0x55:  // RemoveFont
        fonts_.erase(NameOf(op, 0xA8));
        return;
      case 0x5B: {  // BeginStream
        if (inStream) Problem(op, "inside a stream");
        const std::string name = NameOf(op, 0x8B);
        if (streams_.count(name)) Problem(op, "stream \"" + name + "\" is already defined");
        streamName_ = name;
        streamData_.clear();
        block_ = op.op;
        return;
      }
      case 0x5E: {  // ExecStream
        const std::string name = NameOf(op, 0x8B);
        if (!page_) Problem(op, "outside a page");
        auto it = streams_.find(name);
        if (it == streams_.end()) {
          Problem(op, "stream \"" + name + "\" is not defined in this session");
          return;
        }
        if (depth >= 8) {
          Problem(op, "streams run inside each other deeper than 8");
          return;
        }
        Stream body;
        std::string error;
        if (!Parse(it->second.data(), it->second.size(), &body, &error, true)) {
          Problem(op, "stream \"" + name + "\": " + error);
          return;
        }
        for (std::string& p : Check(body)) problems_->push_back("in stream \"" + name + "\": " + p);
        Walk(body, depth + 1);
        return;
      }
      case 0x5F: {  // RemoveStream
        const std::string name = NameOf(op, 0x8B);
        if (!page_) Problem(op, "outside a page");
        if (!streams_.erase(name)) Problem(op, "stream \"" + name + "\" is not defined");
        return;
      }
      case 0x61:  // PushGS
        if (!page_) Problem(op, "outside a page");
        ++gsDepth_;
        return;
      case 0x60:  // PopGS
        if (!page_) Problem(op, "outside a page");
        if (gsDepth_ == 0) Problem(op, "no graphics state was pushed");
        else --gsDepth_;
        return;
      default: break;
    }
    if (!page_) {
      Problem(op, "outside a page");
      return;
    }
    if (op.op == 0x6F) {  // SetFont
      fontSet_ = true;
    } else if ((op.op == 0xA8 || op.op == 0xA9) && !fontSet_) {
      Problem(op, "no font is set on this page");
    } else if ((op.op == 0x63 || op.op == 0x79) && op.Find(0x08)) {
      const int id = static_cast<int>(op.Find(0x08)->value.Int());
      if (!pagePatterns_.count(id) && !sessionPatterns_.count(id))
        Problem(op, "pattern " + std::to_string(id) + " is not defined");
    }
  }

  // An operator inside its open block.
  void Continue(const Operation& op) {
    switch (op.op) {
      case 0xB1:  // ReadImage
      case 0xB4: {  // ReadRastPattern
        const Attribute* start = op.Find(0x6D);
        const Attribute* rows = op.Find(0x63);
        if (start && start->value.Int() != rasterLines_) Problem(op, "StartLine does not continue the raster");
        if (rows) rasterLines_ += rows->value.Int();
        if (rasterLines_ > rasterHeight_) Problem(op, "BlockHeight runs past SourceHeight");
        return;
      }
      case 0xB2:  // EndImage
      case 0xB5:  // EndRastPattern
        if (rasterLines_ != rasterHeight_) Problem(op, "the blocks do not cover SourceHeight");
        if (op.op == 0xB5 && pattern_.first >= 0) {
          (pattern_.second == 2 ? sessionPatterns_ : pagePatterns_).insert(pattern_.first);
          pattern_ = {-1, 0};
        }
        block_ = 0;
        return;
      case 0x5C:  // ReadStream
        streamData_.insert(streamData_.end(), op.data.begin(), op.data.end());
        return;
      case 0x5D:  // EndStream
        streams_[streamName_] = std::move(streamData_);
        streamData_.clear();
        block_ = 0;
        return;
      case 0x51:  // EndFontHeader
        fonts_.insert(fontName_);
        block_ = 0;
        return;
      case 0x54:  // EndChar
        block_ = 0;
        return;
      default: return;
    }
  }

  std::vector<std::string>* problems_;
  bool session_ = false, source_ = false, page_ = false, fontSet_ = false;
  uint8_t block_ = 0;
  int gsDepth_ = 0;
  int64_t rasterHeight_ = 0, rasterLines_ = 0;
  std::pair<int, int> pattern_{-1, 0};  // the pattern being defined: id, persistence
  std::set<int> pagePatterns_, sessionPatterns_;
  std::map<std::string, std::vector<uint8_t>> streams_;
  std::string streamName_;
  std::vector<uint8_t> streamData_;
  std::set<std::string> fonts_;
  std::string fontName_;
};

}  // namespace

std::vector<std::string> CheckStructure(const Stream& s) {
  std::vector<std::string> problems;
  StructureWalk walk(&problems);
  walk.Walk(s, 0);
  walk.End();
  return problems;
}

// ---- Decompression --------------------------------------------------------------------

bool DecodeRLE(const uint8_t* p, size_t n, size_t expected, std::vector<uint8_t>* out, size_t* used) {
  size_t i = 0;
  size_t startSize = out->size();
  while (out->size() - startSize < expected) {
    if (i >= n) return false;
    int8_t control = static_cast<int8_t>(p[i++]);
    if (control >= 0) {
      size_t count = static_cast<size_t>(control) + 1;
      if (n - i < count) return false;
      out->insert(out->end(), p + i, p + i + count);
      i += count;
    } else if (control != -128) {
      size_t count = static_cast<size_t>(1 - control);
      if (i >= n) return false;
      out->insert(out->end(), count, p[i++]);
    }
  }
  if (out->size() - startSize != expected) return false;  // a run crossed the end
  if (used) *used = i;
  return true;
}

bool DecodeDeltaRows(const uint8_t* p, size_t n, size_t rows, size_t rowBytes, std::vector<uint8_t>* seed,
                     std::vector<uint8_t>* out, std::string* error) {
  seed->resize(rowBytes, 0);
  size_t i = 0;
  for (size_t r = 0; r < rows; ++r) {
    if (n - i < 2) return *error = "delta row: missing row byte count", false;
    size_t count = p[i] | (p[i + 1] << 8);
    i += 2;
    if (n - i < count) return *error = "delta row: row runs past the block", false;
    size_t end = i + count;
    size_t pos = 0;
    while (i < end) {
      uint8_t control = p[i++];
      size_t replace = (control >> 5) + 1;
      size_t offset = control & 31;
      if (offset == 31) {
        uint8_t ext;
        do {
          if (i >= end) return *error = "delta row: offset runs past the row", false;
          ext = p[i++];
          offset += ext;
        } while (ext == 255);
      }
      pos += offset;
      if (end - i < replace) return *error = "delta row: replacement runs past the row", false;
      if (pos + replace > rowBytes) return *error = "delta row: replacement runs past the row width", false;
      std::memcpy(seed->data() + pos, p + i, replace);
      i += replace;
      pos += replace;
    }
    out->insert(out->end(), seed->begin(), seed->end());
  }
  if (i != n) return *error = "delta row: bytes left after the last row", false;
  return true;
}

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void OnJpegError(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, e->message);
  longjmp(e->jump, 1);
}

}  // namespace

// The largest decoded JPEG block: a tabloid page at 1200 dpi in colour.
constexpr uint64_t kMaxJpegBytes = uint64_t(13200) * 20400 * 3;

bool DecodeJPEG(const uint8_t* p, size_t n, int* width, int* height, int* components, std::vector<uint8_t>* out,
                std::string* error) {
  jpeg_decompress_struct cinfo;
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = OnJpegError;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    *error = std::string("jpeg: ") + err.message;
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, p, static_cast<unsigned long>(n));
  jpeg_read_header(&cinfo, TRUE);
  // A picture past what any page holds is refused before its rows are
  // made room for (its header alone can ask for gigabytes).
  if (uint64_t(cinfo.image_width) * cinfo.image_height * uint64_t(cinfo.num_components) > kMaxJpegBytes) {
    jpeg_destroy_decompress(&cinfo);
    *error = "jpeg: a picture larger than a page";
    return false;
  }
  jpeg_start_decompress(&cinfo);
  *width = static_cast<int>(cinfo.output_width);
  *height = static_cast<int>(cinfo.output_height);
  *components = cinfo.output_components;
  size_t stride = static_cast<size_t>(*width) * *components;
  out->resize(stride * *height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out->data() + stride * cinfo.output_scanline;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

bool DecodeRasterBlock(const Operation& op, const Raster& shape, uint32_t rows, std::vector<uint8_t>* seed,
                       std::vector<uint8_t>* block, std::string* error) {
  const Attribute* mode = op.Find(0x65);
  const uint8_t m = mode ? static_cast<uint8_t>(mode->value.Int()) : 0;
  const size_t padded = (shape.rowBytes + 3) & ~size_t{3};
  block->clear();
  switch (m) {
    case 0:
      if (op.data.size() != padded * rows) return *error = "uncompressed block has the wrong length", false;
      for (uint32_t r = 0; r < rows; ++r)
        block->insert(block->end(), op.data.begin() + r * padded, op.data.begin() + r * padded + shape.rowBytes);
      return true;
    case 1: {
      std::vector<uint8_t> raw;
      size_t used = 0;
      if (!DecodeRLE(op.data.data(), op.data.size(), padded * rows, &raw, &used) || used != op.data.size())
        return *error = "run-length block does not decode to BlockHeight rows", false;
      for (uint32_t r = 0; r < rows; ++r)
        block->insert(block->end(), raw.begin() + r * padded, raw.begin() + r * padded + shape.rowBytes);
      return true;
    }
    case 2: {
      int w, h, comps;
      if (!DecodeJPEG(op.data.data(), op.data.size(), &w, &h, &comps, block, error)) return false;
      if (static_cast<uint32_t>(w) != shape.width || static_cast<uint32_t>(h) != rows ||
          static_cast<uint32_t>(comps * 8) != shape.bitsPerPixel)
        return *error = "JPEG block does not match the raster", false;
      return true;
    }
    case 3:
      return DecodeDeltaRows(op.data.data(), op.data.size(), rows, shape.rowBytes, seed, block, error);
    default:
      return *error = "unknown CompressMode", false;
  }
}

bool DecodeRasters(const Stream& s, std::vector<Raster>* out, std::string* error) {
  out->clear();
  int components = 3;  // RGB unless a grey colour space was set
  Raster current;
  bool open = false;
  std::vector<uint8_t> seed;
  uint32_t nextLine = 0;
  auto fail = [&](const Operation& op, const std::string& what) {
    *error = At(op.offset, std::string(OperatorName(op.op)) + ": " + what);
    return false;
  };
  for (const Operation& op : s.operations) {
    if (op.op == 0x6A) {
      const Attribute* cs = op.Find(0x03);
      if (cs) components = cs->value.Int() == 1 ? 1 : 3;
    } else if (op.op == 0xB0 || op.op == 0xB3) {
      if (open) return fail(op, "begins inside another raster");
      const Attribute* map = op.Find(0x64);
      const Attribute* depth = op.Find(0x62);
      const Attribute* w = op.Find(0x6C);
      const Attribute* h = op.Find(0x6B);
      if (!map || !depth || !w || !h) return fail(op, "missing attributes");
      static const uint32_t kBits[] = {1, 4, 8};
      if (depth->value.Int() < 0 || depth->value.Int() > 2) return fail(op, "bad ColorDepth");
      current = Raster{};
      current.pattern = op.op == 0xB3;
      current.width = static_cast<uint32_t>(w->value.Int());
      current.height = static_cast<uint32_t>(h->value.Int());
      if (current.width == 0 || current.height == 0) return fail(op, "empty raster");
      current.bitsPerPixel = kBits[depth->value.Int()] * (map->value.Int() == 0 ? components : 1);
      current.rowBytes = (static_cast<size_t>(current.width) * current.bitsPerPixel + 7) / 8;
      seed.assign(current.rowBytes, 0);
      nextLine = 0;
      open = true;
    } else if (op.op == 0xB1 || op.op == 0xB4) {
      if (!open) return fail(op, "outside a raster");
      const Attribute* start = op.Find(0x6D);
      const Attribute* height = op.Find(0x63);
      const Attribute* mode = op.Find(0x65);
      if (!start || !height || !mode) return fail(op, "missing attributes");
      if (static_cast<uint32_t>(start->value.Int()) != nextLine) return fail(op, "StartLine does not continue the raster");
      uint32_t rows = static_cast<uint32_t>(height->value.Int());
      if (rows == 0 || nextLine + rows > current.height) return fail(op, "BlockHeight runs past SourceHeight");
      current.compressModes.push_back(static_cast<uint8_t>(mode->value.Int()));
      std::vector<uint8_t> block;
      std::string why;
      if (!DecodeRasterBlock(op, current, rows, &seed, &block, &why)) return fail(op, why);
      current.pixels.insert(current.pixels.end(), block.begin(), block.end());
      nextLine += rows;
    } else if (op.op == 0xB2 || op.op == 0xB5) {
      if (!open) return fail(op, "ends no raster");
      if (nextLine != current.height) return fail(op, "blocks do not cover SourceHeight");
      out->push_back(std::move(current));
      current = Raster{};
      open = false;
    }
  }
  if (open) return *error = "raster not ended", false;
  return true;
}

// ---- Dump ----------------------------------------------------------------------------

namespace {

struct PointD {
  double x = 0, y = 0;
};
using Figure = std::vector<PointD>;

// The points of a path operator: its EndPoint, or its embedded point data
// by PointType (0 ubyte, 1 sbyte, 2 uint16, 3 sint16), each x then y.
bool OperatorPoints(const Stream& s, const Operation& o, std::vector<PointD>* out, std::string* error) {
  out->clear();
  if (const Attribute* end = o.Find(0x45)) {
    out->push_back({end->value.Real(0), end->value.Real(1)});
    return true;
  }
  const Attribute* count = o.Find(0x4D);
  const Attribute* type = o.Find(0x50);
  if (!count || !type) return *error = At(o.offset, "path operator without points"), false;
  const int64_t t = type->value.Int();
  const size_t size = t <= 1 ? 1 : 2;
  const size_t n = static_cast<size_t>(count->value.Int());
  if (t < 0 || t > 3 || o.data.size() < n * 2 * size) return *error = At(o.offset, "bad point data"), false;
  const bool big = s.binding == '(';
  auto element = [&](size_t i) -> double {
    const uint8_t* e = o.data.data() + i * size;
    if (size == 1) return t == 1 ? double(static_cast<int8_t>(e[0])) : double(e[0]);
    const uint16_t v = big ? uint16_t(e[0] << 8 | e[1]) : uint16_t(e[0] | e[1] << 8);
    return t == 3 ? double(static_cast<int16_t>(v)) : double(v);
  };
  for (size_t i = 0; i < n; ++i) out->push_back({element(2 * i), element(2 * i + 1)});
  return true;
}

// Whether a point lies inside the figures (each closed) by the even-odd or
// the non-zero winding rule.
bool InsideFigures(const std::vector<Figure>& figures, double x, double y, bool evenOdd) {
  int winding = 0, crossings = 0;
  for (const Figure& f : figures)
    for (size_t i = 0; i < f.size(); ++i) {
      const PointD& a = f[i];
      const PointD& b = f[(i + 1) % f.size()];
      if ((a.y <= y) == (b.y <= y)) continue;
      if (a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y) <= x) continue;
      ++crossings;
      winding += b.y > a.y ? 1 : -1;
    }
  return evenOdd ? crossings % 2 == 1 : winding != 0;
}

}  // namespace

bool ClipInForce(const Stream& s, size_t upTo, const Window& window, std::vector<uint8_t>* inside,
                 std::string* error) {
  if (window.width < 0 || window.height < 0) return *error = "negative window", false;
  const size_t pixels = size_t(window.width) * size_t(window.height);
  struct State {
    std::vector<uint8_t> clip;
    bool evenOdd = false;
    PointD origin;  // of user coordinates on the page
  };
  State state{std::vector<uint8_t>(pixels, 1), false, {}};
  std::vector<State> saved;
  std::vector<Figure> path;
  PointD at, start;
  bool open = false;  // the last figure takes further segments
  auto fill = [&](const std::vector<Figure>& figures, bool evenOdd) {
    std::vector<uint8_t> out(pixels);
    for (int32_t y = 0; y < window.height; ++y)
      for (int32_t x = 0; x < window.width; ++x)
        out[size_t(y) * size_t(window.width) + size_t(x)] =
            InsideFigures(figures, window.left + x + 0.5, window.top + y + 0.5, evenOdd);
    return out;
  };
  auto interior = [&](const Operation& o) {
    const Attribute* region = o.Find(0x53);
    if (region && region->value.Int() == 0) return true;
    *error = At(o.offset, "only interior clip regions are followed");
    return false;
  };
  auto box = [&](const Operation& o) {
    const std::vector<double>& b = o.Find(0x42)->value.numbers;
    const double l = b[0] + state.origin.x, t = b[1] + state.origin.y;
    const double r = b[2] + state.origin.x, bottom = b[3] + state.origin.y;
    return Figure{{l, t}, {r, t}, {r, bottom}, {l, bottom}};
  };
  std::vector<PointD> points;
  for (size_t i = 0; i < upTo && i < s.operations.size(); ++i) {
    const Operation& o = s.operations[i];
    // Every value read below has the shape its type gives (a box four
    // numbers, a point two): an attribute of another type is refused first.
    for (const Attribute& a : o.attributes)
      if (o.op != 0x46 && !AllowedType(a))
        return *error = At(o.offset, std::string(OperatorName(o.op)) + ": " + AttributeName(a.id) +
                                         " has a type it cannot have"),
               false;
    switch (o.op) {
      case 0x43:  // BeginPage
        state = {std::vector<uint8_t>(pixels, 1), false, {}};
        saved.clear();
        path.clear();
        open = false;
        break;
      case 0x61: saved.push_back(state); break;  // PushGS
      case 0x60:                                 // PopGS
        if (saved.empty()) return *error = At(o.offset, "PopGS without PushGS"), false;
        state = saved.back();
        saved.pop_back();
        break;
      case 0x69: state.clip.assign(pixels, 1); break;  // SetClipToPage
      case 0x7F: {                                     // SetClipMode
        const Attribute* mode = o.Find(0x54);
        if (!mode) return *error = At(o.offset, "SetClipMode without ClipMode"), false;
        state.evenOdd = mode->value.Int() == 1;
        break;
      }
      case 0x68:  // SetClipRectangle
        if (!interior(o)) return false;
        if (!o.Find(0x42)) return *error = At(o.offset, "SetClipRectangle without BoundingBox"), false;
        state.clip = fill({box(o)}, false);
        break;
      case 0x62:  // SetClipReplace
      case 0x67:  // SetClipIntersect
        if (!interior(o)) return false;
        if (o.op == 0x62) {
          state.clip = fill(path, state.evenOdd);
        } else {
          const std::vector<uint8_t> in = fill(path, state.evenOdd);
          for (size_t k = 0; k < pixels; ++k) state.clip[k] = state.clip[k] && in[k];
        }
        path.clear();
        open = false;
        break;
      case 0x85:  // NewPath
      case 0x86:  // PaintPath
      case 0x96:  // Chord, Ellipse, Pie, Rectangle, RoundRectangle: each paints a path of its own
      case 0x98:
      case 0x9E:
      case 0xA0:
      case 0xA2:
        path.clear();
        open = false;
        break;
      case 0x6B:  // SetCursor
      case 0x6C: {  // SetCursorRel
        const Attribute* p = o.Find(0x4C);
        if (!p) return *error = At(o.offset, "cursor without Point"), false;
        at = o.op == 0x6B ? PointD{p->value.Real(0) + state.origin.x, p->value.Real(1) + state.origin.y}
                          : PointD{at.x + p->value.Real(0), at.y + p->value.Real(1)};
        start = at;
        open = false;
        break;
      }
      case 0x9B:  // LinePath
      case 0x9D:  // LineRelPath
        if (!OperatorPoints(s, o, &points, error)) return false;
        if (!open) {
          path.push_back({at});
          start = at;
          open = true;
        }
        for (const PointD& p : points) {
          at = o.op == 0x9B ? PointD{p.x + state.origin.x, p.y + state.origin.y} : PointD{at.x + p.x, at.y + p.y};
          path.back().push_back(at);
        }
        break;
      case 0x84:  // CloseSubPath
        at = start;
        open = false;
        break;
      case 0xA1:  // RectanglePath
        if (!o.Find(0x42)) return *error = At(o.offset, "RectanglePath without BoundingBox"), false;
        path.push_back(box(o));
        at = start = path.back()[0];
        open = false;
        break;
      case 0x74:  // SetPageDefaultCTM: the page's own coordinates
        state.origin = {};
        break;
      case 0x75: {  // SetPageOrigin: user coordinates move by the point given
        const Attribute* p = o.Find(0x2A);
        if (!p) return *error = At(o.offset, "SetPageOrigin without PageOrigin"), false;
        state.origin = {state.origin.x + p->value.Real(0), state.origin.y + p->value.Real(1)};
        break;
      }
      case 0x77: {  // SetPageScale: only the scale of 1 is followed
        const Attribute* scale = o.Find(0x2B);
        if (scale && scale->value.Real(0) == 1 && scale->value.Real(1) == 1) break;
        return *error = At(o.offset, "a page scale other than 1 is not followed"), false;
      }
      case 0x76:  // SetPageRotation
      case 0x91:  // ArcPath, BezierPath, BezierRelPath, ChordPath, EllipsePath, PiePath,
      case 0x93:  // RoundRectanglePath, TextPath
      case 0x95:
      case 0x97:
      case 0x99:
      case 0x9F:
      case 0xA3:
      case 0xA9:
        return *error = At(o.offset, std::string(OperatorName(o.op)) + " is not followed"), false;
      default: break;
    }
  }
  *inside = std::move(state.clip);
  return true;
}

std::string Dump(const Stream& s) {
  std::string out;
  if (s.binding) out += std::string("header ") + s.binding + " \"" + s.headerText + "\"\n";
  for (const Operation& op : s.operations) {
    char b[32];
    std::snprintf(b, sizeof(b), "%08zx ", op.offset);
    out += b;
    out += OperatorName(op.op);
    for (const Attribute& a : op.attributes) out += std::string(" ") + AttributeName(a.id) + "=" + FormatValue(a.value);
    if (op.hasData) {
      out += " data[" + std::to_string(op.data.size()) + (op.dataForm == kDataLengthByte ? ",byte]" : "]");
    }
    out += "\n";
  }
  return out;
}

}  // namespace pclxl
