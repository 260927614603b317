// A JSON request body in a file of its own, for `gh api ... --input <file>`: created
// exclusively and readable by this user only, removed when the object goes, whatever the
// outcome of the run that read it. Move-only.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "base/files.hpp"
#include "git/runner.hpp"

namespace github::client {

class TemporaryJson {
 public:
  // Numbers the files of this process; with the process id it keeps names apart.
  static std::atomic<std::uint64_t> NEXT;

  // Writes the value's compact text to a new file in the system temporary folder.
  static git::Result<TemporaryJson> holding(const nlohmann::ordered_json& value);

  const std::string& path() const { return file_.path(); }

 private:
  explicit TemporaryJson(files::TemporaryFile file) : file_(std::move(file)) {}
  files::TemporaryFile file_;
};

}  // namespace github::client
