// Repositories made once per build of a test program and copied for each case, so a case
// starts from its history without running git to make it again. Copies are relocated (the
// paths git stored inside .git follow the copy) and their indexes refreshed.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace fixture {

class Seed {
 public:
  // `make` fills an empty folder with real repositories; it runs once, the first time any
  // process of this build of the program asks for a copy.
  using Recipe = std::function<void(const std::filesystem::path& folder)>;
  Seed(std::string name, Recipe make) : name_(std::move(name)), make_(std::move(make)) {}

  // Copies the seeded folder's contents into `into` (absent or empty).
  void copy_to(const std::filesystem::path& into) const;

 private:
  const std::filesystem::path& folder() const;

  std::string name_;
  Recipe make_;
  mutable std::once_flag made_;
  mutable std::filesystem::path folder_;
  mutable std::string origin_;  // where the recipe made it: the paths git wrote name this
};

}  // namespace fixture
