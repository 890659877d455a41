#include "automation/hotkeys.hpp"

#include "model/sound.hpp"

namespace gc::automation {

namespace hk = platform::hotkeys;

namespace {

bool is_blank(const std::string& text) {
  return text.find_first_not_of(" \t\n\r\f\v") == std::string::npos;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
}

}  // namespace

void request_hotkey_rebuild(AutomationState& state) { state.hotkey_rebuild_signal->request_rebuild(); }

Result<std::vector<std::pair<std::size_t, hk::Shortcut>>> parse_hotkey_texts(
    std::span<const std::optional<std::string>> texts) {
  std::vector<std::pair<std::size_t, hk::Shortcut>> parsed;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!texts[i] || is_blank(*texts[i])) continue;
    auto shortcut = hk::parse_shortcut(*texts[i]);
    if (!shortcut) return fail("bad shortcut '" + *texts[i] + "': " + shortcut.error().message);
    parsed.emplace_back(i, *shortcut);
  }
  return parsed;
}

Result<void> set_action_hotkeys(AutomationState& state, const ActionHotkeyTexts& t) {
  const std::array<std::optional<std::string>, 6> texts = {t.mute, t.replay, t.clip, t.panic, t.marker, t.skiptts};
  std::array<std::string, 6> names;
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::string(kHotkeyActions[i]);
  return replace_hotkey_table<std::string>(state, state.hotkey_tables.action, texts, names);
}

namespace {

Result<void> set_tally_hotkey(AutomationState& state, app::Locked<std::vector<automation::HotkeyEntry<std::int64_t>>>& table,
                              const std::optional<std::string>& plus, const std::optional<std::string>& minus) {
  const std::array<std::optional<std::string>, 2> texts = {plus, minus};
  const std::array<std::int64_t, 2> deltas = {1, -1};
  return replace_hotkey_table<std::int64_t>(state, table, texts, deltas);
}

}  // namespace

Result<void> set_counter_hotkey(AutomationState& state, const std::optional<std::string>& plus,
                                const std::optional<std::string>& minus) {
  return set_tally_hotkey(state, state.hotkey_tables.counter, plus, minus);
}

Result<void> set_chest_hotkey(AutomationState& state, const std::optional<std::string>& plus,
                              const std::optional<std::string>& minus) {
  return set_tally_hotkey(state, state.hotkey_tables.chest, plus, minus);
}

void rebuild_sound_hotkeys(AutomationState& state) {
  const auto sounds = model::get_sounds(state.data_root);
  std::vector<automation::HotkeyEntry<std::string>> entries;
  for (const auto& sound : sounds) {
    const std::string text = trimmed(sound.hotkey);
    if (text.empty()) continue;
    if (auto shortcut = hk::parse_shortcut(text)) entries.push_back({*shortcut, sound.id});
  }
  state.hotkey_tables.sound.set(std::move(entries));
  request_hotkey_rebuild(state);
}

}  // namespace gc::automation
