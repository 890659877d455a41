/*
 * Checks how the program picks its data root and fills it. Most tests stage a machine in a
 * temporary directory, hand resolve_app_paths a set of sources and compare the paths and files
 * that result. A GC_ROOT holding overlay/overlay.html comes first, then the resources copy of a
 * development build, then the user folder, which is refreshed from the installed resources.
 * Further tests drive the folder copy directly, create the data folders, read the real environment
 * and expect the process to end when a needed folder is unknown.
 */
#include "app/data_root.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

#include "app_test_support.hpp"

namespace fs = std::filesystem;
using gc::app::AppPaths;
using gc::app::AppPathSources;
using gc::app::copy_dir_recursive;
using gc::app::resolve_app_paths;
using gc::test::put;
using gc::test::slurp;

namespace {

// A staged machine: a GC_ROOT candidate, a development build folder, an installed program and its user folder.
class DataRootTest : public ::testing::Test {
 protected:
  // Must stay the first member: members are initialised in declaration order, and the paths below
  // are built from it.
  gc::test::TempDir dir_{"gc-app"};
  // This path and those below are only names at first. SetUp fills install_ alone, so a test that
  // wants a GC_ROOT or a build copy has to stage it.
  fs::path env_root_ = dir_ / "env-root";
  fs::path build_ = dir_ / "build";
  fs::path install_ = dir_ / "opt" / "glowcast";
  fs::path app_data_ = dir_ / "home" / ".local" / "share" / "glowcast";

  void SetUp() override {
    put(install_ / "resources" / "overlay" / "overlay.html", "shipped page");
    put(install_ / "resources" / "overlay" / "alerts" / "alert.js", "shipped script");
    put(install_ / "resources" / "streamdeck" / "README.txt", "shipped readme");
    put(install_ / "glowcast", "binary");
  }

  // Leaves gc_root unset, so a test that changes nothing runs as an installed program. build_dir
  // is set all the same, which leaves the place of the executable to decide whether this is a
  // development build.
  AppPathSources installed() const {
    AppPathSources s;
    s.executable = install_ / "glowcast";
    s.build_dir = build_;
    // The path is copied into the callable, so it does not refer back to the fixture.
    s.app_data_dir = [p = app_data_] { return std::optional<fs::path>(p); };
    s.resource_dir = [p = install_ / "resources"] { return std::optional<fs::path>(p); };
    return s;
  }

