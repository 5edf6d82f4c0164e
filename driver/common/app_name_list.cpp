/*
 * Reads one comma-separated value from the model data, converts it from the ANSI code page to
 * UTF-16 and splits it into names in a single left-to-right scan. Names are added to whatever the
 * caller's list already holds, and a missing or empty value leaves it untouched.
 */
#include "app_name_list.h"

#include <algorithm>
#include <cstring>

#include "plat/kernel.h"

void ReadNoCheckCreateDCList(ModelDataFile* f, std::vector<std::u16string>* names) {
  if (!names) return;
  std::string value;
  bool found = false;
  ForEachModelKeyValue(f, "NoCheckCreateDC", 288, [&](LPCSTR name, LPCSTR text) {
    if (ModelNameEquals(name, "AppFileName")) {
      value.assign(text, strnlen(text, 255));
      found = true;
    }
    return true;
  });
  if (!found || value.empty()) return;
  std::u16string wide(value.size() + 1, u'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, value.c_str(), -1, wide.data(), int(wide.size()));
  if (n <= 0) return;
  // The count n includes the terminating zero, which is dropped here.
  wide.resize(size_t(n - 1));
  constexpr size_t kNameUnits = 15;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  auto same = [&](const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (lower(a[i]) != lower(b[i])) return false;
    return true;
  };
  size_t i = 0;
  while (i < wide.size()) {
    while (i < wide.size() && wide[i] == u' ') ++i;
    std::u16string name;
    if (i < wide.size() && wide[i] == u'"') {
      const size_t close = wide.find(u'"', i + 1);
      const size_t end = close == std::u16string::npos ? wide.size() : close;
      name = wide.substr(i + 1, end - i - 1);
      // Without a closing quote this lands one past the end, hence the clamp below. For "a,b" x, c
      // the names are a,b and c.
      i = end + 1;
      // The rest up to the next comma belongs to no name.
      const size_t comma = wide.find(u',', std::min(i, wide.size()));
      i = comma == std::u16string::npos ? wide.size() : comma + 1;
    } else {
      const size_t comma = wide.find(u',', i);
      const size_t end = comma == std::u16string::npos ? wide.size() : comma;
      name = wide.substr(i, end - i);
      i = end + 1;
    }
    if (name.empty()) continue;
    if (name.size() > kNameUnits) name.resize(kNameUnits);
    bool known = false;
    // Compared after the cut, so names that agree in their first 15 units count as one. Only A to
    // Z are folded.
    for (const std::u16string& n16 : *names) known = known || same(n16, name);
    if (!known) names->push_back(name);
  }
}
