/*
 * Writes a push outcome as a JSON object: its kind as the wire name, plus a value holding the
 * commit count or the clashing paths, and no value for a plain push.
 */
#include "repo/sync.hpp"

#include <nlohmann/json.hpp>


namespace git::history {

void to_json(nlohmann::ordered_json& out, const PushOutcome& outcome) {
  out = nlohmann::ordered_json::object();
  out["kind"] = std::string(wire_name(outcome.kind));
  switch (outcome.kind) {
    case PushOutcome::Kind::Pushed:
      break;
    case PushOutcome::Kind::TookInRemoteWorkFirst:
      out["value"] = outcome.count;
      break;
    case PushOutcome::Kind::NeedsResolving:
      out["value"] = outcome.paths;
      break;
  }
}

}  // namespace git::history
