/*
 * Gives each request its single answer and supplies the defaults of a host. A Reply's value,
 * encoded text and error, and the destruction of its last copy, all compete for one flag in the
 * shared channel, and only the one that finds it unset reaches the sink. The remaining functions
 * are fall-backs a concrete host may override: version, site address, missing-state text and
 * folders.
 */
#include "commands/host.hpp"

#include <atomic>

#include "commands/json.hpp"

#ifndef VELMOR_VERSION
#define VELMOR_VERSION "0.0.0"
#endif

namespace commands {

struct Reply::Channel {
  explicit Channel(Sink sink) : sink(std::move(sink)) {}
  // The last copy gone without an answer: a task that never finished. Answering here
  // keeps the interface's call from waiting for ever.
  ~Channel() {
    // The flag is claimed before the sink is looked at, as in the answering methods. This runs on
    // whichever thread drops the last copy, and an exception from the sink would end the process,
    // since a destructor is noexcept.
    if (!done.exchange(true) && sink) {
      sink(false, encode(Json("the command ended without answering")));
    }
  }
  Sink sink;
  // Atomic because copies of a Reply may answer from different threads: exchange lets exactly one
  // of them see false.
  std::atomic<bool> done{false};
};

// A Reply that has been moved from holds no channel, so none of its methods may be called
// afterwards.
Reply::Reply(Sink sink) : channel_(std::make_shared<Channel>(std::move(sink))) {}

// Claiming comes before encoding, so an answer that comes too late costs no encoding.
void Reply::value(const Json& value) {
  if (channel_->done.exchange(true)) return;
  if (channel_->sink) channel_->sink(true, encode(value));
}

void Reply::encoded(EncodedJson value) {
  if (channel_->done.exchange(true)) return;
  if (channel_->sink) channel_->sink(true, std::move(value.text));
}

// The text travels as a JSON string: a"b reaches the sink as "a\"b", quotes included.
void Reply::error(std::string_view text) {
  if (channel_->done.exchange(true)) return;
  if (channel_->sink) channel_->sink(false, encode(Json(std::string(text))));
}

void Reply::send(const Answer& answer) {
  if (answer) {
    value(*answer);
  } else {
    error(answer.error());
  }
}

void Reply::send_encoded(EncodedAnswer answer) {
  if (answer) {
    encoded(std::move(*answer));
  } else {
    error(answer.error());
  }
}

// True from the moment an answer is claimed, so the sink may still be running when this says so.
bool Reply::answered() const { return channel_->done.load(); }

// An empty function is what makes a JsonWriter keep the whole text in its buffer until take().
AnswerPieces answer_pieces(const Call& call) { return call.host ? call.host->answer_pieces() : AnswerPieces{}; }

std::string project_version() { return VELMOR_VERSION; }
// VELMOR_SITE_URL gets no default above, unlike the version, so it must be defined by the time
// this line is compiled.
std::string configured_site() { return VELMOR_SITE_URL; }

std::string Host::app_version() const { return project_version(); }

std::string Host::site_base() const { return configured_site(); }

std::string Host::missing_state_text(std::string_view command, std::string_view state) const {
  return "command " + std::string(command) + " needs the application state " + std::string(state) +
         ", which has not been registered";
}

std::expected<std::filesystem::path, std::string> Host::folder(Folder) const {
  return std::unexpected(std::string("this host keeps no application folders"));
}

}  // namespace commands
