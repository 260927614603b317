/*
 * Carries the program from its arguments to the end of the process. `run` gathers switches and
 * environment variables into `Settings`, hands them to `start`, enters the main loop and then
 * leaves without unwinding. `start` works in a fixed order: the application context comes first
 * because logging needs its identifier, and the rendering and visual choices are environment
 * variables, so they are set before GTK is initialised. Only then are the host, the theme
 * background and the main window made, with the menu bar and the states following once the window
 * exists.
 */
#include "desktop/start.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include <gtk/gtk.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "app/context.hpp"
#include "app/registration.hpp"
#include "base/crash_trace.hpp"
#include "base/folders.hpp"
#include "base/heap.hpp"
#include "desktop/appearance.hpp"
#include "desktop/automation.hpp"
#include "desktop/input_gate.hpp"
#include "desktop/menu_bar.hpp"
#include "desktop/restart.hpp"
#include "desktop/visuals.hpp"
#include "shell/theme.hpp"

namespace desktop {
namespace {

// In bytes, 8 * 1024 * 1024 = 8388608. The failure message in `build_context` spells the size out,
// so change both together.
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Builds the application context on a thread with an 8 MiB stack and waits for it.
context::AppContext build_context() {
  // Lives on the caller's stack and is written by the thread. The outer optional stays empty until
  // the thread stores something, which keeps "no result" apart from a reported error.
  struct Slot {
    std::optional<std::expected<context::AppContext, std::string>> result;
  } slot;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_t thread;
  // The `&&` skips creation when the stack size is refused, so the build never runs on a
  // default-sized stack.
  bool started = pthread_attr_setstacksize(&attributes, kContextStack) == 0 &&
                 pthread_create(
                     &thread, &attributes,
                     [](void* data) -> void* {
                       auto* s = static_cast<Slot*>(data);
                       try {
                         // An exception leaving a thread's start function would terminate the
                         // process, so it is turned into an error the waiting caller can print.
                         s->result = context::build();
                       } catch (const std::exception& error) {
                         s->result = std::unexpected(std::string(error.what()));
                       }
                       return nullptr;
                     },
                     &slot) == 0;
  // The attributes are read only at creation, so they can go while the thread still runs.
  pthread_attr_destroy(&attributes);
  if (!started) {
    std::fputs("unable to create thread with 8MiB stack\n", stderr);
    std::abort();
  }
  // Joining makes the thread's write to `slot` visible here and keeps `slot` alive for as long as
  // the thread uses it.
  pthread_join(thread, nullptr);
  if (!slot.result || !*slot.result) {
    std::fprintf(stderr, "the generated application context failed during creation: %s\n",
                 slot.result ? slot.result->error().c_str() : "no result");
    std::exit(101);
  }
  return std::move(**slot.result);
}

// Info to standard output and to "<log folder>/Velmor.log".
void start_logging(const context::AppContext& app) {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>());
  // The file is optional: with no log folder, or a file that cannot be opened, logging goes on
  // with the console sink alone.
  if (auto folder = folders::application(folders::Kind::log, app.identifier)) {
    // Deliberately not examined: if the folder could not be made, opening the file below fails and
    // reports it.
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    try {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>((*folder / (app.product_name + ".log")).string()));
    } catch (const spdlog::spdlog_ex& failure) {
      // The logger does not exist yet, so this goes straight to the error stream.
      std::cerr << "could not open the log file: " << failure.what() << "\n";
    }
  }
  auto logger = std::make_shared<spdlog::logger>("velmor", sinks.begin(), sinks.end());
  logger->set_level(spdlog::level::info);
  // Info lines may sit in the file buffer until a warning arrives or `run` flushes at the end.
  logger->flush_on(spdlog::level::warn);
  spdlog::set_default_logger(logger);
  // What GTK, GLib and WebKit report goes to the same log.
  g_log_set_default_handler(
      [](const char* domain, GLogLevelFlags level, const char* message, gpointer) {
        // Masks rather than equality, because GLib can add flag bits to the level: a warning
        // marked fatal still maps to warn. Whatever ends up as debug is dropped by the info
        // threshold set above.
        auto lvl = (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) ? spdlog::level::err
                   : (level & G_LOG_LEVEL_WARNING)                      ? spdlog::level::warn
                   : (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) ? spdlog::level::info
                                                                         : spdlog::level::debug;
        spdlog::log(lvl, "{}: {}", domain ? domain : "glib", message ? message : "");
      },
      nullptr);
}

