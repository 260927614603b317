// Self-update: the update manifest (version, notes, publication date, and per platform the
// package's address and minisign signature), the check against this build's version, and the
// download that replaces the installed program only once its signature verifies. Blocking
// calls; the bridge runs them on threads of their own.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/context.hpp"

namespace updates {

// This machine's entry in the manifest's platforms.
inline constexpr std::string_view kPlatform = "linux-x86_64";

struct Update {
  std::string version;  // as the manifest writes it, without a leading "v"
  std::string notes;
  std::string date;
  std::string url;
  std::string signature;  // base64 text of the signature file
  std::optional<std::size_t> size;  // the package's size in bytes, when the manifest states it
};

// What an update may take, whatever a server sends. Tests lower them.
struct Limits {
  std::size_t manifest = std::size_t{1} << 20;
  std::size_t package = std::size_t{1} << 30;  // the ceiling; a stated size must be within it
  // A download slower than `stall_rate` bytes a second for `stall_time` has stalled.
  std::size_t stall_rate = 1024;
  std::chrono::milliseconds stall_time{std::chrono::seconds(60)};
  // The whole download's deadline: `deadline_base` plus the stated size at `least_rate`
  // bytes a second, or `unsized_deadline` when the manifest states no size. A server that
  // trickles just above the stall rate would otherwise hold the one installation for days.
  std::size_t least_rate = 64 * 1024;
  std::chrono::milliseconds deadline_base{std::chrono::minutes(5)};
  std::chrono::milliseconds unsized_deadline{std::chrono::hours(1)};
};

// The deadline of a download of `size` bytes (none: not stated) under `limits`.
std::chrono::milliseconds download_deadline(std::optional<std::size_t> size, const Limits& limits);
Limits limits();
void set_limits(Limits limits);

// The manifest's update for `platform`; the error is one sentence.
std::expected<Update, std::string> parse_manifest(std::string_view text, std::string_view platform = kPlatform);

// Whether `candidate` is a later version than `current` (a pre-release sorts before its
// release; build parts are not compared).
bool is_newer(const context::SemVer& candidate, const context::SemVer& current);

// Reads the manifest at `endpoint`: the update when it is newer than `current`, none when it
// is not. The error is one sentence.
std::expected<std::optional<Update>, std::string> check(const std::string& endpoint, const context::SemVer& current);

struct Progress {
  std::function<void(std::optional<std::size_t> total)> started;
  std::function<void(std::size_t chunk)> received;
};

// Downloads the package into a new file beside `target`, verifies its signature with
// `pubkey` (the configuration's text), and only then renames it over `target`, keeping
// target's permissions. The package is hashed as it arrives and never held whole; one that
// grows past its stated size (or the ceiling) or stalls is given up. Any failure leaves `target` as it was and nothing beside it; the
// error says why in one sentence.
std::expected<void, std::string> download_and_install(const Update& update, std::string_view pubkey,
                                                      const std::filesystem::path& target, const Progress& progress);

// The program an update replaces: VELMOR_UPDATE_TARGET when set (tests install into a folder
// of their own), else this process's executable.
std::expected<std::filesystem::path, std::string> installed_program();

}  // namespace updates
