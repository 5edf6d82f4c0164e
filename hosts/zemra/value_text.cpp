/*
 * Turns typed text into registry bytes and registry bytes back into printable text, and words the
 * errors the command groups report. ParseValue and FormatValue are the two directions: strings are
 * UTF-16 in the bytes and UTF-8 outside, numbers are copied in the machine's own byte order, and
 * hex output can be parsed again as binary. A value whose size does not fit its type falls back to
 * hex instead of failing. The functions keep no state between calls.
 */
#include "value_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"
#include "plat/kernel.h"
#include "plat/registry.h"
#include "plat/spooler.h"

namespace zemra {

std::u16string Wide(const std::string& s) { return plat::Utf8ToUtf16(s); }
std::string Narrow(const std::u16string& s) { return plat::Utf16ToUtf8(s); }

std::string TypeName(DWORD type) {
  switch (type) {
    case REG_SZ: return "REG_SZ";
    case REG_EXPAND_SZ: return "REG_EXPAND_SZ";
    case REG_BINARY: return "REG_BINARY";
    case REG_DWORD: return "REG_DWORD";
    case REG_MULTI_SZ: return "REG_MULTI_SZ";
    case REG_QWORD: return "REG_QWORD";
    case REG_NONE: return "REG_NONE";
    // An unlisted type keeps its number, so type 6 prints as "type 6".
    default: return "type " + std::to_string(type);
  }
}

static std::string Hex(const std::vector<BYTE>& data) {
  std::string out;
  // Room for two digits and the terminator. Bytes 0x0a and 0xff come out as "0a ff".
  char buf[4];
  for (size_t i = 0; i < data.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02x", data[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

std::string FormatValue(DWORD type, const std::vector<BYTE>& data) {
  // An odd byte count cannot be whole UTF-16 units, so such a string is shown as hex.
  if ((type == REG_SZ || type == REG_EXPAND_SZ) && data.size() % 2 == 0) {
    std::u16string s(data.size() / 2, u'\0');
    if (!s.empty()) std::memcpy(s.data(), data.data(), data.size());
    // Stored strings usually include their terminator; the text is cut at the first null, and one
    // stored without a null is kept whole.
    auto nul = s.find(u'\0');
    if (nul != std::u16string::npos) s.resize(nul);
    return Narrow(s);
  }
  if (type == REG_DWORD && data.size() == 4) {
    DWORD v;
    std::memcpy(&v, data.data(), 4);
    return std::to_string(v);
  }
  if (type == REG_QWORD && data.size() == 8) {
    uint64_t v;
    std::memcpy(&v, data.data(), 8);
    return std::to_string(v);
  }
  return Hex(data);
}

// Sets *regType only on success. After a failure *data may hold the bytes decoded so far, so
// callers must not use it.
bool ParseValue(const std::string& type, const std::string& text, DWORD* regType, std::vector<BYTE>* data,
                std::string* error) {
  data->clear();
  if (type == "sz") {
    std::u16string w = Wide(text);
    // The terminator is stored with the text: "p1" takes (2 + 1) * 2 = 6 bytes.
    data->resize((w.size() + 1) * 2);
    std::memcpy(data->data(), w.c_str(), data->size());
    *regType = REG_SZ;
    return true;
  }
  if (type == "dword") {
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it, so an older error would otherwise
    // reject a good number.
    errno = 0;
    // Base 0 lets the prefix choose: 0x10 is 16, 010 is 8 and 10 is ten.
    unsigned long long v = std::strtoull(text.c_str(), &end, 0);
    // Empty text would parse as 0 and strtoull accepts a minus sign by wrapping, so both are
    // tested separately; *end catches trailing characters.
    if (text.empty() || text[0] == '-' || errno || *end || v > 0xFFFFFFFFull) {
      *error = "'" + text + "' is not a 32-bit number";
      return false;
    }
    DWORD d = DWORD(v);
    data->resize(4);
    std::memcpy(data->data(), &d, 4);
    *regType = REG_DWORD;
    return true;
  }
  if (type == "binary") {
    std::string digits;
    // Separators are dropped before pairing, so "0a:ff", "0a ff" and "0aff" give the same two
    // bytes. Empty text gives an empty value.
    for (char c : text)
      if (c != ' ' && c != ':' && c != ',') digits += c;
    if (digits.size() % 2) {
      *error = "binary data needs an even number of hex digits";
      return false;
    }
    for (size_t i = 0; i < digits.size(); i += 2) {
      auto nib = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
      };
      int hi = nib(digits[i]), lo = nib(digits[i + 1]);
      if (hi < 0 || lo < 0) {
        *error = "'" + text + "' is not hex data";
        return false;
      }
      // The first digit is the high half: "7f" is 7 * 16 + 15 = 127.
      data->push_back(BYTE(hi * 16 + lo));
    }
    *regType = REG_BINARY;
    return true;
  }
  *error = "unknown type '" + type + "' (use sz, dword or binary)";
  return false;
}

std::string ErrorText(DWORD code) {
  const char* text = nullptr;
  switch (code) {
    case ERROR_FILE_NOT_FOUND: text = "not found"; break;
    case ERROR_ACCESS_DENIED: text = "access denied"; break;
    case ERROR_INVALID_HANDLE: text = "invalid handle"; break;
    case ERROR_INVALID_PARAMETER: text = "invalid parameter"; break;
    case ERROR_MORE_DATA: text = "more data"; break;
    case ERROR_INVALID_PRINTER_NAME: text = "no such printer"; break;
    case ERROR_PRINTER_ALREADY_EXISTS: text = "the printer already exists"; break;
    case ERROR_UNKNOWN_PRINTER_DRIVER: text = "unknown printer driver"; break;
    case ERROR_INVALID_FORM_NAME: text = "no such form"; break;
    case ERROR_WRITE_FAULT: text = "write failed"; break;
    case ERROR_REGISTRY_CORRUPT: text = "the store is damaged"; break;
    case ERROR_REGISTRY_IO_FAILED: text = "the store cannot be read or written"; break;
    default: break;
  }
  // The disk-full wording comes from the platform layer; other unlisted codes read "failed", with
  // the number still telling them apart.
  std::string s = text ? text : code == ERROR_DISK_FULL ? plat::FullDiskText() : "failed";
  return s + " (error " + std::to_string(code) + ")";
}

std::u16string DriverDirectory() {
  DWORD needed = 0;
  GetPrinterDriverDirectoryW(nullptr, nullptr, 1, nullptr, 0, &needed);
  // The first call only asks for the size in bytes. The two extra zeroed bytes keep the text
  // terminated and the buffer non-empty even when needed stays 0.
  std::vector<BYTE> buf(needed + 2);
  if (!GetPrinterDriverDirectoryW(nullptr, nullptr, 1, buf.data(), DWORD(buf.size()), &needed)) return u"";
  return std::u16string(reinterpret_cast<const char16_t*>(buf.data()));
}

std::string OpenPrinterFailure(const std::string& name, DWORD error) {
  if (error == ERROR_INVALID_PRINTER_NAME) return "no printer '" + name + "'";
  return "cannot open printer '" + name + "': " + ErrorText(error);
}

int Fail(const char* group, const std::string& message) {
  std::fprintf(stderr, "zemra %s: %s\n", group, message.c_str());
  return 1;
}

}  // namespace zemra
