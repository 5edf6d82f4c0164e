#include "capabilities.h"

#include <cstdlib>
#include <vector>

#include "template_expand.h"

namespace zemra::vista {
namespace {

bool StartsWith(std::string_view s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Most bytes one expanded entry may take.
constexpr size_t kEntryOutput = 2048;

// An unescaped text with its placeholders resolved: every one left after
// the namespace ones gives no value. false when a placeholder has no
// closing brace or the text does not fit (the entry is left out).
bool ResolvePlaceholders(const std::string& text, std::string* out) {
  out->clear();
  size_t at = 0;
  for (;;) {
    const size_t pct = text.find('%', at);
    if (pct == std::string::npos || text.compare(pct, 3, "%s{") != 0) {
      out->append(text, at, std::string::npos);
      break;
    }
    out->append(text, at, pct - at);
    const size_t brace = text.find('}', pct);
    if (brace == std::string::npos) return false;
    at = brace + 1;
  }
  return out->size() < kEntryOutput;
}

std::string EntryText(const std::string& stored, const SchemaPrefixes& prefixes) {
  return UnescapeCommandText(ExpandNamespacePlaceholders(stored, prefixes), kPjlCommandCapacity);
}

bool ExpandEntry(const std::string& stored, const SchemaPrefixes& prefixes, std::string* out) {
  return ResolvePlaceholders(EntryText(stored, prefixes), out);
}

std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (parts.size() < 50) {
    const size_t comma = text.find(',', at);
    parts.emplace_back(text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return parts;
}

void EmitPlain(const CommandSection& s, const SchemaPrefixes& prefixes, std::string* out) {
  std::string text;
  for (const CommandEntry& e : s.commands) {
    if (StartsWith(e.name, "PT_01")) break;
    if (StartsWith(e.name, "PC_") && ExpandEntry(e.text, prefixes, &text)) out->append(text);
  }
}

// A numbered block: its first entry cut at the "%s{UI" placeholder (prefix
// and suffix around the number), the other entries its body; written for
// every number from 0 to count.
void EmitNumberedBlock(const CommandSection& s, size_t first, size_t end, unsigned long count,
                       const SchemaPrefixes& prefixes, std::string* out) {
  const std::string head = EntryText(s.commands[first].text, prefixes);
  const size_t ui = head.find("%s{UI");
  const size_t brace = ui == std::string::npos ? std::string::npos : head.find('}', ui);
  if (brace == std::string::npos) return;
  std::string prefix;
  if (!ResolvePlaceholders(head.substr(0, ui), &prefix)) return;
  const std::string suffix = head.substr(brace + 1);
  std::string body, text;
  for (size_t i = first + 1; i < end; ++i)
    if (ExpandEntry(s.commands[i].text, prefixes, &text)) body += text;
  for (unsigned long n = 0; n <= count; ++n) out->append(prefix + std::to_string(n) + suffix + body);
}

void EmitByNameList(const CommandSection& s, unsigned long count, const SchemaPrefixes& prefixes, std::string* out) {
  std::vector<std::string> names;
  for (const CommandEntry& e : s.commands) {
    if (StartsWith(e.name, "PT_01")) {
      names.push_back(e.name);
      break;
    }
    if (StartsWith(e.name, "FeatureName"))
      for (std::string& part : SplitList(e.text))
        if (StartsWith(part, "PC_") && names.size() < 49) names.push_back(std::move(part));
  }
  std::vector<size_t> starts;
  for (const std::string& name : names) {
    for (size_t i = 0; i < s.commands.size(); ++i)
      if (StartsWith(s.commands[i].name, name)) {
        starts.push_back(i);
        break;
      }
  }
  // Without its end marker the last block has no end and is not written.
  const size_t blocks = starts.empty() ? 0 : starts.size() - 1;
  std::string text;
  for (size_t k = 0; k < blocks; ++k) {
    const size_t first = starts[k], end = starts[k + 1];
    if (end <= first) continue;
    if (s.commands[first].text.find("%s{UI") != std::string::npos) {
      EmitNumberedBlock(s, first, end, count, prefixes, out);
      continue;
    }
    for (size_t i = first; i < end; ++i)
      if (ExpandEntry(s.commands[i].text, prefixes, &text)) out->append(text);
  }
}

}  // namespace

std::string BuildCapabilitiesContent(const CommandFile& file, const SchemaPrefixes& prefixes, int editLines) {
  std::string out;
  const auto* list = file.Table(CommandTableKind::kPjlStart);
  if (!list) return out;
  for (const CommandSection& s : *list) {
    bool hasCount = false;
    unsigned long count = 0;
    if (s.name == "Embeded_2") {
      hasCount = true;
      count = editLines > 0 ? unsigned(editLines) : 20;
    } else {
      for (const CommandEntry& e : s.commands) {
        if (StartsWith(e.name, "PC_01")) break;
        if (StartsWith(e.name, "MAX")) {
          hasCount = true;
          size_t i = 0;
          while (i < e.text.size() && e.text[i] == ' ') ++i;
          count = i < e.text.size() && e.text[i] >= '0' && e.text[i] <= '9' ? std::strtoul(e.text.c_str() + i, nullptr, 10) : 0;
          break;
        }
      }
    }
    if (count > kMaxCapabilityCount) count = kMaxCapabilityCount;
    if (!hasCount || count == 0)
      EmitPlain(s, prefixes, &out);
    else
      EmitByNameList(s, count, prefixes, &out);
  }
  return out;
}

}  // namespace zemra::vista
