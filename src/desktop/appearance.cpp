#include "desktop/appearance.hpp"

#include <string>
#include <string_view>

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace desktop {
namespace {

constexpr const char* themed_class = "velmor-themed";

std::string css_colour(const theme::Rgba& c) {
  return "rgba(" + std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue) + "," +
         std::to_string(c.alpha / 255.0) + ")";
}

// One provider for the whole screen: a change repaints every window that follows it.
GtkCssProvider* background_provider() {
  static GtkCssProvider* provider = [] {
    GtkCssProvider* made = gtk_css_provider_new();
    if (GdkScreen* screen = gdk_screen_get_default())
      gtk_style_context_add_provider_for_screen(screen, GTK_STYLE_PROVIDER(made),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return made;
  }();
  return provider;
}

bool names_theme(GFile* file) {
  if (!file) return false;
  char* name = g_file_get_basename(file);
  bool theme = name && std::string_view(name) == "theme";
  g_free(name);
  return theme;
}

// The file is replaced whole (written beside it, then renamed over it): any event that ends
// with a file named "theme" in the folder is a new choice.
void on_config_changed(GFileMonitor*, GFile* file, GFile* other, GFileMonitorEvent event, gpointer data) {
  if (event == G_FILE_MONITOR_EVENT_DELETED || event == G_FILE_MONITOR_EVENT_MOVED_OUT) return;
  if (!names_theme(file) && !names_theme(other)) return;
  const auto& config = *static_cast<const std::filesystem::path*>(data);
  auto remembered = theme::remembered(config);
  if (!remembered) return;
  bool system_dark = *remembered == theme::Theme::System && theme::system_prefers_dark();
  show_appearance(theme::background(remembered, system_dark));
}

}  // namespace

void show_appearance(const theme::Rgba& background) {
  // The menu bar has no background of its own: its text must suit the window's.
  bool dark = background == theme::dark_background;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  std::string rule = std::string("window.") + themed_class + " { background-color: " + css_colour(background) + "; }";
  gtk_css_provider_load_from_data(background_provider(), rule.c_str(), -1, nullptr);
}

void follow_appearance(GtkWidget* window) {
  background_provider();
  gtk_style_context_add_class(gtk_widget_get_style_context(window), themed_class);
}

void follow_remembered_theme(const std::filesystem::path& config) {
  std::error_code error;
  std::filesystem::create_directories(config, error);
  GFile* folder = g_file_new_for_path(config.c_str());
  GFileMonitor* monitor = g_file_monitor_directory(folder, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
  g_object_unref(folder);
  if (!monitor) return;
  // The monitor and its folder are kept for the life of the process.
  g_signal_connect(monitor, "changed", G_CALLBACK(on_config_changed), new std::filesystem::path(config));
}

}  // namespace desktop