  // Holds for a GC_ROOT or development root, where the helper scripts lie under the data root
  // itself. An installed program takes them from its resource folder, so those tests compare
  // data_root alone or spell out the script paths.
  static void expect_tree_paths(const AppPaths& paths, const fs::path& root) {
    EXPECT_EQ(paths.data_root, root);
    EXPECT_EQ(paths.tts_server_script, root / "tts" / "server.py");
    EXPECT_EQ(paths.tiktok_helper_script, root / "chat" / "tiktok_helper.py");
  }
};

TEST_F(DataRootTest, gc_root_with_the_marker_wins_over_everything_and_copies_nothing) {
  // The marker is empty here: its presence counts, not its content.
  put(env_root_ / "overlay" / "overlay.html", "");
  put(build_ / "resources" / "overlay" / "overlay.html", "");
  AppPathSources s = installed();
  s.executable = build_ / "glowcast";  // a development build as well
  s.gc_root = env_root_.string();
  expect_tree_paths(resolve_app_paths(s), env_root_);
  // The user folder is created by the copy from the installed resources, so its absence shows that
  // the copy did not run.
  EXPECT_FALSE(fs::exists(app_data_));
}

TEST_F(DataRootTest, gc_root_that_is_not_a_root_is_ignored) {
  struct Case {
    const char* what;
    // Staging is deferred to a callable because the loop clears env_root_ before each case.
    // Folders made while the table is built would be gone again.
    std::function<std::string()> stage;  // returns the GC_ROOT value
  };
  const std::vector<Case> cases = {
      {"folder without overlay", [&] {
         fs::create_directories(env_root_);
         return env_root_.string();
       }},
      {"overlay.html is a folder", [&] {
         // Something with the marker's name exists, but it is not a file, so a bare existence
         // check would wrongly accept this folder.
         fs::create_directories(env_root_ / "overlay" / "overlay.html");
         return env_root_.string();
       }},
      {"missing folder", [&] { return (dir_ / "nowhere").string(); }},
      {"not valid UTF-8", [&] {
         // The byte FF cannot occur in UTF-8. The marker is put in place below, so the name is the
         // one thing that can rule this folder out.
         const fs::path odd = dir_ / "odd\xFF";
         put(odd / "overlay" / "overlay.html", "");
         return odd.string();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(env_root_);
    AppPathSources s = installed();
    s.gc_root = c.stage();
    EXPECT_EQ(resolve_app_paths(s).data_root, app_data_);
  }
}

TEST_F(DataRootTest, relative_gc_root_is_used_unchanged) {
  put(env_root_ / "overlay" / "overlay.html", "");
  // The working directory belongs to the whole process, so it is put back straight after the call
  // and before the results are compared.
  const fs::path before = fs::current_path();
  fs::current_path(dir_.path());
  AppPathSources s = installed();
  s.gc_root = "env-root";
  const AppPaths paths = resolve_app_paths(s);
  fs::current_path(before);
  // The root is not made absolute: the script path, for example, is expected as
  // env-root/tts/server.py.
  expect_tree_paths(paths, fs::path("env-root"));
}

TEST_F(DataRootTest, development_build_uses_its_own_resources_copy) {
  put(build_ / "resources" / "overlay" / "overlay.html", "");
  struct Case {
    const char* what;
    fs::path executable;
    bool development;
  };
  // The sibling build-other starts with the same letters as build, so the comparison must go by
  // whole path components and not by text prefix. None of the build executables is created, so the
  // paths alone decide.
  const std::vector<Case> cases = {
      {"executable in the build folder", build_ / "glowcast", true},
      {"executable deeper in the build folder", build_ / "tests" / "app" / "app_tests", true},
      {"sibling folder with the same prefix", dir_ / "build-other" / "glowcast", false},
      {"installed elsewhere", install_ / "glowcast", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppPathSources s = installed();
    s.executable = c.executable;
    const AppPaths paths = resolve_app_paths(s);
    if (c.development) {
      expect_tree_paths(paths, build_ / "resources");
    } else {
      EXPECT_EQ(paths.data_root, app_data_);
    }
  }
  // Without the marker in the build's copy, a development build runs as installed.
  fs::remove(build_ / "resources" / "overlay" / "overlay.html");
  AppPathSources s = installed();
  s.executable = build_ / "glowcast";
  EXPECT_EQ(resolve_app_paths(s).data_root, app_data_);
}

TEST_F(DataRootTest, installed_program_refreshes_shipped_files_and_keeps_user_files) {
  const AppPaths first = resolve_app_paths(installed());
  EXPECT_EQ(first.data_root, app_data_);
  // Scripts are used from the resource folder and not copied. They are not staged either, so the
  // path is formed without checking that the file exists.
  EXPECT_EQ(first.tts_server_script, install_ / "resources" / "tts" / "server.py");
  EXPECT_EQ(first.tiktok_helper_script, install_ / "resources" / "chat" / "tiktok_helper.py");
  EXPECT_EQ(slurp(app_data_ / "overlay" / "overlay.html"), "shipped page");
  EXPECT_EQ(slurp(app_data_ / "overlay" / "alerts" / "alert.js"), "shipped script");
  EXPECT_EQ(slurp(app_data_ / "streamdeck" / "README.txt"), "shipped readme");

  // Between two starts the user edits a shipped page, deletes another and adds files of their own.
  put(app_data_ / "overlay" / "overlay.html", "edited by the user");
  fs::remove(app_data_ / "overlay" / "alerts" / "alert.js");
  put(app_data_ / "overlay" / "mine.html", "user page");
  put(app_data_ / "overlay" / "alerts" / "mine.js", "user script");

  (void)resolve_app_paths(installed());
  // The second start overwrites by name: the edited page and the deleted script come back as
  // shipped, while files without a shipped counterpart stay.
  EXPECT_EQ(slurp(app_data_ / "overlay" / "overlay.html"), "shipped page");
  EXPECT_EQ(slurp(app_data_ / "overlay" / "alerts" / "alert.js"), "shipped script");
  EXPECT_EQ(slurp(app_data_ / "overlay" / "mine.html"), "user page");
  EXPECT_EQ(slurp(app_data_ / "overlay" / "alerts" / "mine.js"), "user script");
}

TEST_F(DataRootTest, packaged_folder_missing_from_resources_is_not_created) {
  fs::remove_all(install_ / "resources" / "streamdeck");
  (void)resolve_app_paths(installed());
  EXPECT_TRUE(fs::exists(app_data_ / "overlay" / "overlay.html"));
  EXPECT_FALSE(fs::exists(app_data_ / "streamdeck"));
}

TEST_F(DataRootTest, copy_skips_links_to_folders_and_copies_linked_files) {
  const fs::path src = dir_ / "src", dst = dir_ / "dst";
  put(dir_ / "outside" / "secret.txt", "outside the tree");
  put(src / "page.html", "page");
  fs::create_symlink(dir_ / "outside", src / "linked-folder");
  // Following this link would descend into src again and again without end.
  fs::create_symlink(src, src / "loop");  // a link back up the tree
  fs::create_symlink(dir_ / "outside" / "secret.txt", src / "linked-file.txt");
  fs::create_symlink(dir_ / "nothing-there", src / "dangling");
  ASSERT_TRUE(copy_dir_recursive(src, dst));
  EXPECT_EQ(slurp(dst / "page.html"), "page");
  // symlink_status looks at the link itself. A plain exists follows it and would report a copied
  // dangling link as absent.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "linked-folder")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "loop")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "dangling")));
  EXPECT_FALSE(fs::is_symlink(dst / "linked-file.txt"));
  EXPECT_EQ(slurp(dst / "linked-file.txt"), "outside the tree");
}

TEST_F(DataRootTest, copy_replaces_a_link_in_the_target_instead_of_writing_through_it) {
  const fs::path src = dir_ / "src", dst = dir_ / "dst";
  put(src / "page.html", "shipped");
  put(dir_ / "elsewhere.html", "not ours");
  fs::create_directories(dst);
  // Opening dst/page.html for writing would follow this link and change elsewhere.html.
  fs::create_symlink(dir_ / "elsewhere.html", dst / "page.html");
  ASSERT_TRUE(copy_dir_recursive(src, dst));
  // Reading follows links too, so this would also hold after a write through the link. The next
  // check tells the two apart.
  EXPECT_EQ(slurp(dst / "page.html"), "shipped");
  EXPECT_EQ(slurp(dir_ / "elsewhere.html"), "not ours");
}

TEST_F(DataRootTest, copy_from_a_missing_or_non_folder_source_does_nothing) {
  put(dir_ / "a-file", "x");
  for (const fs::path& src : {dir_ / "missing", dir_ / "a-file"}) {
    SCOPED_TRACE(src.string());
    // A source that is not a folder counts as success with nothing to do, and not even an empty
    // target is made.
    EXPECT_TRUE(copy_dir_recursive(src, dir_ / "dst"));
    EXPECT_FALSE(fs::exists(dir_ / "dst"));
  }
}

TEST_F(DataRootTest, copy_leaves_no_temporary_files) {
  const fs::path dst = dir_ / "dst";
  // Copied twice because the first run creates the files and the second replaces existing ones.
  ASSERT_TRUE(copy_dir_recursive(install_ / "resources", dst));
  ASSERT_TRUE(copy_dir_recursive(install_ / "resources", dst));
  std::vector<std::string> names;
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  for (auto& e : fs::recursive_directory_iterator(dst)) names.push_back(fs::relative(e.path(), dst).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"overlay", "overlay/alerts", "overlay/alerts/alert.js",
                                             "overlay/overlay.html", "streamdeck", "streamdeck/README.txt"}));
}

TEST_F(DataRootTest, ensure_data_dirs_creates_the_two_folders_and_changes_nothing_existing) {
  const fs::path root = dir_ / "root";
  gc::app::ensure_data_dirs(root, root / "voices");
  EXPECT_TRUE(fs::is_directory(root / "imported" / "media"));
  EXPECT_TRUE(fs::is_directory(root / "voices"));
  put(root / "imported" / "media" / "clip.mp3", "sound");
  put(root / "voices" / "mine.onnx", "voice");
  gc::app::ensure_data_dirs(root, root / "voices");
  EXPECT_EQ(slurp(root / "imported" / "media" / "clip.mp3"), "sound");
  EXPECT_EQ(slurp(root / "voices" / "mine.onnx"), "voice");
  // A data root that cannot be created is silent.
  put(dir_ / "blocker", "x");
  // The parent is a regular file, so neither folder can be made. The call must return without
  // throwing.
  gc::app::ensure_data_dirs(dir_ / "blocker" / "root", dir_ / "blocker" / "voices");
  EXPECT_EQ(slurp(dir_ / "blocker"), "x");
}

// Restores one environment variable when the test ends.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old text is copied before the change, since setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set, so the destructor unsets it again instead of leaving an
  // empty value.
  std::optional<std::string> old_;
};

TEST_F(DataRootTest, system_sources_follow_the_environment) {
  struct Case {
    const char* xdg;
    const char* home;
    std::optional<fs::path> app_data;
  };
  // A relative XDG_DATA_HOME is treated like an unset one: with HOME=/home/u both give
  // /home/u/.local/share plus the application's folder.
  const std::vector<Case> cases = {
      {"/srv/data", "/home/u", fs::path("/srv/data/app.glowcast.glowcast")},
      {"relative/data", "/home/u", fs::path("/home/u/.local/share/app.glowcast.glowcast")},
      {nullptr, "/home/u", fs::path("/home/u/.local/share/app.glowcast.glowcast")},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg), home("HOME", c.home);
    EXPECT_EQ(gc::app::system_app_path_sources().app_data_dir(), c.app_data) << (c.xdg ? c.xdg : "(unset)");
  }
  {
    ScopedEnv root("GC_ROOT", "/some/root");
    EXPECT_EQ(gc::app::system_app_path_sources().gc_root, std::optional<std::string>("/some/root"));
  }
  {
    ScopedEnv root("GC_ROOT", nullptr);
    EXPECT_EQ(gc::app::system_app_path_sources().gc_root, std::nullopt);
  }
  const AppPathSources s = gc::app::system_app_path_sources();
  ASSERT_TRUE(s.executable);
  // This is the name of the test program itself, so renaming that target means changing it here.
  EXPECT_EQ(s.executable->filename(), "app_tests");
  EXPECT_EQ(s.resource_dir(), s.executable->parent_path() / "resources");
  EXPECT_EQ(s.build_dir, fs::path(GC_BINARY_DIR));
}

// Nothing touches the disk before these stops, so the re-executed child leaves nothing behind.
class DataRootDeathTest : public ::testing::Test {
 protected:
  // In this style the child starts the test program afresh and runs the test up to its death
  // statement, so threads of the parent do not matter.
  static void SetUpTestSuite() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(DataRootDeathTest, installed_program_without_its_folders_ends_the_process) {
  AppPathSources no_data;
  no_data.executable = "/opt/glowcast/glowcast";
  no_data.app_data_dir = [] { return std::optional<fs::path>(); };
  no_data.resource_dir = [] { return std::optional<fs::path>("/opt/glowcast/resources"); };
  EXPECT_DEATH((void)resolve_app_paths(no_data), "could not resolve app-data dir");
  AppPathSources no_resources = no_data;
  // With the data folder known, the same call gets further and stops at the resource folder
  // instead.
  no_resources.app_data_dir = [] { return std::optional<fs::path>("/nonexistent/glowcast-data"); };
  no_resources.resource_dir = [] { return std::optional<fs::path>(); };
  EXPECT_DEATH((void)resolve_app_paths(no_resources), "could not resolve resource dir");
}

}  // namespace
