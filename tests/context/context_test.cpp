// The application context: what the shell is built from, and its creation on a thread of its own.
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "context/context.hpp"
#include "ui/dashboard_assets.hpp"

namespace gc::context {
namespace {

// Each group of four characters becomes three bytes, so a buffer as long as the input is large
// enough. Empty input gives an empty string.
std::string base64_decode(std::string_view in) {
  std::string out(in.size(), '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()), reinterpret_cast<const unsigned char*>(in.data()),
                          static_cast<int>(in.size()));
  // Malformed input gives an empty string, which then fails the caller's pattern or size check.
  if (n < 0) return {};
  // EVP_DecodeBlock counts padding as decoded zero bytes, so they are cut off here: "QQ==" reports
  // 3 bytes, and removing 2 leaves the single byte "A".
  int pad = in.ends_with("==") ? 2 : in.ends_with("=") ? 1 : 0;
  out.resize(static_cast<std::size_t>(n - pad));
  return out;
}

// The version is pinned as text in two places and as three numbers, so a version change must
// update all of them together.
TEST(AppContext, reports_name_and_version) {
  auto ctx = build_app_context(ui::dashboard_page_assets());
  EXPECT_EQ(ctx.config.product_name, "glowcast");
  EXPECT_EQ(ctx.config.version, "0.1.76");
  EXPECT_EQ(ctx.package_info.name, "glowcast");
  EXPECT_EQ(ctx.package_info.version.to_string(), "0.1.76");
  EXPECT_EQ(ctx.package_info.version.major, 0u);
  EXPECT_EQ(ctx.package_info.version.minor, 1u);
  EXPECT_EQ(ctx.package_info.version.patch, 76u);
  EXPECT_EQ(ctx.package_info.package_name, "glowcast-app");
  EXPECT_EQ(ctx.package_info.authors, "");
  EXPECT_TRUE(ctx.package_info.description.starts_with("glowcast \u2014 local-first stream alerts hub ("));
  EXPECT_TRUE(ctx.package_info.description.ends_with(")"));
}

TEST(AppContext, identifier_is_reverse_domain_ending_in_the_product_name) {
  std::string id(app_identifier());
  EXPECT_TRUE(std::regex_match(id, std::regex(R"(([a-z0-9-]+\.)+glowcast)"))) << id;
  EXPECT_EQ(shell_config().identifier, id);
}

TEST(AppContext, plugin_settings_hold_only_the_updater_with_endpoint_then_key) {
  auto c = shell_config();
  ASSERT_EQ(c.plugins.size(), 1u);
  ASSERT_TRUE(c.plugins.contains("updater"));
  const auto& u = c.plugins["updater"];
  std::vector<std::string> keys;
  for (auto it = u.begin(); it != u.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"endpoints", "pubkey"}));
  // Comparing the dumped text pins key order and spacing as well as values. The expected string is
  // joined without JSON escaping, so it holds only while the endpoint and key contain nothing that
  // needs escaping.
  EXPECT_EQ(u.dump(), R"({"endpoints":[")" + update_endpoint() + R"("],"pubkey":")" + std::string(update_pubkey()) +
                          R"("})");
  ASSERT_EQ(u["endpoints"].size(), 1u);
  EXPECT_TRUE(std::regex_match(update_endpoint(), std::regex(R"(https://[a-z0-9.-]+/glowcast/latest\.json)")))
      << update_endpoint();
}

// Two layers of base64 are undone: the setting encodes a whole two-line key file, and that file's
// second line is itself base64 of the binary key.
TEST(AppContext, update_key_is_a_minisign_public_key_file) {
  auto key = update_pubkey();
  EXPECT_EQ(key.size(), 152u);
  auto file = base64_decode(key);
  // The match keeps iterators into `file`, so the decoded text has to stay alive and unchanged
  // until m[1] has been read.
  std::smatch m;
  ASSERT_TRUE(std::regex_match(file, m,
                               std::regex("untrusted comment: [^\n]*\n(RW[A-Za-z0-9+/]{54})\n")))
      << file;
  // The key line: "Ed" then the 8-byte key id and the 32-byte public key.
  auto raw = base64_decode(m[1].str());
  // The captured line is "RW" plus 54 characters, 56 in all, and 56 / 4 * 3 = 42 bytes, which
  // equals 2 + 8 + 32. The leading "RW" is how the bytes "Ed" begin in base64.
  ASSERT_EQ(raw.size(), 42u);
  EXPECT_EQ(raw.substr(0, 2), "Ed");
}

