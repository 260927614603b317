// Automation: a WebDriver server (WebKitWebDriver) starts the program with `--automation` to
// drive its windows. Only then does the web context accept the driver's session and are the
// windows' web views made for it; without the switch nothing here runs. Lives as long as the
// web context.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace desktop {

class DesktopHost;

// The switch a WebDriver server passes; read from the command line only.
inline constexpr const char* automation_switch = "--automation";

// Whether the command line holds the switch; removes it, so GTK never sees it.
bool take_automation_switch(int& argc, char** argv);

// Lets a driver's session into `context`: its first browsing context is the main window.
void allow_automation(WebKitWebContext* context, DesktopHost& host);

}  // namespace desktop
