// The model data the PJL job header reads beside the model table: the
// colour-setting command lists (table "ColorSettingCommand": per colour
// mode, the command each colour section writes), read by the shared reader.
#pragma once

#include "color_setting_commands.h"
#include "pjl_values.h"
