#include "desktop/appearance.hpp"

#include <cmath>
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

// The theme's own tooltip background, asked while the provider holds no rule for tooltips.
GdkRGBA theme_tooltip_background(GdkScreen* screen) {
  GtkWidgetPath* path = gtk_widget_path_new();
  gtk_widget_path_append_type(path, GTK_TYPE_WINDOW);
  gtk_widget_path_iter_set_object_name(path, 0, "tooltip");
  gtk_widget_path_iter_add_class(path, 0, GTK_STYLE_CLASS_BACKGROUND);
  GtkStyleContext* context = gtk_style_context_new();
  gtk_style_context_set_screen(context, screen);
  gtk_style_context_set_path(context, path);
  GdkRGBA* colour = nullptr;
  gtk_style_context_get(context, GTK_STATE_FLAG_NORMAL, GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &colour, nullptr);
  GdkRGBA found = colour ? *colour : GdkRGBA{0, 0, 0, 1};
  if (colour) gdk_rgba_free(colour);
  g_object_unref(context);
  gtk_widget_path_unref(path);
  return found;
}

// Themes draw tooltips translucent and rounded for a compositor to blend over the window. With
// none, X shows what lies under the translucency as black: a black box, black corners. There
// a tooltip is drawn opaque and square, in the colour it would show over the window.
std::string tooltip_rule(GdkScreen* screen, const theme::Rgba& background) {
  if (!screen || gdk_screen_is_composited(screen)) return {};
  GdkRGBA own = theme_tooltip_background(screen);
  auto over = [&](double channel, unsigned char under) {
    return static_cast<unsigned char>(std::lround(255 * channel * own.alpha + under * (1 - own.alpha)));
  };
  theme::Rgba flat{over(own.red, background.red), over(own.green, background.green), over(own.blue, background.blue), 255};
  return " tooltip.background { background-color: " + css_colour(flat) + "; border-radius: 0; }";
}

theme::Rgba shown_background = theme::light_background;

void on_composited_changed(GdkScreen*, gpointer) { show_appearance(shown_background); }

}  // namespace

void show_appearance(const theme::Rgba& background) {
  shown_background = background;
  // The menu bar has no background of its own: its text must suit the window's.
  bool dark = background == theme::dark_background;
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
  std::string rule = std::string("window.") + themed_class + " { background-color: " + css_colour(background) + "; }";
  gtk_css_provider_load_from_data(background_provider(), rule.c_str(), -1, nullptr);
  GdkScreen* screen = gdk_screen_get_default();
  std::string tooltips = tooltip_rule(screen, background);
  if (!tooltips.empty()) gtk_css_provider_load_from_data(background_provider(), (rule + tooltips).c_str(), -1, nullptr);
  // A compositor that starts or stops later changes how tooltips can be drawn.
  static bool following = false;
  if (screen && !following) following = g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), nullptr);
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
