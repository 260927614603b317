// The main window's GTK menu bar, drawn from the menu as data (shell/menu): its items carry
// their ids, bindable items their accelerators (never the editing keys the web view keeps),
// and a click goes where the menu's routing says. Installing replaces the whole bar. Main
// thread only; lives as long as its host.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <string_view>

#include "shell/menu.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkAccelGroup GtkAccelGroup;

namespace desktop {

class DesktopHost;

class MenuBar final : public shell::NativeMenu {
 public:
  explicit MenuBar(DesktopHost& host) : host_(host) {}
  ~MenuBar() override;

  // Puts a new bar at the top of the main window; fails when there is no main window.
  std::expected<void, std::string> install(const shell::BuiltMenu& menu) override;

  // Whether a bar is in the main window now (any thread).
  bool installed() const { return installed_; }

  // A click on the item with this id. A click for a page that does not listen yet (it is still
  // loading) is held until it does.
  void clicked(std::string_view id);

  // The page in window `label` began to listen for menu clicks: it gets those held for it.
  void page_listens(std::string_view label);

  // The event a click reaches the pages as.
  static constexpr std::string_view event = "menu";

  // The key on which GTK objects of an item keep its id ("velmor-menu-id").
  static constexpr const char* id_key = "velmor-menu-id";

 private:
  GtkWidget* item_for(const shell::MenuItem& item, GtkAccelGroup* accelerators);
  void send(const std::string& id, const std::string& window);

  // Clicks no page heard yet, oldest first: the id and the window it goes to ("" for every
  // window, which the main window's page answers for). A few at most: a page that never
  // listens cannot gather them without end.
  struct Held {
    std::string id;
    std::string window;
  };
  static constexpr std::size_t max_held = 8;
  std::deque<Held> held_;

  DesktopHost& host_;
  GtkWidget* bar_ = nullptr;
  GtkWidget* window_ = nullptr;  // the window holding the bar and its accelerators
  GtkAccelGroup* accelerators_ = nullptr;
  std::atomic<bool> installed_ = false;
};

}  // namespace desktop
