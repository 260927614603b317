// The seam between the dispatcher and whatever carries requests to it: the desktop shell's
// web view, the loopback HTTP host, and velmor-cli. A host hands each request over with a
// Reply (its answer channel), and offers the commands what only it can: events, the
// application's folders and version, and the states registered at start-up. A host lives
// until the process ends (tasks may still run after a window has gone).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>

#include "base/folders.hpp"
#include "commands/json_writer.hpp"
#include "commands/registry.hpp"

namespace commands {

// The answer channel of one request. Copies share one channel; the first answer is sent
// and any later one is dropped. If every copy goes away unanswered (a task destroyed
// before it finished), the channel answers an error so that no call stays pending.
class Reply {
 public:
  // ok: `json` is the encoded value; otherwise `json` is the error text as a JSON string.
  // Called at most once, on whichever thread answers.
  using Sink = std::function<void(bool ok, std::string json)>;

  explicit Reply(Sink sink);

  void value(const Json& value);        // encoded with invalid UTF-8 replaced, never throws
  void encoded(EncodedJson value);       // sent as it is
  void error(std::string_view text);
  void send(const Answer& answer);       // value or error
  void send_encoded(EncodedAnswer answer);
  bool answered() const;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

// One request as the host delivers it.
struct Request {
  std::string name;
  Json args = Json::object();
  std::string window = "main";  // label of the calling window
  bool raw_body = false;        // a byte body instead of JSON: no argument decodes from it
  Reply reply;
};

// Names of the managed states, as commands ask for them.
namespace state {
inline constexpr std::string_view menu_actions = "MenuActions";
inline constexpr std::string_view watchers = "Watchers";
inline constexpr std::string_view polls = "Polls";
}  // namespace state

// The host's answer_pieces for a call, none without a host.
AnswerPieces answer_pieces(const Call& call);

// The application's own folders (configuration, data, cache, logs).
using Folder = folders::Kind;

// The space the interface leaves for the platform's window controls, and whether a native
// menu bar exists.
struct WindowChrome {
  std::uint32_t leading = 0;
  std::uint32_t trailing = 0;
  bool menu_bar = true;
  bool operator==(const WindowChrome&) const = default;
};

// The build's project version and the configured web site, for callers without a host.
std::string project_version();
std::string configured_site();

class Host {
 public:
  virtual ~Host() = default;

  // Sends an event to every window, or only to the window labelled `target`. Thread-safe.
  virtual void emit(std::string_view event, const Json& payload,
                    std::optional<std::string_view> target = std::nullopt) = 0;

  // The application's own folders, named by the application's identifier (base/folders);
  // the error is the host's text for a folder it cannot name. By default a host has none.
  virtual std::expected<std::filesystem::path, std::string> folder(Folder which) const;

  // The version this application was built as (by default the build's project version).
  virtual std::string app_version() const;

  // The base address of the maker's web site as configured, without a trailing slash.
  virtual std::string site_base() const;

  // Where a command writing a long answer as text may send it piece by piece before it
  // answers: a host that prints the one answer of its process (velmor-cli). A body that
  // sends pieces answers the rest of that text and must not fail after the first piece.
  // None by default: the answer is sent whole.
  virtual AnswerPieces answer_pieces() { return {}; }

  // What the platform draws around the pages, where the host knows; none otherwise.
  virtual std::optional<WindowChrome> chrome() const { return std::nullopt; }

  // Opens or closes the inspector of a window's web view; false when there is none.
  virtual bool toggle_devtools(std::string_view window_label) { return false; }

  // The error text for a command whose managed state has not been registered.
  virtual std::string missing_state_text(std::string_view command, std::string_view state) const;

  // Managed states: registered by the host's setup step, read by the commands that need
  // them. Registering a name again replaces the state.
  template <class T>
  void manage(std::string_view name, std::shared_ptr<T> value) {
    std::lock_guard lock(states_mutex_);
    states_.insert_or_assign(std::string(name), Slot{std::type_index(typeid(T)), std::move(value)});
  }

  // The state registered under `name`, or null when there is none of that type.
  template <class T>
  std::shared_ptr<T> state(std::string_view name) const {
    std::lock_guard lock(states_mutex_);
    auto found = states_.find(name);
    if (found == states_.end() || found->second.type != std::type_index(typeid(T))) return nullptr;
    return std::static_pointer_cast<T>(found->second.value);
  }

  bool has_state(std::string_view name) const {
    std::lock_guard lock(states_mutex_);
    return states_.find(name) != states_.end();
  }

 private:
  struct Slot {
    std::type_index type;
    std::shared_ptr<void> value;
  };
  mutable std::mutex states_mutex_;
  std::map<std::string, Slot, std::less<>> states_;
};

}  // namespace commands
