#include "constraint_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "model_data_file.h"

ConstraintRule* g_pConstraintRules = nullptr;
ConstraintCondition* g_pConstraintConditions = nullptr;
INT32* g_pConstraintProgram = nullptr;
ConstraintAction* g_pConstraintActions = nullptr;

namespace {

// Limits of a sound file: counts beyond them are treated as damage (the file
// falls back to the empty table) rather than sizing an allocation.
constexpr INT32 kMaxRules = 65535;
constexpr INT32 kMaxArray = 1 << 20;

// Copies count records from offset, clamped to the end of the file; what is
// not copied stays zero.
void CopyClamped(ModelDataFile* f, void* dst, size_t bytes, DWORD offset) {
  BYTE* p = static_cast<BYTE*>(dst);
  while (bytes) {
    DWORD chunk = bytes > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes);
    INT got = ReadModelDataBytes(f, p, chunk, offset);
    if (got <= 0) return;
    p += got, bytes -= static_cast<size_t>(got);
    if (static_cast<DWORD>(got) < chunk) return;
    if (offset > 0xFFFFFFFFu - static_cast<DWORD>(got)) return;
    offset += static_cast<DWORD>(got);
  }
}

}  // namespace

void FreeConstraintFile(ConstraintFileHeader* header) {
  std::free(g_pConstraintRules);
  std::free(g_pConstraintConditions);
  std::free(g_pConstraintProgram);
  std::free(g_pConstraintActions);
  g_pConstraintRules = nullptr;
  g_pConstraintConditions = nullptr;
  g_pConstraintProgram = nullptr;
  g_pConstraintActions = nullptr;
  if (header) std::memset(header, 0, sizeof *header);
}

void CreateEmptyConstraintTable(ConstraintFileHeader* header) {
  FreeConstraintFile(header);
  g_pConstraintRules = static_cast<ConstraintRule*>(std::calloc(1, sizeof(ConstraintRule)));
  g_pConstraintConditions = static_cast<ConstraintCondition*>(std::calloc(1, sizeof(ConstraintCondition)));
  g_pConstraintProgram = static_cast<INT32*>(std::calloc(1, sizeof(INT32)));
  g_pConstraintActions = static_cast<ConstraintAction*>(std::calloc(1, sizeof(ConstraintAction)));
  if (!g_pConstraintRules || !g_pConstraintConditions || !g_pConstraintProgram || !g_pConstraintActions) {
    FreeConstraintFile(header);
    return;
  }
  g_pConstraintRules->pConditions = g_pConstraintConditions;
  g_pConstraintRules->pProgram = g_pConstraintProgram;
  g_pConstraintRules->pActions = g_pConstraintActions;
}

void LoadConstraintFileFromPath(LPCWSTR path, ConstraintFileHeader* header) {
  if (!header) return;
  FreeConstraintFile(header);
  ModelDataFile* f = OpenModelDataFile(path);
  if (!f) {
    CreateEmptyConstraintTable(header);
    return;
  }
  ConstraintFileHeader h{};
  ReadModelDataBytes(f, &h, sizeof h, 0);
  // The counts size the allocations and the slices below: a negative or
  // absurd count is damage, and so is a header whose text fields lack their
  // terminator.
  // A sound file holds each array somewhere in it, so no array is larger
  // than the file.
  const uint64_t fileSize = f->pImage ? f->cbImage : UINT64_MAX;
  auto fits = [&](INT32 n, INT32 max, size_t size) { return n >= 0 && n <= max && uint64_t(n) * size <= fileSize; };
  if (!fits(h.nRules, kMaxRules, sizeof(ConstraintRuleRecord)) || !fits(h.nConditions, kMaxArray, sizeof(ConstraintCondition)) ||
      !fits(h.nProgramValues, kMaxArray, sizeof(INT32)) || !fits(h.nActions, kMaxArray, sizeof(ConstraintAction))) {
    CloseModelDataFile(f);
    CreateEmptyConstraintTable(header);
    return;
  }
  h.szVersionKey[sizeof h.szVersionKey - 1] = 0;
  h.szVersionText[sizeof h.szVersionText - 1] = 0;

  size_t nRules = static_cast<size_t>(h.nRules);
  auto* records = static_cast<ConstraintRuleRecord*>(std::calloc(nRules ? nRules : 1, sizeof(ConstraintRuleRecord)));
  if (!records) {
    CreateEmptyConstraintTable(header);
    CloseModelDataFile(f);
    return;
  }
  // One element at least, so that rules with empty slices still point into
  // an array.
  auto alloc = [](INT32 n, size_t size) { return std::calloc(n > 0 ? static_cast<size_t>(n) : 1, size); };
  g_pConstraintRules = static_cast<ConstraintRule*>(alloc(h.nRules, sizeof(ConstraintRule)));
  g_pConstraintConditions = static_cast<ConstraintCondition*>(alloc(h.nConditions, sizeof(ConstraintCondition)));
  g_pConstraintProgram = static_cast<INT32*>(alloc(h.nProgramValues, sizeof(INT32)));
  g_pConstraintActions = static_cast<ConstraintAction*>(alloc(h.nActions, sizeof(ConstraintAction)));
  if (!g_pConstraintRules || !g_pConstraintConditions || !g_pConstraintProgram || !g_pConstraintActions) {
    std::free(records);
    CreateEmptyConstraintTable(header);
    CloseModelDataFile(f);
    return;
  }
  CopyClamped(f, records, nRules * sizeof(ConstraintRuleRecord), h.dwRuleOffset);
  CopyClamped(f, g_pConstraintConditions, static_cast<size_t>(h.nConditions) * sizeof(ConstraintCondition), h.dwConditionOffset);
  CopyClamped(f, g_pConstraintProgram, static_cast<size_t>(h.nProgramValues) * sizeof(INT32), h.dwProgramOffset);
  CopyClamped(f, g_pConstraintActions, static_cast<size_t>(h.nActions) * sizeof(ConstraintAction), h.dwActionOffset);
  CloseModelDataFile(f);

  // The rules' slices must lie inside the arrays that the header sizes; a
  // file whose per-rule counts add up to more is refused as a whole.
  size_t c = 0, p = 0, a = 0;
  bool ok = true;
  for (size_t i = 0; i < nRules && ok; ++i) {
    const ConstraintRuleRecord& r = records[i];
    if (r.nProgram < 0) ok = false;
    c += r.nConditions, p += static_cast<size_t>(r.nProgram > 0 ? r.nProgram : 0), a += r.nActions;
    if (c > static_cast<size_t>(h.nConditions) || p > static_cast<size_t>(h.nProgramValues) || a > static_cast<size_t>(h.nActions)) ok = false;
  }
  if (!ok) {
    std::free(records);
    CreateEmptyConstraintTable(header);
    return;
  }
  // The keys are fields of 32 characters that a key of full length fills
  // without a terminator: they are kept whole, and every reader stops at
  // the end of the field.
  c = p = a = 0;
  for (size_t i = 0; i < nRules; ++i) {
    const ConstraintRuleRecord& r = records[i];
    ConstraintRule& m = g_pConstraintRules[i];
    m.nKind = r.nKind;
    m.nConditions = r.nConditions;
    m.nProgram = r.nProgram;
    m.Subject = r.Subject;
    m.Target = r.Target;
    m.nActions = r.nActions;
    m.pConditions = g_pConstraintConditions + c;
    m.pProgram = g_pConstraintProgram + p;
    m.pActions = g_pConstraintActions + a;
    c += r.nConditions, p += static_cast<size_t>(r.nProgram), a += r.nActions;
  }
  std::free(records);
  *header = h;
}
