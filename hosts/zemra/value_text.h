// Text forms of registry and printer-data values for the command groups:
// REG_SZ as text, REG_DWORD as a decimal number, everything else as hex bytes.
#pragma once

#include <string>
#include <vector>

#include "plat/types.h"

namespace zemra {

// UTF-16 <-> UTF-8 for arguments and output.
std::u16string Wide(const std::string& s);
std::string Narrow(const std::u16string& s);

// The printable form of a value of TYPE.
std::string FormatValue(DWORD type, const std::vector<BYTE>& data);
// The name of a value type ("REG_SZ" ...).
std::string TypeName(DWORD type);

// Parses TEXT as a value of the type named by TYPE ("sz", "dword" or
// "binary"); false with a message in *error when it does not parse.
bool ParseValue(const std::string& type, const std::string& text, DWORD* regType, std::vector<BYTE>* data,
                std::string* error);

// A short description of a Win32 error code, with its number.
std::string ErrorText(DWORD code);

// Why printer NAME could not be opened, from the error of the failed
// OpenPrinterW: "no printer 'NAME'" when there is no such printer, else
// "cannot open printer 'NAME': " and the error (a damaged store, say).
std::string OpenPrinterFailure(const std::string& name, DWORD error);
// The local printer driver directory, or empty when the spooler cannot say.
std::u16string DriverDirectory();

// Prints "zemra <group>: <message>" to stderr and returns exit code 1.
int Fail(const char* group, const std::string& message);

}  // namespace zemra
