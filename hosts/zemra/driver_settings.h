// The settings model's private record inside a printer's driver DEVMODE, as
// the command groups that change a printer's settings see it: finding the
// record, reading and writing its fields by their settings-file keys, and
// mirroring the private values into the public fields before the driver's
// merge.
#pragma once

#include <string>
#include <vector>

#include "oemdev.h"
#include "plat/spooler.h"

namespace zemra {

// The private record inside a whole DEVMODE: the first place within its
// driver extra where the record's frame starts and all of it fits; null when
// the DEVMODE's own sizes do not fit its buffer or no record is there.
OEMDEV* FindSettingsRecord(std::vector<BYTE>& dm);

// The field of a settings-file key (the [OEMDEV] section's), matched without
// regard to case; null for an unknown key.
const oemdev::Field* FindSettingKey(const std::string& key);

// The field's value as text: numbers in decimal, texts as UTF-8.
std::string ReadSettingField(const OEMDEV* s, const oemdev::Field& f);

// Writes TEXT into the field; false with the reason ("is not a whole
// number", "is not a value this setting takes", "is longer than N
// characters") when it does not fit the field's type and range.
bool WriteSettingField(OEMDEV* s, const oemdev::Field& f, const std::string& text, std::string* why);

// The public fields that mirror private settings, so that the driver's merge
// keeps the private values that were set.
void MirrorPublicFields(DEVMODEW* dm, const OEMDEV* s);

}  // namespace zemra
