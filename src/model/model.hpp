#pragma once
// The settings data model: every settings record of the program with its readers, writers and files.

#include "model/announce.hpp"
#include "model/capture.hpp"
#include "model/command_set.hpp"
#include "model/message_filter_settings.hpp"
#include "model/moderation.hpp"
#include "model/obs_config.hpp"
#include "model/pack.hpp"
#include "model/power_tts.hpp"
#include "model/profiles.hpp"
#include "model/rules.hpp"
#include "model/settings_file.hpp"
#include "model/sound.hpp"
#include "model/tokens.hpp"
