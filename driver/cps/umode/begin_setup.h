// The begin-setup commands of a job: for each BeginPage section of the
// command file, the command the job's settings choose, written through the
// begin-page expander (a command whose text names a Macro section writes
// that macro's parts).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "command_file.h"
#include "pjl_values.h"
#include "template_expand.h"

// What the rules read beside the settings and the model.
struct BeginSetupJob {
  const OEMDEV* settings = nullptr;
  const PjlModel* model = nullptr;
  int dmCollate = 0, dmCopies = 1;  // the public settings
  std::string paperKey;             // the output paper's key; empty for user sizes
  int bindingEdge = 15;             // the binding edge in force
  bool landscapeSheet = false;      // the physical sheet lies landscape
  int sheetOrientation = 1;         // 1 portrait, 2 landscape
};

// The name of the command the section writes for the job; empty when the
// section writes nothing.
std::string BeginSetupCommand(std::string_view section, const BeginSetupJob& job);

// The begin-setup output, one element per written text in the order written.
std::vector<std::string> BuildBeginSetup(const CommandFile& file, const BeginSetupJob& job, const BeginPageValueFn& values);

// The command of that name from every BeginPage section of that name, in
// section order, expanded as the begin-setup commands are; nothing from a
// section without it.
std::vector<std::string> BuildSectionCommand(const CommandFile& file, std::string_view section, std::string_view command,
                                             const BeginPageValueFn& values);

// The values of the begin-page keywords: the custom paper size in tenths of
// a millimetre ("…M") or points ("…I"), clamped to the model's user paper
// range; a colour profile's place in the device ("…ProfLocation") and its
// download name ("…ProfDLName", ANSI, at most 40 bytes), for the text,
// image and graphics RGB and destination profiles ("Text_RGB…",
// "Img_Dest…"), the simulation ("Simu…") and the destination ("Dest…").
// A profile whose place cannot be told fails the keyword (false); unknown
// keywords give an empty value.
bool BeginPageKeyword(const BeginSetupJob& job, std::string_view keyword, std::string* value);

// The device's place of a colour profile by its location code: the
// profiles downloaded to its disk (codes 0 and 3); false for any other code.
bool BuildColorProfileLocation(INT32 code, std::string* location);
