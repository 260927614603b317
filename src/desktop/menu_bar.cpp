/*
 * Builds a GTK menu bar from menu data and carries out its clicks. install makes the widgets, puts
 * the new bar in place of an old one and keeps a pointer to it until the bar is destroyed.
 * Standard items act directly on windows or the main web view through on_standard. The others pass
 * their id through on_item to clicked, where shell::route_click decides what happens. A click
 * meant for a page is emitted at once if that page listens, and otherwise waits in held_ until
 * page_listens sends it.
 */
#include "desktop/menu_bar.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "desktop/host.hpp"
#include "shell/accelerator.hpp"

namespace desktop {
namespace {

using Kind = shell::MenuItem::Kind;
using shell::Standard;

struct Key {
  guint value = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// Turns the toolkit-neutral shortcut into GDK's key value and modifier mask: the character 'q'
// with control becomes GDK_KEY_q with GDK_CONTROL_MASK. A key name, when present, wins over the
// character.
std::optional<Key> key_of(const shell::Accelerator& accelerator) {
  Key key;
  key.value = accelerator.key_name.empty() ? gdk_unicode_to_keyval(accelerator.character)
                                           : gdk_keyval_from_name(accelerator.key_name.c_str());
  int modifiers = 0;
  if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  key.modifiers = GdkModifierType(modifiers);
  // An unknown name comes back from GDK as GDK_KEY_VoidSymbol, which is not zero, so both values
  // are tested. GTK also refuses some keys as accelerators, such as a modifier on its own.
  if (key.value == 0 || key.value == GDK_KEY_VoidSymbol || !gtk_accelerator_valid(key.value, key.modifiers))
    return std::nullopt;
  return key;
}

// The key shown beside an item without making it an accelerator: the editing keys go to the
// focused web view as they are.
void show_key(GtkWidget* item, guint value, GdkModifierType modifiers) {
  GtkWidget* label = gtk_bin_get_child(GTK_BIN(item));
  // gtk_menu_item_new_with_label gives the item a GtkAccelLabel as its child; an item with another
  // kind of child shows no key.
  if (GTK_IS_ACCEL_LABEL(label)) gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), value, modifiers);
}

// A key of 0 means the item neither shows nor registers one.
struct StandardItem {
  const char* label;
  guint key;
  GdkModifierType modifiers;
  bool accelerator;  // registered, rather than only shown
};

// An empty result makes item_for return null, and install then leaves the item out of the menu.
std::optional<StandardItem> standard_item(Standard which) {
  const auto ctrl = GDK_CONTROL_MASK;
  const auto ctrl_shift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
  switch (which) {
    case Standard::hide:
    case Standard::hide_others: return std::nullopt;  // a Linux desktop has no such thing
    case Standard::quit: return StandardItem{"Quit", GDK_KEY_q, ctrl, true};
    case Standard::undo: return StandardItem{"Undo", GDK_KEY_z, ctrl, false};
    case Standard::redo: return StandardItem{"Redo", GDK_KEY_z, ctrl_shift, false};
    case Standard::cut: return StandardItem{"Cut", GDK_KEY_x, ctrl, false};
    case Standard::copy: return StandardItem{"Copy", GDK_KEY_c, ctrl, false};
    case Standard::paste: return StandardItem{"Paste", GDK_KEY_v, ctrl, false};
    case Standard::select_all: return StandardItem{"Select All", GDK_KEY_a, ctrl, false};
    case Standard::minimize: return StandardItem{"Minimize", 0, GdkModifierType(0), false};
    case Standard::maximize: return StandardItem{"Maximize", 0, GdkModifierType(0), false};
    case Standard::full_screen: return StandardItem{"Full Screen", GDK_KEY_F11, GdkModifierType(0), true};
  }
  return std::nullopt;
}

// Null means the item is not an editing command, which sends on_standard on to its switch of
// window actions.
const char* editing_command(Standard which) {
  switch (which) {
    case Standard::undo: return "Undo";
    case Standard::redo: return "Redo";
    case Standard::cut: return WEBKIT_EDITING_COMMAND_CUT;
    case Standard::copy: return WEBKIT_EDITING_COMMAND_COPY;
    case Standard::paste: return WEBKIT_EDITING_COMMAND_PASTE;
    case Standard::select_all: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
    default: return nullptr;
  }
}

// Each standard item's widget has its own copy, freed with the signal connection. The host is only
// borrowed and must outlive the widgets.
struct StandardClick {
  MenuBar* bar;
  DesktopHost* host;
  Standard which;
};

void on_standard(GtkMenuItem*, gpointer data) {
  auto* click = static_cast<StandardClick*>(data);
  DesktopHost& host = *click->host;
  GtkWindow* main = host.gtk_window("main");
  // Editing commands end here even when there is no main web view to receive them.
  if (const char* command = editing_command(click->which)) {
    if (auto* view = host.web_view("main")) webkit_web_view_execute_editing_command(view, command);
    return;
  }
  switch (click->which) {
    case Standard::quit:
      // Each window is asked to close as its close button would, so a page may keep a choice.
      for (const auto& label : host.window_labels())
        if (GtkWindow* window = host.gtk_window(label)) gtk_window_close(window);
      break;
    case Standard::minimize:
      if (main) gtk_window_iconify(main);
      break;
    case Standard::maximize:
      if (main && gtk_window_is_maximized(main)) gtk_window_unmaximize(main);
      else if (main) gtk_window_maximize(main);
      break;
    case Standard::full_screen: {
      if (!main) break;
      // GTK 3 keeps the full-screen state on the GdkWindow, which is null until the window is
      // realized; such a window is simply asked to go full screen.
      GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(main));
      if (surface && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_FULLSCREEN)) gtk_window_unfullscreen(main);
      else gtk_window_fullscreen(main);
      break;
    }
    default: break;
  }
}

