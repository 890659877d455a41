// Reading and writing a large `commands.json`-shaped settings document through the record layer, beside plain
// nlohmann parse and dump of the same bytes. Goal: the record reader costs no more than 3x nlohmann's parse.

#include <benchmark/benchmark.h>

#include "beside_reference.hpp"

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"

namespace bench_records {

// Builds one large settings object in memory, writes it once as pretty JSON, and times reading and
// writing that same content in three ways: through typed records, through the generic JSON value,
// and through nlohmann directly. The shared text is prepared before any timed loop starts. Each
// benchmark reports the bytes it handled, and main turns those rates into ratios between record or
// generic code and nlohmann.
struct Panel {
  std::string title;
  std::vector<std::string> lines;
  std::uint32_t seconds = 0;
  std::string accent;
};
GC_RECORD_WITH_DEFAULTS(Panel, "Panel", GC_FIELD(title), GC_FIELD(lines), GC_FIELD(seconds), GC_FIELD(accent))

struct Command {
  std::string trigger;
  std::vector<std::string> aliases;
  std::string response;
  std::optional<Panel> panel;
  std::uint32_t cooldown = 0;
  bool enabled = true;
  bool mod_only = false;
  std::string action;
};
// Only trigger and panel are listed without an or_default. The defaults given here repeat the
// struct's own initialisers (cooldown 0, enabled true, mod_only false), so a change to one needs
// the same change in the other.
GC_RECORD(Command, "Command", GC_FIELD(trigger),
          GC_FIELD(aliases).or_default([] { return std::vector<std::string>{}; }),
          GC_FIELD(response).or_default([] { return std::string(); }), GC_FIELD(panel),
          GC_FIELD(cooldown).or_default([] { return std::uint32_t{0}; }), GC_FIELD(enabled).or_default([] { return true; }),
          GC_FIELD(mod_only).or_default([] { return false; }), GC_FIELD(action).or_default([] { return std::string(); }))

struct Timer {
  std::string message;
  std::uint32_t minutes = 0;
  bool enabled = true;
};
// As in Command, message has no default here, while minutes and enabled repeat the initialisers
// above.
GC_RECORD(Timer, "Timer", GC_FIELD(message), GC_FIELD(minutes).or_default([] { return std::uint32_t{0}; }),
          GC_FIELD(enabled).or_default([] { return true; }))

struct Greet {
  bool enabled = false;
  std::string message;
};
GC_RECORD_WITH_DEFAULTS(Greet, "Greet", GC_FIELD(enabled), GC_FIELD(message))

struct CommandSet {
  bool enabled = true;
  std::string prefix = "!";
  std::vector<Command> commands;
  std::vector<Timer> timers;
  Greet greet;
  bool quotes = false;
  double points_rate = 1.5;
};
GC_RECORD_WITH_DEFAULTS(CommandSet, "CommandSet", GC_FIELD(enabled), GC_FIELD(prefix), GC_FIELD(commands),
                        GC_FIELD(timers), GC_FIELD(greet), GC_FIELD(quotes), GC_FIELD(points_rate))

CommandSet make_set(std::size_t commands) {
  // The prefix, quotes and points_rate keep their initialisers; only the lists and the greeting
  // are filled in.
  CommandSet set;
  // The different divisors mix the optional and boolean fields, and their pattern repeats only
  // after 420 commands. Command 0 has a panel, is disabled, is for mods only and has an action;
  // command 1 has no panel, is enabled, is open to everyone and has an empty action.
  for (std::size_t i = 0; i < commands; ++i) {
    Command c;
    c.trigger = "cmd" + std::to_string(i);
    c.aliases = {"alias" + std::to_string(i), "c" + std::to_string(i)};
    // The accented letter and the quotes make readers and writers handle non-ASCII text and
    // escapes, not just plain runs of characters.
    c.response = "Hello $(user), this is command number " + std::to_string(i) + " \u00e9 \"quoted\" text";
    if (i % 3 == 0) c.panel = Panel{"Panel " + std::to_string(i), {"first line", "second line"}, 10, "#ff00aa"};
    c.cooldown = static_cast<std::uint32_t>(i % 120);
    c.enabled = i % 7 != 0;
    c.mod_only = i % 5 == 0;
    c.action = i % 4 == 0 ? "counter:deaths:+1" : "";
    set.commands.push_back(std::move(c));
  }
  // The number of timers is fixed at 50, so the size of the document grows with the commands
  // alone.
  for (std::size_t i = 0; i < 50; ++i) set.timers.push_back(Timer{"Timed message " + std::to_string(i), 15, true});
  set.greet = Greet{true, "Welcome!"};
  return set;
}

// About 1 MB of pretty text.
const std::string& document() {
  // A function-local static is built on the first call only. The library may call a benchmark
  // function several times while it settles the iteration count, and each call then reuses the
  // same text.
  static const std::string text = gc::record::write_pretty(make_set(3300));
  return text;
}

void BM_RecordReadText(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto set = gc::record::from_text<CommandSet>(text);
    // A run marked with an error is skipped by the reporter, so its row does not appear in the
    // final table.
    if (!set) state.SkipWithError(set.error().message.c_str());
    benchmark::DoNotOptimize(set);
  }
  // Every iteration reads the whole text, so the total is iterations times its size; the library
  // divides it by time to give the rate shown as MB/s.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordReadText)->Unit(benchmark::kMillisecond);

void BM_RecordReadValue(benchmark::State& state) {
  const std::string& text = document();
  // Parsed before the loop, so only the step from JSON value to structs is timed. The rate still
  // counts the bytes of the text, which lets it be set beside BM_RecordReadText.
  const gc::json::Value value = gc::json::json_from_text(text).value();
  for (auto _ : state) {
    auto set = gc::record::from_json<CommandSet>(value);
    benchmark::DoNotOptimize(set);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RecordReadValue)->Unit(benchmark::kMillisecond);

void BM_RecordWritePretty(benchmark::State& state) {
  // The structs come from reading the document back, outside the timed loop.
  const CommandSet set = gc::record::from_text<CommandSet>(document()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = gc::record::write_pretty(set);
    // Counts what was really written, since the output's length is the writer's own and need not
    // equal the document's.
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RecordWritePretty)->Unit(benchmark::kMillisecond);

void BM_RecordWriteCompact(benchmark::State& state) {
  const CommandSet set = gc::record::from_text<CommandSet>(document()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = gc::record::write_compact(set);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  // These are bytes of compact output, so this rate and the pretty writer's rest on different
  // texts for the same data.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_RecordWriteCompact)->Unit(benchmark::kMillisecond);

// Stops at the generic value and builds no structs, which separates the cost of parsing from that
// of filling records.
void BM_GenericReadText(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto v = gc::json::json_from_text(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_GenericReadText)->Unit(benchmark::kMillisecond);

void BM_GenericWritePretty(benchmark::State& state) {
  const gc::json::Value value = gc::json::json_from_text(document()).value();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = gc::json::write_json_pretty(value);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_GenericWritePretty)->Unit(benchmark::kMillisecond);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    // The baseline for both text readers: the same bytes, parsed by the library without the
    // project's wrapper.
    auto v = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(v);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State& state) {
  const nlohmann::json value = nlohmann::json::parse(document());
  std::size_t bytes = 0;
  for (auto _ : state) {
    // An indent of 2 makes nlohmann write multi-line text, the fair counterpart of the pretty
    // writers.
    std::string text = value.dump(2);
    bytes += text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

}  // namespace bench_records

// Rates are compared, so higher is better and a limit of 3x the time becomes at least a third of
// the speed: if nlohmann parses 300 MB/s, the record reader must reach 100. The other rows show a
// ratio without a goal. The names carry no suffix because these cases set only a time unit, which
// does not alter a case's name.
int main(int argc, char** argv) {
  return gc::bench::run_beside_references(
      argc, argv,
      {{"record read from text", "BM_RecordReadText", "MB/s", "nlohmann parse", 0, "BM_NlohmannParse", 1.0 / 3},
       {"generic read from text", "BM_GenericReadText", "MB/s", "nlohmann parse", 0, "BM_NlohmannParse"},
       {"record write, pretty", "BM_RecordWritePretty", "MB/s", "nlohmann dump(2)", 0, "BM_NlohmannDump"},
       {"generic write, pretty", "BM_GenericWritePretty", "MB/s", "nlohmann dump(2)", 0, "BM_NlohmannDump"}});
}
