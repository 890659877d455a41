// Chat bot per-line cost: the IRC line parser alone, the whole per-line pipeline (moderation off and on, a
// dispatcher holding 100 custom commands) on a session without a network, and the lines whose work could grow with
// the bot's ledgers: a balance, a bet, a quote and a custom command over 10, 1,000 and 10,000 entries.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <string>
#include <vector>

#include "beside_reference.hpp"
#include "bot/bot_session.hpp"
#include "bot/chat_line.hpp"
#include "common/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace gc;

// The bench measures the bot's own work: its frames go nowhere.
struct DroppedFrames final : server::FrameSink {
  void publish_hub_frame(std::string_view) override {}
  void publish_alert(const json::Value&) override {}
  void publish_chat(const json::Value&) override {}
};
DroppedFrames dropped_frames;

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
  services.frames = &dropped_frames;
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

// One session on a data root whose ledgers hold `n` entries each: n viewers in points.json, n quotes, n custom
// commands.
struct LedgerBench {
  explicit LedgerBench(int n) : tmp("gc-bench-bot-ledger"), chat(socket, "streamer", program_clock(), nullptr) {
    std::string users, quotes, commands;
    for (int i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      users += (i ? ",\"viewer" : "\"viewer") + k + "\":{\"name\":\"Viewer" + k + "\",\"points\":1000000000}";
      quotes += (i ? ",\"quote number " : "\"quote number ") + k + " said on stream\"";
      commands += (i ? ",{\"trigger\":\"cmd" : "{\"trigger\":\"cmd") + k + "\",\"aliases\":[\"c" + k +
                  "\"],\"response\":\"answer {user}\",\"cooldown\":1}";
    }
    write(tmp / "imported" / "points.json", R"({"users":{)" + users + "}}");
    write(tmp / "imported" / "quotes.json", "[" + quotes + "]");
    write(tmp / "imported" / "commands.json",
          R"({"quotes":true,"loyalty":{"enabled":true,"name":"points"},"predictions":{"enabled":true},)"
          R"("commands":[)" + commands + "]}");
    write(tmp / "imported" / "prediction-cmd.json", R"({"action":"open","question":"Q","outcomes":["a","b"]})");
    bot::BotServices services;
    services.frames = &dropped_frames;
    session = std::make_unique<bot::BotSession>(
        bot::BotIdentity{"c", "streamer", bot::BotFiles::for_root(tmp.path())}, services, chat);
  }
  // A viewer's line, from one of the ledger's viewers (privileged, so a command's cooldown does not refuse it).
  std::string line(int viewer, const std::string& text) const {
    const std::string k = std::to_string(viewer);
    return "@badges=moderator/1;display-name=Viewer" + k + ";id=m" + k + ";mod=1;user-id=" + k + " :viewer" + k +
           "!viewer" + k + "@viewer" + k + ".tmi.twitch.tv PRIVMSG #streamer :" + text + "\r\n";
  }
  test::TempDir tmp;
  NullSocket socket;
  bot::ChatSender chat;
  std::unique_ptr<bot::BotSession> session;
};

enum class LedgerLine { balance, bet, quote, command };

void BM_LedgerLine(benchmark::State& state, LedgerLine kind) {
  const int n = static_cast<int>(state.range(0));
  LedgerBench b(n);
  if (kind == LedgerLine::bet) {
    // The prediction opens from its command file on the first wake a second after the session starts.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
    while (std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    b.session->wake();
  }
  std::vector<std::string> lines;
  for (int i = 0; i < 64; ++i) {
    const int viewer = (i * 7919) % n;
    switch (kind) {
      case LedgerLine::balance: lines.push_back(b.line(viewer, "!points")); break;
      case LedgerLine::bet: lines.push_back(b.line(viewer, "!bet 1 1")); break;
      case LedgerLine::quote: lines.push_back(b.line(viewer, "!quote " + std::to_string(1 + viewer))); break;
      case LedgerLine::command: lines.push_back(b.line(viewer, "!cmd" + std::to_string(n - 1 - viewer))); break;
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    auto r = b.session->handle_frame(lines[i++ % lines.size()]);
    benchmark::DoNotOptimize(r);
    // Due saves and queued replies go out as the connection loop's wake would send them.
    if (i % 16 == 0) b.session->wake();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["sent"] = static_cast<double>(b.socket.sent);
}
BENCHMARK_CAPTURE(BM_LedgerLine, balance, LedgerLine::balance)->Arg(10)->Arg(1000)->Arg(10000)->ArgName("entries");
BENCHMARK_CAPTURE(BM_LedgerLine, bet, LedgerLine::bet)->Arg(10)->Arg(1000)->Arg(10000)->ArgName("entries");
BENCHMARK_CAPTURE(BM_LedgerLine, quote, LedgerLine::quote)->Arg(10)->Arg(1000)->Arg(10000)->ArgName("entries");
BENCHMARK_CAPTURE(BM_LedgerLine, command, LedgerLine::command)->Arg(10)->Arg(1000)->Arg(10000)->ArgName("entries");

}  // namespace

// References: the Node chat clients' parse of the same kind of line on this machine (aim for ten times it), the
// whole pipeline beating that parse alone, and a ledger line within 2x of the same line over 10 entries.
int main(int argc, char** argv) {
  std::vector<gc::bench::Row> rows = {
      {"tagged line parsed", "BM_ParseChatLine", "items/s", "tmi.js 1.8 parse", 179000, "", 10},
      {"tagged line parsed", "BM_ParseChatLine", "items/s", "ircv3 0.33 parse", 83000, "", 10},
      {"pipeline, moderation off", "BM_Pipeline/moderation:0", "items/s", "tmi.js 1.8 parse alone", 179000, "", 1},
      {"pipeline, moderation on", "BM_Pipeline/moderation:1", "items/s", "tmi.js 1.8 parse alone", 179000, "", 1},
  };
  for (const char* line : {"balance", "bet", "quote", "command"})
    for (const char* n : {"1000", "10000"})
      rows.push_back({std::string(line) + " line, " + n + " entries", std::string("BM_LedgerLine/") + line + "/entries:" + n,
                      "cpu µs", "the same line, 10 entries", 0, std::string("BM_LedgerLine/") + line + "/entries:10", 0,
                      2});
  return gc::bench::run_beside_references(argc, argv, std::move(rows));
}
