// Page calls through the shell: the permission check in front of everything, the shell's own operations, and the
// command seam to the application's handler (answers, rejections, "not found", answers from other threads).
#include <thread>

#include "shell_test_support.hpp"
#include "ui/chat_popout.hpp"

namespace gc::shell_test {
namespace {

struct CallCase {
  // Becomes part of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string label;
  std::string window;
  PageOrigin origin;
  // The page loaded in the window when it makes the call. Permission depends on this as well as on
  // the window's label.
  std::string name;
  bool ok;
  std::string text;  // the answer's JSON text, or the rejection text
};

// Keeps ctest's names short: a case prints as its label, not as its bytes.
void PrintTo(const CallCase& c, std::ostream* os) { *os << c.label; }

// The table puts both origins into the same window, main, so a difference in the answers comes
// from the page and not from the label.
const PageOrigin kLocal{true, "glowcast://localhost/index.html"};
const PageOrigin kRemote{false, "http://127.0.0.1:4747/overlay/chat.html"};

// Each row runs as a test of its own with a new FakeShell, so no row sees windows or commands left
// by another.
class CallTable : public ::testing::TestWithParam<CallCase> {};

TEST_P(CallTable, answers_as_the_grants_say) {
  const auto& c = GetParam();
  FakeShell s;
  // The only application command there is. Any other application name that passes the permission
  // check must therefore end as "not found".
  s.commands["app_version"] = [](Invocation& inv) { inv.reply.resolve(json::Value("0.1.76")); };
  s.start();
  // Puts the row's page into the window before the call, replacing the local page that main would
  // otherwise show.
  s.fake->load_page(c.window, c.origin);
  auto a = s.call(c.window, c.name);
  EXPECT_EQ(a.ok, c.ok) << a.text;
  EXPECT_EQ(a.text, c.text);
}

// The text tells how far a call came. "Not allowed by ACL" means it stopped at the permission
// check; "not found" means it passed the check but nothing answers to the name. The "missing event
// name" row got furthest: the operation ran and complained about its arguments. Application
// commands need no grant on a local page, yet are refused to a remote one. Labels and names
// compare whole and by case, so main2 and Main get nothing from main's grants, and "Plugin:" with
// a capital is taken for an unknown application command, not a shell operation.
INSTANTIATE_TEST_SUITE_P(
    Grants, CallTable,
    ::testing::Values(
        CallCase{"listen_from_main", "main", kLocal, "plugin:event|listen", false, "missing event name"},
        CallCase{"listen_from_popout", "chat-popout", kLocal, "plugin:event|listen", false,
                 "Command plugin:event|listen not allowed by ACL"},
        CallCase{"window_close_from_main", "main", kLocal, "plugin:window|close", false,
                 "Command plugin:window|close not allowed by ACL"},
        CallCase{"window_close_from_popout", "chat-popout", kLocal, "plugin:window|close", false,
                 "Command plugin:window|close not allowed by ACL"},
        CallCase{"app_name_on_main", "main", kLocal, "plugin:app|name", true, "\"glowcast\""},
        CallCase{"app_version_on_main", "main", kLocal, "plugin:app|version", true, "\"0.1.76\""},
        CallCase{"window_title_on_main", "main", kLocal, "plugin:window|title", true, "\"glowcast\""},
        CallCase{"keys_compare_exactly", "main", kLocal, "plugin:notification|listChannels", false,
                 "Command plugin:notification|listChannels not allowed by ACL"},
        CallCase{"granted_but_not_provided", "main", kLocal, "plugin:notification|list_channels", false,
                 "Command plugin:notification|list_channels not found"},
        CallCase{"notify_is_granted_on_main", "main", kLocal, "plugin:notification|notify", false,
                 "Command plugin:notification|notify not found"},
        CallCase{"app_command_from_popout_needs_no_grant", "chat-popout", kLocal, "app_version", true,
                 "\"0.1.76\""},
        CallCase{"app_command_from_remote_page", "main", kRemote, "app_version", false,
                 "Command app_version not allowed by ACL"},
        CallCase{"operation_from_remote_page", "main", kRemote, "plugin:app|name", false,
                 "Command plugin:app|name not allowed by ACL"},
        CallCase{"autostart_never", "main", kLocal, "plugin:autostart|enable", false,
                 "Command plugin:autostart|enable not allowed by ACL"},
        CallCase{"global_shortcut_never", "main", kLocal, "plugin:global-shortcut|register", false,
                 "Command plugin:global-shortcut|register not allowed by ACL"},
        CallCase{"updater_never", "main", kLocal, "plugin:updater|download_and_install", false,
                 "Command plugin:updater|download_and_install not allowed by ACL"},
        CallCase{"label_longer_than_main", "main2", kLocal, "plugin:app|name", false,
                 "Command plugin:app|name not allowed by ACL"},
        CallCase{"label_case_differs", "Main", kLocal, "plugin:app|name", false,
                 "Command plugin:app|name not allowed by ACL"},
        CallCase{"unknown_command", "main", kLocal, "app_versio", false, "Command app_versio not found"},
        CallCase{"unknown_operation_prefix_case", "main", kLocal, "Plugin:app|name", false,
                 "Command Plugin:app|name not found"}),
    [](const auto& info) { return info.param.label; });

TEST(ShellCalls, handler_gets_name_args_and_window_and_its_answer_reaches_the_page) {
  FakeShell s;
  json::Value seen;
  s.commands["echo"] = [&](Invocation& inv) {
    // Copied out so that the arguments can be checked after the call has ended.
    seen = inv.args;
    EXPECT_EQ(inv.app, s.shell.get());
    inv.reply.resolve(json::Value{{"got", inv.args}});
  };
  s.start();
  auto a = s.call("main", "echo", json::Value{{"b", 2}, {"a", "x"}});
  EXPECT_TRUE(a.ok);
  // The arguments were given with b first but are written with a first: object keys come out
  // sorted, so the text does not depend on the order of insertion.
  EXPECT_EQ(a.text, R"({"got":{"a":"x","b":2}})");
  EXPECT_EQ(seen, (json::Value{{"a", "x"}, {"b", 2}}));
  // The fake notes the calling window for each handled command, which shows that the label arrives
  // with the call.
  EXPECT_EQ(s.windows, std::vector<std::string>{"main"});
}

TEST(ShellCalls, missing_arguments_arrive_as_an_empty_object) {
  FakeShell s;
  // Starts as a number, so the final comparison fails if the handler never ran or received null.
  json::Value seen = 1;
  s.commands["noargs"] = [&](Invocation& inv) {
    seen = inv.args;
    inv.reply.resolve(json::Value(nullptr));
  };
  s.start();
  // The page sends null as its arguments. The handler sees an empty object instead and can look up
  // keys without testing for null first.
  auto a = s.call("main", "noargs", json::Value());
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(seen, json::Value::object());
}

TEST(ShellCalls, rejection_text_reaches_the_page_unchanged) {
  FakeShell s;
  s.commands["fails"] = [](Invocation& inv) { inv.reply.reject("not connected to Twitch"); };
  s.start();
  // A rejection is bare text: no quotes around it as in a JSON answer, and no command name put in
  // front.
  auto a = s.call("main", "fails");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "not connected to Twitch");
}

// The kind rides beside the text, so the page tells "not found" from "offline" without reading words; an answer
// without a kind keeps the form the pages have always read.
TEST(ShellCalls, a_rejections_kind_rides_beside_its_text) {
  FakeShell s;
  s.commands["gone"] = [](Invocation& inv) { inv.reply.reject("no alerts imported yet", ErrorKind::not_found); };
  s.commands["off"] = [](Invocation& inv) { inv.reply.reject("not live", ErrorKind::offline); };
  s.start();
  auto gone = s.call("main", "gone");
  EXPECT_EQ(gone.text, "no alerts imported yet");
  EXPECT_EQ(gone.kind, ErrorKind::not_found);
  EXPECT_EQ(s.call("main", "off").kind, ErrorKind::offline);

  struct Case {
    Answer answer;
    std::string json;
  };
  // An answer's text is already JSON and goes in as it stands, so {"a":1} becomes an object and
  // not a quoted string. A rejection is plain text and gets escaped. The kind is written only when
  // it is not "other", which is why the second row has no such field.
  const Case cases[] = {
      {{true, R"({"a":1})", ErrorKind::other}, R"({"ok":{"a":1}})"},
      {{false, "plain \"words\"", ErrorKind::other}, R"({"err":"plain \"words\""})"},
      {{false, "no alerts imported yet", ErrorKind::not_found}, R"({"err":"no alerts imported yet","kind":"not_found"})"},
      {{false, "import cancelled", ErrorKind::cancelled}, R"({"err":"import cancelled","kind":"cancelled"})"},
      {{false, "not live", ErrorKind::offline}, R"({"err":"not live","kind":"offline"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_json(c.answer), c.json);
}

TEST(ShellCalls, handler_may_answer_later_from_its_own_thread) {
  FakeShell s;
  std::thread worker;
  s.commands["slow"] = [&](Invocation& inv) {
    // The reply is copied into the thread because the handler returns, and its Invocation may end,
    // before the answer is given. A copy must still answer the same call.
    worker = std::thread([reply = inv.reply]() mutable { reply.resolve(json::Value{{"done", true}}); });
  };
  s.start();
  // Only queues the call. Nothing has run yet, so worker is still an empty thread, and joining it
  // before drain() would throw.
  auto r = s.fake->call("main", "slow");
  s.fake->drain();  // the handler runs and hands the answer to its thread
  // The join makes sure the answer has been given before it is read. No second drain() follows, so
  // an answer from another thread has to arrive without the main loop's help.
  worker.join();
  ASSERT_TRUE(r->get().has_value());
  EXPECT_EQ(r->get()->text, R"({"done":true})");
}

TEST(ShellCalls, only_the_first_answer_counts) {
  FakeShell s;
  // Once the 1 is delivered, the rejection and the second value are dropped without an error, so a
  // handler may answer twice without harm to the page.
  s.commands["twice"] = [](Invocation& inv) {
    inv.reply.resolve(json::Value(1));
    inv.reply.reject("late");
    inv.reply.resolve(json::Value(2));
  };
  s.start();
  auto a = s.call("main", "twice");
  EXPECT_TRUE(a.ok);
  EXPECT_EQ(a.text, "1");
}

TEST(ShellCalls, a_throwing_handler_rejects_the_call_and_the_shell_goes_on) {
  FakeShell s;
  s.commands["throws"] = [](Invocation&) { throw std::runtime_error("bad state"); };
  s.commands["fine"] = [](Invocation& inv) { inv.reply.resolve(json::Value(true)); };
  s.start();
  auto a = s.call("main", "throws");
  EXPECT_FALSE(a.ok);
  // The exception's own text follows the command's name. The next call checks that the exception
  // did not leave the shell unable to serve others.
  EXPECT_EQ(a.text, "command throws failed: bad state");
  EXPECT_TRUE(s.call("main", "fine").ok);
}

TEST(ShellCalls, answers_are_always_readable_json_even_from_bad_text) {
  FakeShell s;
  // The byte \xff is never valid in UTF-8 and would make the answer unreadable for the page if
  // written as it is.
  s.commands["bad"] = [](Invocation& inv) { inv.reply.resolve(json::Value(std::string("ok \xff"))); };
  s.commands["record"] = [](Invocation& inv) {
    inv.reply.resolve_json(R"({"available":false,"current":"0.1.76","version":null})");
  };
  s.start();
  auto a = s.call("main", "bad");
  ASSERT_TRUE(a.ok);
  // Only readability is required. What takes the place of the bad byte is left open.
  EXPECT_TRUE(json::json_from_text(a.text)) << a.text;
  // Records come already written, in their declared field order.
  EXPECT_EQ(s.call("main", "record").text, R"({"available":false,"current":"0.1.76","version":null})");
}

TEST(ShellCalls, a_call_from_a_page_that_is_gone_runs_nothing) {
  FakeShell s;
  s.commands["x"] = [](Invocation& inv) { inv.reply.resolve(json::Value(1)); };
  s.start();
  // No page was ever loaded under this label, so there is no origin to judge. The call is refused
  // even though x exists and a local page would need no grant for it.
  auto a = s.call("nowhere", "x");
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Command x not allowed by ACL");
  EXPECT_TRUE(s.handled.empty());
}

TEST(ShellCalls, shell_operations_never_reach_the_application_handler) {
  FakeShell s;
  // Registered under a shell name on purpose. The "plugin:" prefix alone decides who answers, so
  // this handler must stay unused even though the shell has no such operation.
  s.commands["plugin:menu|new"] = [](Invocation& inv) { inv.reply.resolve(json::Value(1)); };
  s.start();
  auto a = s.call("main", "plugin:menu|new");
  EXPECT_EQ(a.text, "Command plugin:menu|new not found");
  EXPECT_TRUE(s.handled.empty());
}

TEST(ShellCalls, popout_page_close_is_refused_so_its_own_fallback_runs) {
  FakeShell s;
  s.start();
  // The popout has to exist first. Otherwise the refusal below could come from the missing page
  // and would say nothing about the popout's grants.
  ASSERT_EQ(ui::open_chat_popout(*s.shell), Result<void>{});
  auto a = s.call("chat-popout", "plugin:window|close", json::Value{{"label", "chat-popout"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.text, "Command plugin:window|close not allowed by ACL");
  EXPECT_TRUE(s.fake->created.size() == 2);  // the window is still there: nothing ran
}

}  // namespace
}  // namespace gc::shell_test