void on_item(GtkMenuItem* item, gpointer data) {
  // The string belongs to the widget, so clicked copies it before emitting or holding it.
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), MenuBar::id_key));
  if (id) static_cast<MenuBar*>(data)->clicked(id);
}

// The label of the window that has the keyboard focus, if any.
std::optional<std::string> focused_window(DesktopHost& host) {
  for (const auto& label : host.window_labels()) {
    GtkWindow* window = host.gtk_window(label);
    if (window && gtk_window_is_active(window)) return label;
  }
  return std::nullopt;
}

}  // namespace

MenuBar::~MenuBar() {
  if (accelerators_) g_object_unref(accelerators_);
}

// Returns a new widget for the caller to put in a menu, or null when the item has no place on this
// desktop.
GtkWidget* MenuBar::item_for(const shell::MenuItem& item, GtkAccelGroup* accelerators) {
  if (item.kind == Kind::separator) return gtk_separator_menu_item_new();
  if (item.kind == Kind::standard) {
    auto standard = standard_item(item.standard);
    if (!standard) return nullptr;
    GtkWidget* widget = gtk_menu_item_new_with_label(standard->label);
    if (standard->key != 0) {
      if (standard->accelerator)
        gtk_widget_add_accelerator(widget, "activate", accelerators, standard->key, standard->modifiers, GTK_ACCEL_VISIBLE);
      else
        show_key(widget, standard->key, standard->modifiers);
    }
    auto* click = new StandardClick{this, &host_, item.standard};
    g_signal_connect_data(widget, "activate", G_CALLBACK(on_standard), click,
                          [](gpointer data, GClosure*) { delete static_cast<StandardClick*>(data); }, GConnectFlags(0));
    return widget;
  }
  GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
  // The widget gets its own copy of the id, because clicks come long after the menu data passed to
  // install may be gone.
  g_object_set_data_full(G_OBJECT(widget), id_key, g_strdup(item.id.c_str()), g_free);
  if (auto accelerator = shell::menu_accelerator(item.shortcut)) {
    // A key the toolkit cannot read leaves the item without one; the list still names it.
    if (auto key = key_of(*accelerator))
      gtk_widget_add_accelerator(widget, "activate", accelerators, key->value, key->modifiers, GTK_ACCEL_VISIBLE);
  }
  g_signal_connect(widget, "activate", G_CALLBACK(on_item), this);
  return widget;
}

