// zemra printer settings: a printer's document defaults through its driver.
#pragma once

#include <string>
#include <vector>

namespace zemra {

// zemra printer settings <printer> [--set KEY=VALUE]... [--show]: changes the
// printer's document defaults by the settings model's keys (those of the
// settings files' [OEMDEV] section) through DocumentPropertiesW, and shows
// them. An unknown key, or a value the driver does not take, is refused
// with a message and nothing is stored. The exit code.
int PrinterSettings(const std::vector<std::string>& args);

}  // namespace zemra
