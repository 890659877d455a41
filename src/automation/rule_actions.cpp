#include "automation/rule_actions.hpp"

#include <algorithm>

#include "alerts/soundboard.hpp"
#include "alerts/frames.hpp"
#include "automation/discord.hpp"
#include "automation/timer_queue.hpp"
#include "base/crash_log.hpp"
#include "base/unicode.hpp"
#include "games/counters.hpp"
#include "media/voice_settings.hpp"
#include "model/announce.hpp"
#include "obs/obs_requests.hpp"
#include "platform/protect/data_protection.hpp"

namespace gc::automation {

namespace {

bool is_blank(std::string_view text) { return unicode::trim_white_space(text).empty(); }

std::string placeholder_value(const json::Value& payload, const std::string& key) {
  if (!payload.is_object()) return {};
  auto it = payload.find(key);
  if (it == payload.end()) return {};
  if (it->is_string()) return it->get<std::string>();
  if (it->is_boolean()) return it->get<bool>() ? "true" : "false";
  if (it->is_number()) return json::write_json_compact(*it);
  return {};
}

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void add_unique(json::Value& list, std::string id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(std::move(id));
}

void set_source_visible(const RuleActionServices& s, const std::string& scene, const std::string& source, bool visible) {
  if (s.with_open_obs)
    s.with_open_obs([&](obs::ObsClient& c) { (void)obs::set_scene_item_enabled(c, scene, source, visible); });
}

}  // namespace

std::string fill_rule_template(std::string_view text, const json::Value& payload) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t open = text.find('{', i);
    if (open == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, open - i));
    const std::size_t close = text.find('}', open + 1);
    if (close == std::string_view::npos) {
      out.append(text.substr(open));
      break;
    }
    out += placeholder_value(payload, unicode::trim_white_space(text.substr(open + 1, close - open - 1)));
    i = close + 1;
  }
  return out;
}

json::Value discord_rule_body(std::string_view template_text, std::string content) {
  json::Value parse = json::Value::array(), roles = json::Value::array(), users = json::Value::array();
  if (template_text.find("@everyone") != std::string_view::npos || template_text.find("@here") != std::string_view::npos)
    parse.push_back("everyone");
  for (std::size_t at = template_text.find("<@"); at != std::string_view::npos; at = template_text.find("<@", at + 2)) {
    const std::size_t close = template_text.find('>', at);
    if (close == std::string_view::npos) break;
    std::string_view inner = template_text.substr(at + 2, close - at - 2);
    const bool role = !inner.empty() && inner.front() == '&';
    if (!inner.empty() && (inner.front() == '&' || inner.front() == '!')) inner.remove_prefix(1);
    if (!is_digits(inner)) continue;
    add_unique(role ? roles : users, std::string(inner));
  }
  json::Value allowed{{"parse", std::move(parse)}};
  if (!roles.empty()) allowed["roles"] = std::move(roles);
  if (!users.empty()) allowed["users"] = std::move(users);
  return json::Value{{"allowed_mentions", std::move(allowed)}, {"content", std::move(content)}};
}

void run_rule_action(const model::Action& a, const json::Value& payload, const RuleActionServices& s) {
  const std::string& type = a.type;
  if (type == "tts") {
    const std::string text = fill_rule_template(a.text.value_or(""), payload);
    if (is_blank(text) || !s.publish) return;
    s.publish(json::Value{{"t", "say"}, {"text", text}, {"voice_id", s.tts_voice_id ? s.tts_voice_id() : ""}});
  } else if (type == "sound") {
    if (!a.id || !s.sounds || !s.push_sound) return;
    const auto sounds = s.sounds();
    auto it = std::find_if(sounds.begin(), sounds.end(), [&](const model::Sound& x) { return x.id == *a.id; });
    if (it != sounds.end()) s.push_sound(*it, "automation");
  } else if (type == "alert") {
    if (!a.event || a.event->empty() || !s.publish) return;
    s.publish(json::Value{{"event", *a.event}, {"vars", payload}});
  } else if (type == "counter") {
    const std::string op = a.op.value_or("+1");
    if (op == "reset") {
      if (s.reset_stream_counter) s.reset_stream_counter();
    } else if (s.counter_bump) {
      s.counter_bump(op == "-1" ? -1 : 1);
    }
  } else if (type == "discord") {
    const std::string text = fill_rule_template(a.text.value_or(""), payload);
    if (is_blank(text) || !s.discord_webhook || !s.post_discord) return;
    std::string webhook = unicode::trim_white_space(s.discord_webhook());
    if (webhook.empty()) return;
    s.post_discord(std::move(webhook), discord_rule_body(a.text.value_or(""), text));
  } else if (type == "obs_scene") {
    if (!a.scene || !s.with_open_obs) return;
    s.with_open_obs([&](obs::ObsClient& c) { (void)obs::set_current_program_scene(c, *a.scene); });
  } else if (type == "obs_source") {
    if (!a.scene || !a.source) return;
    const bool visible = a.visible.value_or(true);
    set_source_visible(s, *a.scene, *a.source, visible);
    if (!a.seconds || *a.seconds == 0 || !s.undo_after) return;
    s.undo_after(*a.seconds,
                 [s, scene = *a.scene, source = *a.source, visible] { set_source_visible(s, scene, source, !visible); });
  }
}

void run_rule_actions(const std::vector<model::Action>& actions, const json::Value& payload,
                      const RuleActionServices& services) {
  for (const auto& action : actions) run_rule_action(action, payload, services);
}

RuleActionServices program_rule_action_services(AutomationState& state, server::FrameSink& frames) {
  RuleActionServices s;
  const std::filesystem::path root = state.data_root;
  s.publish = [&frames](const json::Value& frame) { alerts::publish_frame(frames, frame); };
  s.tts_voice_id = [root] { return media::load_tts_voice_id(root); };
  s.sounds = [root] { return model::get_sounds(root); };
  s.push_sound = [&frames](const model::Sound& sound, const std::string& by) { alerts::push_sound(sound, by, frames); };
  s.counter_bump = [root, &frames](std::int64_t delta) { (void)games::counter_bump(root, delta, frames); };
  s.reset_stream_counter = [root, &frames] { (void)games::reset_stream_counter(root, frames); };
  s.discord_webhook = [root] { return model::get_announce(root, platform::user_data_protection(root)).discord_webhook; };
  s.post_discord = [](std::string webhook, json::Value body) {
    discord_post_queue().post([webhook = std::move(webhook), body = std::move(body)] {
      if (auto posted = post_discord_webhook(webhook, body); !posted)
        report_discord_failure("rule-discord", posted.error().message);
    });
  };
  s.with_open_obs = [&slot = state.obs_client](const std::function<void(obs::ObsClient&)>& request) {
    std::lock_guard lock(slot.lock);
    if (slot.client) request(*slot.client);
  };
  s.undo_after = [](std::uint64_t seconds, std::function<void()> undo) {
    if (!source_undo_timers().schedule_after(seconds, std::move(undo)))
      append_crash_log("rule-action", "the timed source undo was dropped: too many are waiting, or glowcast is closing");
  };
  return s;
}

}  // namespace gc::automation
