// The record of a conversion or flattening under way, kept in the repository's common git
// folder from just before its first change until its last step is done. A run that finds
// one finishes that change rather than planning a new one, so a change interrupted at any
// moment is carried through by running the same command again.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "git/runner.hpp"
#include "worktrees/layout.hpp"
#include "worktrees/relinks.hpp"

namespace git::layout {

// What was staged in the checkout that moves: the patch file (empty text when nothing was
// staged) and the unresolved entries as `git ls-files -u -z` wrote them.
struct StagedWork {
  std::string patch;
  std::string unmerged;
  bool operator==(const StagedWork&) const = default;
};

struct ChangeJournal {
  std::variant<LayoutConversion, Flattening> plan;
  StagedWork staged;
  bool restaged = false;  // the staged work is back in the moved checkout's index
  std::vector<Relink> relinks;  // planned with the change, before anything moved
  bool operator==(const ChangeJournal&) const = default;
};

// The journal's bytes, and the journal again from them (none for anything else). Pure.
std::string encode_journal(const ChangeJournal& journal);
std::optional<ChangeJournal> decode_journal(std::string_view bytes);

// The journal in `common`, none when there is none (or it cannot be read).
std::optional<ChangeJournal> read_journal(const std::filesystem::path& common);

// Replaces the journal in `common` atomically.
Result<void> write_journal(const std::filesystem::path& common, const ChangeJournal& journal);

// Removes it; a journal already gone is no failure.
Result<void> remove_journal(const std::filesystem::path& common);

}  // namespace git::layout
