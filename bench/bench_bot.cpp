// Chat bot per-line cost: the IRC line parser alone, and the whole per-line pipeline (moderation off and on, a
// dispatcher holding 100 custom commands) on a session without a network.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bot/bot_session.hpp"
#include "bot/chat_line.hpp"
#include "common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace gc;

const std::string kTagged =
    "@badge-info=subscriber/14;badges=subscriber/12,premium/1;client-nonce=5b3e2f1a;color=#1E90FF;"
    "display-name=SomeViewer;emotes=25:0-4,12-16/1902:6-10;first-msg=0;flags=;id=b34ccfc7-4977-403a-8a94-33c6bac34fb8;"
    "mod=0;returning-chatter=0;room-id=123456;subscriber=1;tmi-sent-ts=1700000000000;turbo=0;user-id=987654;"
    "user-type= :someviewer!someviewer@someviewer.tmi.twitch.tv PRIVMSG #streamer :Kappa Keepo Kappa that was a "
    "great play, how long have you been playing this game?";

std::vector<std::string> sample_lines() {
  std::vector<std::string> lines;
  const char* texts[] = {"Kappa Keepo Kappa that was a great play, how long have you been playing this game?",
                         "!cmd42 hello there", "lol", "!cmd7", "GG WP everyone", "check out my clip twitch.tv/x",
                         "!notacommand with words", "what rank are you?"};
  int i = 0;
  for (const char* t : texts) {
    lines.push_back("@badges=subscriber/12;display-name=Viewer" + std::to_string(i) + ";emotes=25:0-4;id=x" +
                    std::to_string(i) + ";mod=0;subscriber=1;user-id=" + std::to_string(1000 + i) +
                    " :viewer!viewer@viewer.tmi.twitch.tv PRIVMSG #streamer :" + t + "\r\n");
    ++i;
  }
  return lines;
}

void BM_ParseChatLine(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto line = bot::parse_chat_line(kTagged);
    benchmark::DoNotOptimize(line);
    bytes += kTagged.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_ParseChatLine);

struct NullSocket final : bot::ChatSocket {
  std::size_t sent = 0;
  Result<void> send_line(std::string_view) override {
    ++sent;
    return {};
  }
};

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

void BM_Pipeline(benchmark::State& state) {
  const bool moderation = state.range(0) != 0;
  test::TempDir tmp("gc-bench-bot");
  std::string commands = R"({"commands":[)";
  for (int i = 0; i < 100; ++i) {
    if (i) commands += ",";
    commands += R"({"trigger":"cmd)" + std::to_string(i) + R"(","aliases":["c)" + std::to_string(i) +
                R"("],"response":"answer {user} {args}","cooldown":0})";
  }
  commands += "]}";
  write(tmp / "imported" / "commands.json", commands);
  if (moderation)
    write(tmp / "imported" / "chatmod.json", R"({"enabled":true,"banned_words":["spoiler","free vbucks"]})");
  NullSocket socket;
  bot::ChatSender chat(socket, "streamer", program_clock(), nullptr);
  bot::BotServices services;
  services.twitch.ensure_session = [](const std::string&, const fs::path&) -> Result<bot::TwitchAccount> {
    return bot::TwitchAccount{"c", "t", "streamer", "1"};
  };
  services.twitch.delete_message = [](const bot::TwitchAccount&, const std::string&) -> Result<void> { return {}; };
  services.twitch.timeout_user = [](const bot::TwitchAccount&, const std::string&, std::optional<std::uint32_t>,
                                    const std::string&) -> Result<void> { return {}; };
  // Hub posts cost a local HTTP request each; the bench measures the bot's own work.
  services.hub = [](const json::Value&) {};
  bot::BotSession session(bot::BotIdentity{"c", "streamer", bot::BotFiles::for_root(tmp.path())}, services, chat);
  const auto lines = sample_lines();
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = session.handle_frame(lines[i++ % lines.size()]);
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["sent"] = static_cast<double>(socket.sent);
}
BENCHMARK(BM_Pipeline)->Arg(0)->Arg(1)->ArgName("moderation");

}  // namespace

BENCHMARK_MAIN();
