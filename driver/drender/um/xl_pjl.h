// The PJL that frames a fax job: the model command file ZEMRAS_M.WRB beside
// the core, loaded per job; the expansion of one command template into the
// job output; the keyword resolver that turns the job's settings, its fax
// hand-off and the system into placeholder values; and the job header and
// trailer, written group by group in the order of the file.
//
// Values that come from users or documents (document, user and host names,
// recipients' numbers, sub-addresses, box and department names) lose the
// characters that would end their value or line (pjl_text.h); a pair of
// backslashes in a value stays a pair. A placeholder that asks for a cipher
// has its value enciphered with the job header's value cipher and written as
// hexadecimal text; a password is only ever written so, and its command is
// left out when it cannot be.
//
// Nothing of a command is written unless the whole command was built; a
// command a group does not hold, or one whose value cannot be produced, is
// left out and the header goes on with the next.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "command_file.h"
#include "custom_paper.h"
#include "pjl_interim.h"
#include "pjl_value_cipher.h"
#include "render_pdev.h"
#include "template_expand.h"
#include "xl_pjl_model.h"

// The job's command file and the values the header sets for its keywords.
struct FaxCommandState {
  CommandFile file;
  DWORD collatedCopies = 0;   // set by the "Collate" group
  WORD recipient = 0;         // the recipient whose number is being written
  WORD customPaper = 0;       // 0 the document's own size, k stored paper k
  WORD customPaperCount = 0;  // from the printer data "CustomPaperData"
  // The printer data "CustomPaperData" (zero when it cannot be read whole).
  CustomPaperBlock customPapers{};
  // The interim control being written (the job's middle-server record).
  WORD interim = 0;
  // The model's lists, tray keys and device options.
  FaxPjlModel model;
  // The per-page list being written (the job's inter-sheet list: an 82-byte
  // block with its entry count at byte 34, then 574-byte entries) and the
  // entry whose command is being written.
  const BYTE* perPageList = nullptr;
  WORD perPageEntry = 0;
  // While the per-page commands are written: slot i describes entry
  // perPageOrder[i] of the list, with its page-list text (at most 20 bytes)
  // and its value (the entry's kind, or on a tab-paper model 1 for an
  // inserted sheet).
  std::vector<DWORD> perPageOrder;
  std::vector<std::string> perPageTexts;
  std::vector<INT32> perPageValues;
  // The command file's "PJL_Encryption" defaults of the value cipher.
  INT32 pjlKeyId = 1;
  INT32 pjlModelId = 0;
  // The interim record's answers, deciphered at their first use in the job
  // (cleared when the state is freed).
  std::unique_ptr<PjlInterimRecord> interimValues;
};

// An unaligned UTF-16 text of at most units units (cut at its first zero),
// and an 8-bit text of the ANSI code page of at most n bytes, as UTF-8.
std::string Utf8OfWide(const BYTE* at, size_t units);
std::string Utf8OfAnsi(const char* at, size_t n);

// The values that read the model's lists, the tray keys, the per-page entry,
// the stored custom papers and the interim controls (xl_pjl_values.cpp).
// false when the keyword's value cannot be produced; *known is false for a
// keyword that is not one of them.
bool ResolveModelKeywordXL(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value, bool* known);

// The value cipher of the job (xl_pjl_cipher.cpp): the model's cipher kind
// ("MachineEncryption"), the command file's defaults, the machine family of
// the device option "OpMachine" and the model's password cipher.
cipher::PjlValueKeys FaxValueKeysXL(const RenderPdev* pdev);
// The stored passwords and the interim answers: false when the keyword is
// not one of them; otherwise *ok is its result and *secret whether it is a
// password (which only a ciphered placeholder of the settings family takes).
bool ResolveSecretKeywordXL(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value, bool* secret, bool* ok);
// Enciphers a value for a ciphered placeholder (hexadecimal text); false
// when it cannot be enciphered whole, or when it is a secret and the model
// sends values plain. The clear value is cleared.
bool EncipherValueXL(RenderPdev* pdev, const PjlPlaceholder& p, bool secret, std::string* value);

// The PJL kind of an interim control ("STRING", "NUMERIC", …) from its kind
// and date-and-time form; null for a kind the header does not send.
const char* InterimControlTypeXL(const BYTE* control);

// Reads a command file into the job's state: its sections and the value
// cipher's defaults (table "PJL_Encryption").
void LoadFaxCommandsXL(LPCWSTR path, FaxCommandState* state);
// Loads ZEMRAS_M.WRB for the job; a missing or damaged file leaves the
// sections it lacks empty (the job then has no PJL from them).
void LoadModelCommandFileXL(RenderPdev* pdev);
void FreeModelCommandFileXL(RenderPdev* pdev);

// Resolves one placeholder: false makes the command fail. A keyword that is
// not known gives an empty value.
bool OutputPJL_ResolveKeywordXL(RenderPdev* pdev, const PjlPlaceholder& p, std::string* value);

// Expands one stored command template and writes it to the job output.
// TRUE when it was written or rightly left out (empty, absent, omitted),
// FALSE when it failed; nothing is written then.
BOOL OutputPJL_ExpandCommandXL(RenderPdev* pdev, const std::string* stored);

// Writes command name of a section (nothing when the section lacks it).
BOOL WriteFaxCommand(RenderPdev* pdev, const CommandSection& section, const char* name);

// Fills the per-page slots of the current per-page list: on a model with
// tab paper ("PPS_TabPaper") from the list's pages renumbered for the
// inserted sheets, otherwise from each entry's own page list and kind.
void BuildPerPageSlotsXL(FaxCommandState* c);

// The per-page settings of an "Embeded_1" group: command "PerPageSet" once
// for every entry of the job's inter-sheet list, when the settings ask for
// per-page settings.
void OutputPJL_PerPageSetXL(RenderPdev* pdev, const CommandSection& group);

// The job header (section PJL_StartCommand) and the end-of-job commands
// ("EndJob" of every section "Trailer" of PJL_EndCommand).
void OutputPJL_StartCommandXL(RenderPdev* pdev);
void OutputPJL_EndCommandXL(RenderPdev* pdev);

// The orientation a page lies in on its sheet (1 portrait, 2 landscape).
INT GetEffectiveOrientation(INT orientation, const OEMDEV_FAX& s);
