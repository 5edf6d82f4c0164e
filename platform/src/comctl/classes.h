// Window procedures of the common controls that live in their own files,
// registered with the others by the common-control class provider.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/commctrl.h"

namespace plat::user {

// WM_NOTIFY from a control to its parent, with the header filled in.
LRESULT SendNotify(HWND ctl, UINT code, NMHDR* hdr);
// Copies an item text into a caller's buffer (cut, terminated); answers the count.
int CopyItemText(const std::u16string& s, LPWSTR buf, int cch);
// An item text argument (empty for null, a callback marker or a resource number).
std::u16string ItemTextArg(LPCWSTR s);

LRESULT CALLBACK ToolbarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StatusBarProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TreeViewProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK AnimateProc(HWND, UINT, WPARAM, LPARAM);

// The frames of an animation clip, each 0x00RRGGBB pixels top-down.
struct AviClip {
  int width = 0, height = 0;
  unsigned frameMs = 0;
  std::vector<std::vector<uint32_t>> frames;
};
// Reads a RIFF clip of uncompressed 8-, 24- or 32-bit frames; false for
// anything else, damaged or too big (CLIP then stays empty).
bool ParseAviClip(const uint8_t* data, size_t size, AviClip* clip);

}  // namespace plat::user
