#include "desktop/automation.hpp"

#include <cstring>

#include <spdlog/spdlog.h>
#include <webkit2/webkit2.h>

#include "desktop/host.hpp"

namespace desktop {
namespace {

// The driver asks for a browsing context when its session starts: that is the main window,
// already open. Windows the program opens later are driven as they come (their views are
// made for automation too); the driver cannot open windows of its own.
WebKitWebView* on_create_web_view(WebKitAutomationSession*, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  WebKitWebView* main = host->web_view("main");
  if (!main || !webkit_web_view_is_controlled_by_automation(main)) return nullptr;
  static bool handed = false;
  if (handed) return nullptr;
  handed = true;
  return main;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* host = static_cast<DesktopHost*>(data);
  spdlog::info("a WebDriver session started");
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, host->app().product_name.c_str());
  const auto& version = host->app().version;
  webkit_application_info_set_version(info, version.major, version.minor, version.patch);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), host);
}

}  // namespace

bool take_automation_switch(int& argc, char** argv) {
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], automation_switch) == 0) found = true;
    else argv[kept++] = argv[i];
  }
  if (kept < argc) argv[kept] = nullptr;
  argc = kept;
  return found;
}

void allow_automation(WebKitWebContext* context, DesktopHost& host) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &host);
}

}  // namespace desktop