std::expected<void, std::string> MenuBar::install(const shell::BuiltMenu& menu) {
  GtkWindow* main = host_.gtk_window("main");
  GtkWidget* box = main ? gtk_bin_get_child(GTK_BIN(main)) : nullptr;
  // Checked before anything is built, so a failed install leaves an existing bar as it was. The
  // bar needs a GtkBox as the window's child to be packed into.
  if (!main || !GTK_IS_BOX(box)) return std::unexpected(std::string("the main window is not open"));

  GtkAccelGroup* accelerators = gtk_accel_group_new();
  GtkWidget* bar = gtk_menu_bar_new();
  for (const auto& submenu : menu.submenus) {
    GtkWidget* title = gtk_menu_item_new_with_label(submenu.title.c_str());
    GtkWidget* items = gtk_menu_new();
    gtk_menu_set_accel_group(GTK_MENU(items), accelerators);
    // For example, separator, A, separator, separator, B becomes A, separator, B.
    bool after_separator = true;  // no separator first, none twice
    for (const auto& item : submenu.items) {
      if (item.kind == Kind::separator && after_separator) continue;
      GtkWidget* widget = item_for(item, accelerators);
      // Skipped before after_separator changes, so two separators around a left-out item still
      // collapse into one.
      if (!widget) continue;
      after_separator = item.kind == Kind::separator;
      gtk_menu_shell_append(GTK_MENU_SHELL(items), widget);
    }
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), items);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), title);
  }

  // The new bar replaces the old one in place; so do its accelerators.
  if (bar_) gtk_widget_destroy(bar_);
  if (accelerators_) {
    if (window_) gtk_window_remove_accel_group(GTK_WINDOW(window_), accelerators_);
    g_object_unref(accelerators_);
  }
  // Packing puts the bar after the box's other children, so it is then moved to position 0, the
  // top.
  gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box), bar, 0);
  gtk_window_add_accel_group(main, accelerators);
  gtk_widget_show_all(bar);
  // A borrowed pointer: the box owns the bar, and the destroy handler below clears this field.
  bar_ = bar;
  window_ = GTK_WIDGET(main);
  accelerators_ = accelerators;
  // The bar goes with its window.
  g_signal_connect(bar, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer data) {
                     auto* self = static_cast<MenuBar*>(data);
                     // The destruction of a bar that is no longer current must not clear the state
                     // of its successor.
                     if (self->bar_ != widget) return;
                     self->bar_ = nullptr;
                     self->window_ = nullptr;
                     self->installed_ = false;
                   }),
                   this);
  // On a replacement, the old bar's destroy handler has just set this to false, so it is set only
  // after that.
  installed_ = true;
  return {};
}

void MenuBar::clicked(std::string_view id) {
  bool main_exists = host_.gtk_window("main") != nullptr;
  auto focused = focused_window(host_);
  // The view points into `focused`, which therefore has to stay alive through this call.
  auto route = shell::route_click(id, main_exists, focused ? std::optional<std::string_view>(*focused) : std::nullopt);
  using K = shell::ClickRoute::Kind;
  switch (route.kind) {
    case K::drop: break;
    case K::reload:
      if (auto* view = host_.web_view(route.window))
        webkit_web_view_evaluate_javascript(view, "window.location.reload()", -1, nullptr, nullptr, nullptr, nullptr,
                                            nullptr);
      break;
    case K::devtools: host_.toggle_devtools(route.window); break;
    case K::close:
      if (GtkWindow* window = host_.gtk_window(route.window)) gtk_window_close(window);
      break;
    case K::emit: {
      // An empty window means a click for every window; the main page then decides whether it is
      // sent or held.
      const std::string& listener = route.window.empty() ? std::string("main") : route.window;
      if (host_.has_listener(event, listener)) return send(std::string(id), route.window);
      // A ninth click pushes out the oldest of the eight held.
      if (held_.size() == max_held) held_.pop_front();
      // Keeps the routed window rather than `listener`, so an empty one still reaches every window
      // when sent later.
      held_.push_back({std::string(id), route.window});
      break;
    }
  }
}

void MenuBar::send(const std::string& id, const std::string& window) {
  if (window.empty()) host_.emit(event, bridge::Json(id));
  else host_.emit(event, bridge::Json(id), window);
}

void MenuBar::page_listens(std::string_view label) {
  // The queue is emptied first, and clicks for other pages are put back in their order. With
  // clicks held for "", "settings" and "main", the label "main" sends the first and third and
  // keeps the second.
  std::deque<Held> waiting;
  waiting.swap(held_);
  for (auto& click : waiting) {
    if ((click.window.empty() ? "main" : click.window) == label) send(click.id, click.window);
    else held_.push_back(std::move(click));
  }
}

}  // namespace desktop
