// The PJL job header and trailer of a print job, written from the command
// file's PJL_StartCommand and PJL_EndCommand tables: the sections are walked
// in file order, and for each section the job's settings choose which of its
// commands are written. Each written command is one element of the result,
// in the order the host writes them (one write per command).
#pragma once

#include <string>
#include <vector>

#include "command_file.h"
#include "pjl_language.h"
#include "pjl_values.h"

// The header's commands for the job. languageCode is the model's language
// identifier (the first value of its "Country" table).
std::vector<std::string> BuildPjlJobHeader(const CommandFile& file, const PjlJobValues& job, DWORD languageCode);
// The trailer: the "EndJob" command of every "Trailer" section.
std::vector<std::string> BuildPjlJobTrailer(const CommandFile& file, const PjlJobValues& job);
