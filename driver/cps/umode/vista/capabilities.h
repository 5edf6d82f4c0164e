// The device's private capabilities in a print capabilities document: the
// "PC_" entries of the command file's PJL_StartCommand sections, written
// before the document's closing root tag. A section with a count writes the
// blocks its "FeatureName" list names, a block whose first entry carries the
// "%s{UI...}" placeholder once for each number from 0 to the count; any
// other section writes its "PC_" entries up to its "PT_01" entry.
//
// Placeholders other than the namespace ones give no value here: the
// device feature model, the user paper forms and the option lists that
// would fill them are not built, so option blocks are written once.
#pragma once

#include <string>

#include "command_file.h"
#include "schema_document.h"

namespace zemra::vista {

// Numbered blocks are written at most this many times over (the count of a
// section is bounded by it).
inline constexpr unsigned long kMaxCapabilityCount = 9999;

// The capabilities content of every section, in file order. editLines: the
// per-page list's row count of the model (0: 20).
std::string BuildCapabilitiesContent(const CommandFile& file, const SchemaPrefixes& prefixes, int editLines);

}  // namespace zemra::vista