// Without a GPU render node WebKit's accelerated compositing has nothing to run on.
void choose_rendering() {
  bool render_node = false;
  std::error_code error;
  // With the error code overload a missing /dev/dri gives an empty range instead of throwing, and
  // so counts as no render node.
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) render_node = true;
  // The final 0 leaves a value already in the environment alone.
  if (!render_node) setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
}

}  // namespace

std::expected<std::unique_ptr<DesktopHost>, int> start(int& argc, char**& argv, Settings settings) {
  // Has to come before `gtk_init_check`, which removes the options it recognises from `argv`.
  remember_arguments(argv);
  context::AppContext app = build_context();
  start_logging(app);
  choose_rendering();
  choose_visuals();

  // Plain GTK start-up: no GApplication, whose option parsing would refuse options such as
  // a web driver's.
  g_set_prgname(app.identifier.c_str());
  g_set_application_name(app.product_name.c_str());  // how notifications name the application
  // Unlike `gtk_init`, this returns false instead of ending the process, which lets the caller
  // receive an exit status.
  const bool opened = gtk_init_check(&argc, &argv);
  // Comes before the result is tested, so the probe connection is closed on the failing path too.
  release_visuals_probe();
  if (!opened) {
    std::fputs("velmor: cannot open a display\n", stderr);
    return std::unexpected(1);
  }
  keep_input_in_order();

  auto host = std::make_unique<DesktopHost>(app, std::move(settings));

  // The setup step.
  std::optional<theme::Theme> remembered;
  // Without a config folder nothing is remembered: the background is then worked out from an empty
  // theme and the system's preference, and no theme is followed.
  auto config = host->folder(commands::Folder::config);
  if (config) remembered = theme::remembered(*config);
  bool system_dark = theme::system_prefers_dark();  // asked at every start
  auto background = theme::background(remembered, system_dark);
  show_appearance(background);
  if (config) follow_remembered_theme(*config);

  const context::WindowConfig* main = context::find_window(host->app(), "main");
  if (!main) {
    std::fputs("no main window is declared in the application configuration\n", stderr);
    app::register_states(*host);
    return host;
  }
  WindowSpec spec;
  spec.window.label = main->label;
  spec.window.url = main->url;
  spec.window.title = main->title;
  spec.window.width = main->width;
  spec.window.height = main->height;
  spec.window.min_width = main->min_width;
  spec.window.min_height = main->min_height;
  // The same colour just given to `show_appearance`, so the window and the web view agree before
  // the page paints.
  spec.background = background;
  spec.fit_to_screen = true;
  if (auto opened = host->open_window(spec); !opened) {
    std::fprintf(stderr, "could not open the main window: %s\n", opened.error().c_str());
    return std::unexpected(1);
  }
  // The menu bar lives in the main window; its page cannot ask anything before the loop runs.
  host->manage<shell::NativeMenu>(shell::native_menu_state, std::make_shared<MenuBar>(*host));
  app::register_states(*host);
  // Reached only with the main window open, since the paths without one return earlier.
  app::start_background_work();
  return host;
}

void run(int argc, char** argv) {
  crash_trace::install("velmor");
  memory::share_one_arena();
  Settings settings;
  // Taken out before `start` passes the arguments on to GTK. The script variable below counts only
  // when this switch was given, so this line must stay ahead of it.
  settings.automation = take_automation_switch(argc, argv);
  // An empty value counts as unset, which leaves `dev_url` empty.
  if (const char* dev = std::getenv("VELMOR_DEV_URL"); dev && *dev) settings.dev_url = dev;
  if (const char* script = std::getenv("VELMOR_AUTOMATION_SCRIPT"); settings.automation && script)
    settings.automation_script = script;
  // VELMOR_WEB_CONSOLE=1 when looking into a page: its console messages go to stdout.
  if (const char* console = std::getenv("VELMOR_WEB_CONSOLE"); console && *console && std::string_view(console) != "0")
    settings.web_console = true;
  auto host = start(argc, argv, std::move(settings));
  if (!host) std::exit(host.error());
  (*host)->run_loop();
  // `_Exit` runs no destructors or exit handlers, so buffered log lines and standard output have
  // to be flushed by hand first.
  spdlog::default_logger()->flush();
  // Tasks may still hold the host; the process ends here.
  std::fflush(stdout);
  std::_Exit(0);
}

}  // namespace desktop
