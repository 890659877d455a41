#pragma once
// The hotkey tables (automation_state.hpp) and how they are filled: the action table (`set_action_hotkeys`), the sound table
// (`rebuild_sound_hotkeys`, from sounds.json) and the two counter tables (`set_counter_hotkey`, `set_chest_hotkey`),
// through the shared `replace_hotkey_table`. Every successful change asks the hotkey worker (hotkey_worker.hpp) to register all four
// tables again; a press is dispatched by hotkey_dispatch.hpp.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "automation/automation_state.hpp"
#include "base/result.hpp"
#include "platform/hotkeys/shortcut.hpp"

namespace gc::automation {

// The stream actions a shortcut can run, in the order `set_action_hotkeys` takes them.
inline constexpr std::array<std::string_view, 6> kHotkeyActions = {"mute", "replay", "clip", "panic", "marker",
                                                                   "skiptts"};

// The dashboard's shortcut texts of the six actions; absent, null or blank: unbound.
struct ActionHotkeyTexts {
  std::optional<std::string> mute{}, replay{}, clip{}, panic{}, marker{}, skiptts{};
};

// Asks the hotkey worker for a registration pass. Requests made before it wakes make one pass.
void request_hotkey_rebuild(AutomationState& state);

// The shortcuts of `texts` with their positions, absent and blank texts skipped. Error: "bad shortcut '{text}':
// {parser's message}" for the first text that does not parse, the text as it was given.
[[nodiscard]] Result<std::vector<std::pair<std::size_t, platform::hotkeys::Shortcut>>> parse_hotkey_texts(
    std::span<const std::optional<std::string>> texts);

// Replaces `table` with the entries of `texts` (entry i targeting `targets[i]`) and requests a pass. A text that
// does not parse answers its error and changes nothing: the previous table and registrations stay in force.
template <class Target>
[[nodiscard]] Result<void> replace_hotkey_table(AutomationState& state,
                                                app::Locked<std::vector<automation::HotkeyEntry<Target>>>& table,
                                                std::span<const std::optional<std::string>> texts,
                                                std::span<const Target> targets) {
  auto parsed = GC_TRY(parse_hotkey_texts(texts));
  std::vector<automation::HotkeyEntry<Target>> entries;
  for (auto& [index, shortcut] : parsed) entries.push_back({shortcut, targets[index]});
  table.set(std::move(entries));
  request_hotkey_rebuild(state);
  return {};
}

// Body of `set_action_hotkeys`: the action table from the six texts.
[[nodiscard]] Result<void> set_action_hotkeys(AutomationState& state, const ActionHotkeyTexts& texts);

// Replace the counter's (or the chest counter's) hotkey table with `plus` (+1) and `minus` (-1); an absent or
// blank text leaves that direction unbound. Error: "bad shortcut '{text}': {parser}" for the first text that does
// not parse, `plus` first; the table and the registered shortcuts then stay as they were. On success the hotkey
// worker is asked to register everything again. A press steps the tally of games/counters.hpp.
[[nodiscard]] Result<void> set_counter_hotkey(AutomationState& state, const std::optional<std::string>& plus,
                                              const std::optional<std::string>& minus);
[[nodiscard]] Result<void> set_chest_hotkey(AutomationState& state, const std::optional<std::string>& plus,
                                            const std::optional<std::string>& minus);

// The sound table from sounds.json: each sound whose trimmed `hotkey` parses, in file order (one that does not
// parse is left unbound without a word); then a pass is requested. Start-up calls it once the worker runs, and
// the soundboard's save after every successful save.
void rebuild_sound_hotkeys(AutomationState& state);

}  // namespace gc::automation
