// The self-update plugin's commands: `check` reads the manifest and keeps an update newer than
// this build under a number the page holds; `download_and_install` downloads that update,
// reports its progress to the calling window as "update-progress" events and installs it once
// its signature verifies. Both answer from threads of their own; pending updates live as long
// as the process.
#pragma once

#include "bridge/app_host.hpp"

namespace bridge::updater {

// Answers null, or {rid, currentVersion, version, date, body}.
void check(AppHost& host, const Caller& caller, const Json& args, commands::Reply reply);

// {rid}: answers null once the new program is in place, or the reason it is not.
void download_and_install(AppHost& host, const Caller& caller, const Json& args, commands::Reply reply);

// The event each progress step is sent as: {event: "Started", data: {contentLength}},
// {event: "Progress", data: {chunkLength}}, {event: "Finished"}.
inline constexpr std::string_view kProgressEvent = "update-progress";

}  // namespace bridge::updater
