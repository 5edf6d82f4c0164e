// The network address of a printer, from its port: the port monitor's
// answer, the location of a web-services device, the registry values of the
// known TCP/IP port monitors, or the port name itself. The user-interface
// procedure library and the device-dependent library both ask through here.
//
// Every function that answers an address shares one output rule: the text
// is converted to the ANSI code page; when it fits SIZE bytes with its
// terminator it is written, *length (when given) gets the bytes written,
// terminator included, and the answer is TRUE. When it does not fit,
// nothing is written, *length gets the size needed, the last error is
// ERROR_INSUFFICIENT_BUFFER and the answer is FALSE. No address: FALSE.
#pragma once

#include <string>

#include "plat/types.h"

// TEXT written by that rule; FALSE as well for an empty text.
BOOL WriteAddressText(const std::u16string& text, LPSTR address, DWORD size, DWORD* length);

// The address of the printer's port (levels 4 and 5 of the printer).
BOOL GetPrinterHostAddress(LPCWSTR printer, LPSTR address, DWORD size, DWORD* length);

// The search for one port: its monitor ("IPAddress", else the web-services
// device's location), the known monitors' registry values, then the port
// name of a network printer.
BOOL GetPortHostAddress(LPCWSTR printer, LPCWSTR server, LPCWSTR port, LPSTR address, DWORD size, DWORD* length);
BOOL GetMonitorRegistryAddress(LPCWSTR printer, LPCWSTR port, LPSTR address, DWORD size, DWORD* length);
// The port name of a network printer (attribute 0x10): an IPP URL, then a
// UNC name; only the UNC form before Windows 2000.
BOOL GetHostFromNetworkPortName(LPCWSTR printer, LPCWSTR port, LPSTR address, DWORD size, DWORD* length);
// "http://" or "https://" and a host running to the end or to a path that
// begins with "/ipp"; a port number stays with the host.
BOOL GetHostFromIppPortName(LPCWSTR port, LPSTR address, DWORD size, DWORD* length);
// "\\host\..." or "\\host".
BOOL GetHostFromUncPortName(LPCWSTR port, LPSTR address, DWORD size, DWORD* length);

// The name that opens a port's monitor: "[server\],XcvPort port".
std::u16string BuildXcvPortName(LPCWSTR server, LPCWSTR port);

// The host of a web-services device's port (its monitor open at XCV), from
// the device's location in the device tree (Windows Vista and later); TRUE
// when found, at most SIZE - 1 characters.
BOOL GetWsdPortHost(HANDLE xcv, LPWSTR host, DWORD size);

// The host part of a URL, at most SIZE - 1 characters; TRUE when not empty.
BOOL GetHostFromUrl(LPCWSTR url, LPWSTR host, DWORD size);