TEST(AppContext, one_configured_window_the_dashboard) {
  auto c = shell_config();
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "glowcast");
  EXPECT_EQ(w.width, 1120);
  EXPECT_EQ(w.height, 780);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 620);
  EXPECT_TRUE(w.maximized);
  EXPECT_TRUE(w.resizable);
  EXPECT_FALSE(w.always_on_top);
  // Asset keys start with a slash while the window's url does not, so "index.html" is looked up as
  // "/index.html". Renaming the page on one side alone fails here.
  EXPECT_TRUE(ui::dashboard_page_assets().contains("/" + w.url));
}

TEST(AppContext, security_settings_leave_pages_unrestricted_except_the_file_scope) {
  auto c = shell_config();
  EXPECT_EQ(c.asset_protocol_scope, std::vector<std::string>{"**"});
  EXPECT_FALSE(c.content_security_policy);
  EXPECT_FALSE(c.dev_content_security_policy);
  EXPECT_FALSE(c.freeze_prototype);
  EXPECT_FALSE(c.isolation);
  EXPECT_FALSE(c.dev_url);
  EXPECT_FALSE(c.tray_icon);
  EXPECT_TRUE(c.with_global_bridge);
  EXPECT_EQ(c.frontend_dist, "../ui");
  EXPECT_EQ(c.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/icon.ico"}));
}

// A new or removed grant changes both the total of 108 and its module's count below; the ten
// module counts add up to that total.
TEST(AppContext, grants_are_the_listed_operations_each_for_window_main_only) {
  auto keys = granted_operation_keys();
  EXPECT_EQ(keys.size(), 108u);
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  // Finding no equal neighbours proves there are no duplicates only because the keys are sorted.
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  std::map<std::string, int> per_module;
  for (auto k : keys) {
    ASSERT_TRUE(k.starts_with("plugin:")) << k;
    // The module name lies between the 7 characters of "plugin:" and the bar: in
    // "plugin:window|close" the bar is at index 13, so 6 characters are taken, "window".
    per_module[std::string(k.substr(7, k.find('|') - 7))]++;
  }
  EXPECT_EQ(per_module, (std::map<std::string, int>{{"app", 8}, {"event", 4}, {"image", 5}, {"menu", 22},
                                                    {"notification", 16}, {"path", 8}, {"resources", 1},
                                                    {"tray", 12}, {"webview", 4}, {"window", 28}}));

  auto authority = page_permissions();
  const auto& g = authority.grants();
  EXPECT_EQ(g.allowed.size(), 108u);
  EXPECT_TRUE(g.denied.empty());
  EXPECT_TRUE(g.command_scopes.empty());
  EXPECT_TRUE(g.global_scopes.empty());
  EXPECT_FALSE(g.app_commands_checked);
  for (const auto& [key, entries] : g.allowed) {
    ASSERT_EQ(entries.size(), 1u) << key;
    const auto& e = entries[0];
    EXPECT_TRUE(e.origin.local);
    ASSERT_EQ(e.windows.size(), 1u);
    EXPECT_EQ(e.windows[0].text(), "main");
    EXPECT_TRUE(e.webviews.empty());
    EXPECT_FALSE(e.scope);
  }
  // Nothing that opens, moves, closes or creates a window, and no plug-in that serves the back end only.
  for (auto k : keys) {
    EXPECT_FALSE(k.starts_with("plugin:window|set_")) << k;
    EXPECT_FALSE(k.starts_with("plugin:autostart|") || k.starts_with("plugin:global-shortcut|") ||
                 k.starts_with("plugin:updater|"))
        << k;
  }
  // These names escape the prefix checks above, so each is looked up in the permission table
  // itself.
  for (std::string_view refused : {"plugin:window|close", "plugin:window|show", "plugin:window|create",
                                   "plugin:webview|create_webview", "plugin:app|default_window_icon",
                                   "plugin:app|app_hide"})
    EXPECT_FALSE(g.allowed.contains(refused)) << refused;
}

// The size is 32 * 32 pixels of 4 bytes, 4096. Alpha is each pixel's fourth byte, so the centre's
// is at index 2115; its expected value is 255, because 510 / 900 is 0 in integer division.
TEST(AppContext, window_icon_is_32_by_32_rgba_in_constant_data) {
  auto icon = default_window_icon();
  EXPECT_EQ(icon.size(), 4096u);
  EXPECT_EQ(icon.data(), default_window_icon().data());  // used in place, never copied
  // Opaque at the centre, transparent at the corners.
  EXPECT_EQ(icon[(16 * 32 + 16) * 4 + 3], 255 - 255 * 2 / 900);
  EXPECT_EQ(icon[3], 0);
  auto ctx = build_app_context(PageAssets{});
  // Equal addresses show that the context refers to the same icon bytes and holds no copy.
  EXPECT_EQ(ctx.default_window_icon.data(), icon.data());
}

TEST(AppContext, page_assets_are_moved_in_unchanged) {
  auto assets = ui::dashboard_page_assets();
  auto ctx = build_app_context(assets);
  // `assets` is still needed here, so a copy was passed in; the equal address shows that both
  // objects share one entry array.
  EXPECT_EQ(ctx.assets.entries().data(), assets.entries().data());
  EXPECT_EQ(ctx.injected_scripts.size(), 1u);
}

// The builder records its own thread's stack size and name through references to locals, which are
// read only after the call has handed back the built context.
TEST(ContextThread, builds_on_a_thread_with_an_8_MiB_stack_and_hands_the_result_back) {
  std::size_t stack = 0;
  std::string name;
  auto ctx = create_app_context_on_thread(PageAssets{}, [&](PageAssets a) {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    char buf[32] = {};
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    name = buf;
    return build_app_context(a);
  });
  ASSERT_TRUE(ctx) << ctx.error().message;
  EXPECT_EQ(stack, 8u * 1024 * 1024);
  EXPECT_EQ(name, "gc-app-context");
  EXPECT_EQ(ctx->config.product_name, "glowcast");
}

// The suite name ends in "DeathTest", which makes GoogleTest run it before ordinary suites, ahead
// of the test above that starts a thread. The exit happens in a child process, and the anchors
// make the pattern cover its entire error output.
TEST(ContextThreadDeathTest, a_failing_builder_ends_the_process_with_101_after_one_line) {
  EXPECT_EXIT((void)obtain_app_context(PageAssets{},
                                       [](PageAssets) -> AppContext { throw std::logic_error("bad grant pattern"); }),
              ::testing::ExitedWithCode(101),
              "^glowcast: creating the application context failed: bad grant pattern\n$");
}

// Call this only inside a death test's child: the lowered limit stays in force for the rest of the
// process.
void start_with_almost_no_address_space() {
  std::ifstream status("/proc/self/status");
  std::string line;
  long vm_kib = 0;
  while (std::getline(status, line))
    if (line.starts_with("VmSize:")) vm_kib = std::stol(line.substr(7));
  // VmSize is in KiB, so the cap is current use plus 1 MiB, in bytes: 20000 KiB gives 21024 * 1024
  // = 21528576. That leaves too little room for an 8 MiB stack.
  rlim_t cap = static_cast<rlim_t>(vm_kib + 1024) * 1024;
  rlimit lim{cap, cap};
  setrlimit(RLIMIT_AS, &lim);
  (void)obtain_app_context(PageAssets{});
}

// The exit code matches that of a failing builder, so only the message tells the two apart. The
// reason after the colon is left open.
TEST(ContextThreadDeathTest, a_thread_that_cannot_start_ends_the_process_with_its_reason) {
  // With the address space nearly used up, no 8 MiB stack can be mapped.
  EXPECT_EXIT(start_with_almost_no_address_space(), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: .+\n$");
}

}  // namespace
}  // namespace gc::context
