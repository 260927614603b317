// External applications against a temporary XDG tree: which entries count as installed, which
// one is chosen, and what a launched program receives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "shell/external_apps.hpp"
#include "support/fixture.hpp"

namespace {

namespace fs = std::filesystem;
using external_apps::ExternalApp;
using fixture::read_file;
using fixture::write_file;

// Writes a desktop entry; `extra` lines go into its [Desktop Entry] group.
void entry(const fs::path& folder, const std::string& id, const std::string& exec, const std::string& extra = "") {
  // `extra` is appended as it stands after the Exec line, so each line in it needs its own
  // newline. Name repeats the id on purpose or not, it differs from titles such as "Visual Studio
  // Code", so a test that expects those shows they do not come from the entry.
  write_file(folder / id, "[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + exec + "\n" + extra);
}

// A program that writes each of its arguments, and its working folder, one per line to `out`.
fs::path recorder(const fs::path& dir, const fs::path& out) {
  fs::path script = dir / "record";
  // The output is collected in a .part file and then renamed, so `out` exists only once it is
  // complete. wait_for relies on this, as it reads the file as soon as it appears.
  write_file(script, "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > " +
                         fixture::quote((out.string() + ".part")) + "\nmv " + fixture::quote(out.string() + ".part") +
                         " " + fixture::quote(out.string()) + "\n");
  ::chmod(script.c_str(), 0755);
  return script;
}

std::string wait_for(const fs::path& file) {
  // The launched program runs on its own, so its output is polled for: 200 rounds of 50 ms, about
  // 10 seconds at most. After that the file is read whether or not it exists, and the caller's
  // check decides.
  for (int i = 0; i < 200 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return read_file(file);
}

TEST(ExternalApps, EntriesFoundInTheApplicationsFolders) {
  fixture::TempDir tmp;
  fs::path user = tmp.path() / "user", system = tmp.path() / "system";
  // This id and code.desktop belong to the same row of the editors table, which is why the
  // installed list below shows one row for the two of them.
  entry(system, "code-insiders.desktop", "true %F");
  entry(system, "code.desktop", "true %F");
  entry(user, "code.desktop", "true %F");               // the user's own entry comes first
  entry(user, "org.kde.kate.desktop", "true %U", "Hidden=true\n");  // hides the system's Kate
  entry(system, "org.kde.kate.desktop", "true %U");
  entry(system, "dev.zed.Zed-Preview.desktop", "true %U");
  // TryExec names a program that does not exist, so the entry counts as not installed although its
  // Exec would run. The next entry gives a bare name, sh, which has to be found through the search
  // path.
  entry(system, "sublime_text.desktop", "true %F", "TryExec=/no/such/program\n");
  entry(system, "org.gnome.TextEditor.desktop", "true %U", "TryExec=sh\n");
  write_file(system / "emacs.desktop", "not a desktop entry\n");

  // Folders are given in order of precedence, and the first one holding an id decides for it, even
  // when its entry is hidden: the system's Kate must not show through the user's Hidden=true.
  auto entries = external_apps::find_entries(external_apps::editors(), {user, system});
  EXPECT_EQ(entries.at("code.desktop"), user / "code.desktop");
  EXPECT_FALSE(entries.contains("org.kde.kate.desktop"));
  EXPECT_FALSE(entries.contains("sublime_text.desktop"));
  EXPECT_FALSE(entries.contains("emacs.desktop"));

  // Each row appears once, under its first installed id. Zed is listed through its preview id
  // because that is the only one of its ids present.
  auto apps = external_apps::installed(external_apps::editors(), entries);
  EXPECT_EQ(apps, (std::vector<ExternalApp>{{"code.desktop", "Visual Studio Code"},
                                            {"dev.zed.Zed-Preview.desktop", "Zed"},
                                            {"org.gnome.TextEditor.desktop", "GNOME Text Editor"}}));

  // Any id of an installed row chooses that row, launched by its first installed id;
  // anything else chooses the first installed row.
  const auto& table = external_apps::editors();
  // The id asked for is not installed itself, but it belongs to a row that is, so the row's
  // installed id is answered instead of the fallback.
  EXPECT_EQ(external_apps::resolve(table, entries, "dev.zed.Zed.desktop")->id, "dev.zed.Zed-Preview.desktop");
  EXPECT_EQ(external_apps::resolve(table, entries, "code-insiders.desktop")->id, "code.desktop");
  // A known id whose row has nothing installed is treated like an unknown or empty one and falls
  // back to the first installed row.
  EXPECT_EQ(external_apps::resolve(table, entries, "org.kde.kate.desktop")->id, "code.desktop");
  EXPECT_EQ(external_apps::resolve(table, entries, "nonsense")->id, "code.desktop");
  EXPECT_EQ(external_apps::resolve(table, entries, "")->id, "code.desktop");
  // With no entries there is no row to fall back to, so the answer is empty. Callers have to check
  // it before use.
  EXPECT_EQ(external_apps::resolve(table, {}, "code.desktop"), std::nullopt);
  EXPECT_TRUE(external_apps::installed(table, {}).empty());
}

TEST(ExternalApps, ApplicationFoldersFollowTheEnvironment) {
  setenv("XDG_DATA_HOME", "/data/home", 1);
  // The relative element is dropped, and the trailing slash of /two/ makes no difference to the
  // result. The flatpak and snap folders follow those named by the environment.
  setenv("XDG_DATA_DIRS", "/one:relative:/two/", 1);
  auto folders = external_apps::application_folders();
  // The variables are cleared before the comparison so that later tests in this process do not
  // inherit these made-up paths.
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  EXPECT_EQ(folders, (std::vector<fs::path>{"/data/home/applications", "/one/applications", "/two/applications",
                                            "/data/home/flatpak/exports/share/applications",
                                            "/var/lib/flatpak/exports/share/applications",
                                            "/var/lib/snapd/desktop/applications"}));
}

// The lookup without an entries argument keeps its first answer for the life of the process. An
// earlier call for terminals in the same process would therefore fix the list before this tree
// exists.
TEST(ExternalApps, TerminalsAreLookedUpOncePerProcess) {
  fixture::TempDir tmp;
  setenv("XDG_DATA_HOME", tmp.path().c_str(), 1);
  setenv("XDG_DATA_DIRS", (tmp.path() / "none").c_str(), 1);
  entry(tmp.path() / "applications", "kitty.desktop", "true");
  auto first = external_apps::installed(external_apps::terminals());
  // With the entry gone, a fresh search could not find it in this tree, so an equal second answer
  // has to come from the kept one.
  fs::remove(tmp.path() / "applications" / "kitty.desktop");
  auto second = external_apps::installed(external_apps::terminals());
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
  ASSERT_FALSE(first.empty());
  // Only the front is compared, because the fixed flatpak and snap folders are searched too and
  // may add terminals installed on the machine.
  EXPECT_EQ(first.front(), (ExternalApp{"kitty.desktop", "kitty"}));
  EXPECT_EQ(second, first);
}

TEST(ExternalApps, AnEditorReceivesTheFileAsOneArgument) {
  fixture::TempDir tmp;
  fs::path out = tmp.path() / "arguments";
  entry(tmp.path() / "applications", "code.desktop", recorder(tmp.path(), out).string() + " --new-window %F");
  fs::path root = tmp.path() / "a repo";
  // The name starts with a dash, holds spaces and contains a command substitution. It arrives
  // unchanged only if no shell parses it and it is not split at the spaces.
  write_file(root / "-rf $(touch pwned) x.txt", "text");

  auto launched = external_apps::launch_with_file(tmp.path() / "applications" / "code.desktop",
                                                  root / "-rf $(touch pwned) x.txt");
  ASSERT_TRUE(launched) << launched.error();
  auto lines = wait_for(out);
  // The recorder prints the working folder first, hence the leading newline. The newline on either
  // side of the path shows that it was one whole argument in place of %F.
  EXPECT_NE(lines.find("\n--new-window\n" + (root / "-rf $(touch pwned) x.txt").string() + "\n"), std::string::npos)
      << lines;
  // Had the substitution run, the file would have appeared in the working folder of whichever
  // shell ran it, so both likely folders are checked.
  EXPECT_FALSE(fs::exists(root / "pwned"));
  EXPECT_FALSE(fs::exists(tmp.path() / "pwned"));
}

TEST(ExternalApps, ATerminalStartsInTheFolder) {
  fixture::TempDir tmp;
  fs::path out = tmp.path() / "arguments";
  fs::path folder = tmp.path() / "my repo";
  fs::create_directories(folder);
  // Both extra keys could divert the launch: DBusActivatable by starting the program over D-Bus
  // instead of Exec, and Path by setting the working folder to the root. The requested folder has
  // to win over both.
  entry(tmp.path() / "applications", "org.gnome.Terminal.desktop", recorder(tmp.path(), out).string() + " --window",
        "DBusActivatable=true\nPath=/\n");

  auto launched = external_apps::launch_in_folder(tmp.path() / "applications" / "org.gnome.Terminal.desktop", folder);
  ASSERT_TRUE(launched) << launched.error();
  // The first line is the working folder and the second the only argument. The folder is not added
  // to the arguments, since Exec has no field code for it.
  EXPECT_EQ(wait_for(out), folder.string() + "\n--window\n");
}

TEST(ExternalApps, OnlyWebAddressesReachTheBrowser) {
  const std::string refused = "Only http and https addresses can be opened in a browser";
  // Besides other schemes, the list holds a scheme with nothing after it, one followed only by
  // blanks, and xhttp, which merely contains an accepted scheme.
  for (auto address : {"file:///etc/passwd", "javascript:alert(1)", "/etc/passwd", "example.com", "http://",
                       "https://  ", "mailto:someone@example.com", "ftp://example.com", "", "xhttp://example.com"}) {
    EXPECT_FALSE(external_apps::is_web_url(address)) << address;
    // Only refused addresses go to open_url. The accepted ones below are put to is_web_url alone,
    // so running the test opens no browser.
    auto opened = external_apps::open_url(address);
    ASSERT_FALSE(opened) << address;
    EXPECT_EQ(opened.error(), refused) << address;
  }
  // Surrounding blanks and the case of the scheme do not matter, and a space inside the address is
  // accepted.
  for (auto address : {"https://example.com/a b", "  HTTP://example.com  ", "HtTpS://x"})
    EXPECT_TRUE(external_apps::is_web_url(address)) << address;
}

}  // namespace
