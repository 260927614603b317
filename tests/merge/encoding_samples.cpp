/*
 * Builds sample values of the merge answers, each paired with a name and the type it is meant to
 * match. The views come from the real writer and are parsed back into JSON, while the enums go
 * through their wire names. Results are collected in one list, which the function returns.
 */
#include "support/encoding_samples.hpp"

#include <string_view>
#include <vector>

#include "merge/commands.hpp"
#include "merge/merge.hpp"
#include "merge/operations.hpp"
#include "merge/rerere.hpp"
#include "merge/stopped.hpp"

namespace encoding_samples {

std::vector<Sample> merge() {
  using Json = nlohmann::ordered_json;
  namespace m = git::merge;
  namespace ops = git::operations;
  // A conflict, a change of one side, a change of the other, and untouched lines around.
  const m::Lines base{"a", "b", "c", "d", "e"};
  const m::Lines ours{"a", "B1", "c", "d", "E"};
  const m::Lines theirs{"a", "B2", "C", "d", "e"};
  const auto chunks = m::split_into_chunks(base, ours, theirs);
  std::vector<Sample> samples{
      {"merge view", "MergeView",
       Json::parse(m::view_json("a.txt", chunks, base, ours, theirs, {{1, m::MergeSide::Both}}, m::ConflictShape::Text))},
      {"merge view of a deleted file", "MergeView",
       Json::parse(m::view_json("gone.txt", {}, {}, {}, {}, {}, m::ConflictShape::DeletedByThem))},
      {"recorded resolutions", "RerereState", Json(git::rerere::RerereState{true, {"a.txt"}, {"b.txt"}})},
  };
  // The shapes are listed by hand, so a new one gets a sample only when it is added here.
  for (auto shape : {m::ConflictShape::Text, m::ConflictShape::Binary, m::ConflictShape::DeletedByThem,
                     m::ConflictShape::DeletedByUs, m::ConflictShape::BothDeleted}) {
    samples.push_back({"conflict shape", "ConflictShape", Json(m::wire_name(shape))});
  }
  for (auto outcome : {ops::OperationOutcome::Completed, ops::OperationOutcome::Conflicted}) {
    samples.push_back({"operation outcome", "OperationOutcome", Json(ops::wire_name(outcome))});
  }
  for (auto stopped : {ops::StoppedOperation::Merge, ops::StoppedOperation::Rebase, ops::StoppedOperation::CherryPick,
                       ops::StoppedOperation::Revert}) {
    samples.push_back({"stopped operation", "StoppedOperation", Json(ops::wire_name(stopped))});
  }
  return samples;
}

}  // namespace encoding_samples
