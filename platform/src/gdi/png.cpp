// PNG output of surfaces, DCs and bitmaps: a debugging and test aid.
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gdi/gdi_internal.h"

namespace plat::gdi {

// Writes a surface as an 8-bit RGB PNG without alpha, converting one row at a time.
// WriteSurfacePng does the work and returns false for an empty surface, a path that cannot be
// opened or a libpng error. SavePng and SaveBitmapPng resolve a handle and hand their surface to
// it, while DumpIfAsked does so under a numbered name when an environment variable gives a
// directory.
bool WriteSurfacePng(const Surface& s, const std::string& path) {
  if (s.w <= 0 || s.h <= 0 || !s.bits) return false;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  // Built before setjmp, so a jump back on error does not bypass the vector's destructor.
  std::vector<uint8_t> row(static_cast<size_t>(s.w) * 3);
  // libpng reports a write error by jumping here; the partial file is then removed.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < s.h; ++y) {
    for (int x = 0; x < s.w; ++x) {
      uint32_t rgb = s.ToRgb(s.Get(x, y));
      row[x * 3] = static_cast<uint8_t>(rgb >> 16);
      row[x * 3 + 1] = static_cast<uint8_t>(rgb >> 8);
      row[x * 3 + 2] = static_cast<uint8_t>(rgb);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

void DumpIfAsked(Dc* dc, const char* kind) {
  const char* dir = std::getenv(kPngDumpEnv);
  if (!dir || !*dir || !dc) return;
  Surface* s = dc->Target();
  if (!s || (s->w <= 1 && s->h <= 1)) return;
  static std::atomic<unsigned> seq{0};
  char name[64];
  // The counter is shared by all dumps and wraps after 9999, when 0000 comes round again.
  std::snprintf(name, sizeof(name), "/%04u-%s.png", seq.fetch_add(1) % 10000, kind);
  WriteSurfacePng(*s, std::string(dir) + name);
}

PLATAPI bool SavePng(HDC hdc, const char* path) {
  auto dc = DcOf(hdc);
  if (!dc || !path) return false;
  Surface* s = dc->Target();
  return s && WriteSurfacePng(*s, path);
}

PLATAPI bool SaveBitmapPng(HBITMAP hbm, const char* path) {
  auto bm = LookupAs<Bitmap>(hbm);
  return bm && path && WriteSurfacePng(*bm->surf, path);
}

}  // namespace plat::gdi
