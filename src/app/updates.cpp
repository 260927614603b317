/*
 * Reads an update manifest, decides whether it offers a newer version, and replaces the program on
 * disk with a verified download. check fetches the manifest under a size limit, passes it to
 * parse_manifest and returns an update only if is_newer agrees. download_and_install streams the
 * package into a temporary file beside the target and renames it into place only once its size and
 * signature have passed. The limits are shared state that set_limits can change; each of the two
 * operations reads them once and keeps that copy to its end.
 */
#include "app/updates.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "base/guarded.hpp"
#include "app/minisign.hpp"
#include "base/files.hpp"
#include "base/http.hpp"

namespace updates {
namespace {

using Json = nlohmann::json;

std::string malformed(std::string_view why) { return "The update manifest is malformed: " + std::string(why) + "."; }

// Removes a single leading letter, so "v1.2.0" becomes "1.2.0", the form parse_semver is then
// given.
std::string without_v(std::string text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.erase(0, 1);
  return text;
}

// A text member, or none when it is absent or null; a member of another type is an error.
std::expected<std::string, std::string> text_member(const Json& object, const char* name, bool required) {
  auto found = object.find(name);
  if (found == object.end() || found->is_null()) {
    // An optional member that is missing comes back as an empty string, so callers cannot tell it
    // from one that is present but empty.
    if (required) return std::unexpected(malformed(std::string("it has no \"") + name + "\""));
    return std::string();
  }
  if (!found->is_string()) return std::unexpected(malformed(std::string("\"") + name + "\" is not text"));
  return found->get<std::string>();
}

base::Guarded<Limits> limits_in_force;

// Uses MiB only for whole multiples, so the figure in a message is exact: 1048576 gives "1 MiB",
// 1572864 gives "1572864 bytes".
std::string size_text(std::size_t bytes) {
  if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// A prehashed signature is checked against the hash taken as the file arrived; the older
// kind signs the file itself, which is mapped from the disk rather than read into memory.
std::expected<void, std::string> verify_download(const minisign::PublicKey& key, const minisign::Signature& signature,
                                                 minisign::FileHash& hash, int fd, std::size_t size) {
  if (signature.prehashed) return minisign::verify_hash(key, signature, hash.finish());
  // mmap refuses a length of zero, so an empty file is checked without mapping.
  if (size == 0) return minisign::verify(key, signature, {});
  void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED)
    return std::unexpected("The downloaded update could not be read back: " + files::error_text(files::last_error()) + ".");
  // The check must finish before munmap, since the view points into the mapping. The result owns
  // its error text and can outlive it.
  auto verified = minisign::verify(key, signature, std::string_view(static_cast<const char*>(mapped), size));
  ::munmap(mapped, size);
  return verified;
}

int compare_pre(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  if (a.empty()) return 1;  // a release sorts after its pre-releases
  if (b.empty()) return -1;
  return a < b ? -1 : 1;
}

}  // namespace

std::expected<Update, std::string> parse_manifest(std::string_view text, std::string_view platform) {
  // With exceptions off, broken JSON yields a discarded value. That is not an object either, so
  // the next test catches both cases.
  auto manifest = Json::parse(text, nullptr, false);
  if (!manifest.is_object()) return std::unexpected(malformed("it is not a JSON object"));
  Update update;
  auto version = text_member(manifest, "version", true);
  if (!version) return std::unexpected(version.error());
  update.version = without_v(*version);
  // check dereferences the parse of this same string without testing it, so a version that does
  // not parse must be refused here.
  if (!context::parse_semver(update.version)) return std::unexpected(malformed("its version does not parse"));
  auto notes = text_member(manifest, "notes", false);
  if (!notes) return std::unexpected(notes.error());
  update.notes = *notes;
  auto date = text_member(manifest, "pub_date", false);
  if (!date) return std::unexpected(date.error());
  update.date = *date;
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object())
    return std::unexpected(malformed("it has no \"platforms\""));
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object())
    return std::unexpected("The update offers nothing for " + std::string(platform) + ".");
  auto url = text_member(*entry, "url", true);
  if (!url) return std::unexpected(url.error());
  auto signature = text_member(*entry, "signature", true);
  if (!signature) return std::unexpected(signature.error());
  // text_member accepts a present but empty string even for a required member, hence the separate
  // test.
  if (url->empty() || signature->empty()) return std::unexpected(malformed("its address or signature is empty"));
  if (auto size = entry->find("size"); size != entry->end() && !size->is_null()) {
    // Negative numbers, fractions and text are refused. Without a size the field stays empty, and
    // the download falls back on the general package limit and the unsized deadline.
    if (!size->is_number_unsigned()) return std::unexpected(malformed("its \"size\" is not a number of bytes"));
    update.size = size->get<std::size_t>();
  }
  update.url = *url;
  update.signature = *signature;
  return update;
}

Limits limits() { return limits_in_force.get(); }

void set_limits(Limits limits) { limits_in_force.set(limits); }

// The first number that differs decides, so 2.0.0 beats 1.9.9 on major alone. With all three equal
// the pre-release decides: 1.0.0 is newer than 1.0.0-rc.1, and a version is not newer than itself.
bool is_newer(const context::SemVer& candidate, const context::SemVer& current) {
  if (candidate.major != current.major) return candidate.major > current.major;
  if (candidate.minor != current.minor) return candidate.minor > current.minor;
  if (candidate.patch != current.patch) return candidate.patch > current.patch;
  return compare_pre(candidate.pre, current.pre) > 0;
}

// There are three outcomes: an error, an empty optional when the manifest's version is not newer
// than the current one, or the update to offer.
std::expected<std::optional<Update>, std::string> check(const std::string& endpoint, const context::SemVer& current) {
  const std::size_t most = limits().manifest;
  std::string body;
  bool too_large = false;
  http::Request request;
  request.url = endpoint;
  request.headers = {"Accept: application/json"};
  request.limit = std::chrono::seconds(30);
  // A manifest is a few lines: one that goes on is not read to its end.
  request.on_data = [&](std::string_view piece) {
    too_large = body.size() + piece.size() > most;
    if (!too_large) body.append(piece);
    return !too_large;
  };
  auto answer = http::perform(request);
  // Tested before the answer, because refusing a piece may also make the request fail, and the
  // size is the reason worth reporting.
  if (too_large) return std::unexpected("The update manifest is larger than " + size_text(most) + ", so it was not read.");
  if (!answer) return std::unexpected("The update manifest could not be read: " + answer.error() + ".");
  if (answer->status >= 400)
    return std::unexpected("The update manifest could not be read: the server answered " +
                           std::to_string(answer->status) + ".");
  auto update = parse_manifest(body);
  if (!update) return std::unexpected(update.error());
  if (!is_newer(*context::parse_semver(update->version), current)) return std::optional<Update>();
  return std::optional<Update>(std::move(*update));
}

std::chrono::milliseconds download_deadline(std::optional<std::size_t> size, const Limits& limits) {
  if (!size) return limits.unsized_deadline;
  // A configured rate of zero would divide by zero below, so it counts as one byte per second.
  const std::size_t rate = std::max<std::size_t>(limits.least_rate, 1);
  // Whole seconds and the remainder are converted apart, which keeps the products small without
  // losing the fraction. With 2500 bytes at 1000 a second, 2 * 1000 + 500 * 1000 / 1000 adds 2500
  // ms to the base.
  return limits.deadline_base + std::chrono::milliseconds(*size / rate * 1000 + *size % rate * 1000 / rate);
}

std::expected<void, std::string> download_and_install(const Update& update, std::string_view pubkey,
                                                      const std::filesystem::path& target, const Progress& progress) {
  // Key, signature and declared size are all checked before any file is created or any byte
  // requested.
  if (pubkey.empty())
    return std::unexpected(std::string("This build has no key to verify updates with, so the update was not installed."));
  auto key = minisign::parse_public_key(pubkey);
  if (!key) return std::unexpected(key.error());
  auto signature = minisign::parse_signature(update.signature);
  if (!signature) return std::unexpected(signature.error());
  const Limits bounds = limits();
  if (update.size && *update.size > bounds.package)
    return std::unexpected("The update is larger than " + size_text(bounds.package) + ", so it was not installed.");
  // The manifest's size, when given, is the tighter cap; it has just been shown not to exceed the
  // package limit.
  const std::size_t most = update.size.value_or(bounds.package);

  // The new program is written beside the old one, so the final rename stays on one file
  // system and is atomic.
  auto folder = target.parent_path();
  std::string name = (folder / (std::string(files::kTemporaryPrefix) + "update-XXXXXX")).string();
  // mkstemp writes the real name over the X characters in place, so name may be copied into the
  // guard or used for the rename only after this call.
  files::ScopedFd fd(mkstemp(name.data()));
  if (!fd) return std::unexpected("The update could not be written beside the program: " + files::error_text(files::last_error()) + ".");
  // Deletes the temporary file on every early return below; keep is set only once the rename has
  // succeeded.
  struct Remove {
    std::string path;
    bool keep = false;
    ~Remove() { if (!keep) ::unlink(path.c_str()); }
  } remove{name};

  // The callbacks write these locals by reference while the request runs, and the tests after it
  // read them to find out why it ended.
  std::optional<std::size_t> announced;
  std::size_t received = 0;
  std::error_code write_error;
  bool too_large = false;
  minisign::FileHash hash;
  http::Request request;
  request.url = update.url;
  // A package is large and the connection may be slow: a stall is a rate far below any real
  // download's for a long while, and the whole has a deadline its size sets.
  request.stall = bounds.stall_time;
  request.stall_rate = bounds.stall_rate;
  request.limit = download_deadline(update.size, bounds);
  request.on_length = [&](std::optional<std::size_t> total) {
    announced = total;
    if (progress.started) progress.started(total);
  };
  request.on_data = [&](std::string_view piece) {
    // Checked before writing, so the temporary file never grows past the cap.
    if ((too_large = received + piece.size() > most)) return false;
    if ((write_error = files::write_all(fd.get(), piece))) return false;
    // The hash must see the same pieces in the same order as the file. For the older kind it stays
    // unused, as verify_download reads the file back.
    if (signature->prehashed) hash.add(piece);
    received += piece.size();
    if (progress.received) progress.received(piece.size());
    return true;
  };
  auto answer = http::perform(request);
  if (too_large) {
    return std::unexpected(update.size ? "The update is larger than its manifest says, so it was not installed."
                                       : "The update is larger than " + size_text(most) + ", so it was not installed.");
  }
  if (write_error) return std::unexpected("The update could not be written beside the program: " + files::error_text(write_error) + ".");
  if (!answer) return std::unexpected("The update's download was cut short: " + answer.error() + ".");
  if (answer->status >= 400)
    return std::unexpected("The update could not be downloaded: the server answered " + std::to_string(answer->status) + ".");
  if (announced && received != *announced)
    return std::unexpected("The update's download was cut short: " + std::to_string(received) + " of " +
                           std::to_string(*announced) + " bytes arrived.");

  // More bytes than the manifest's size were already refused during the download, so a difference
  // here can only mean fewer.
  if (update.size && received != *update.size)
    return std::unexpected("The update is smaller than its manifest says, so it was not installed.");
  auto verified = verify_download(*key, *signature, hash, fd.get(), received);
  // The error texts end in a full stop, which is cut off so that the clause can follow.
  if (!verified) return std::unexpected(verified.error().substr(0, verified.error().size() - 1) + ", so it was not installed.");

  struct stat old {};
  // mkstemp creates a file only its owner can read and write, so the old program's permission bits
  // are carried over, or 0755 used when there is no old file to ask.
  mode_t mode = ::stat(target.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0755;
  // The data is flushed to disk before the rename, so that a crash does not leave the program's
  // name on a file whose contents were never written.
  if (::fchmod(fd.get(), mode) != 0 || ::fsync(fd.get()) != 0)
    return std::unexpected("The update could not be written beside the program: " + files::error_text(files::last_error()) + ".");
  // Closing can still report a late write error, so it is done and checked while the old program
  // is in place.
  if (auto closed = fd.close())
    return std::unexpected("The update could not be written beside the program: " + files::error_text(closed) + ".");
  if (::rename(name.c_str(), target.c_str()) != 0)
    return std::unexpected("The update could not replace the program: " + files::error_text(files::last_error()) + ".");
  remove.keep = true;
  return {};
}

std::expected<std::filesystem::path, std::string> installed_program() {
  // A variable that is set but empty counts as unset, and the path of the running executable is
  // used instead.
  if (const char* target = std::getenv("VELMOR_UPDATE_TARGET"); target && *target) return std::filesystem::path(target);
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected("The installed program cannot be found: " + error.message() + ".");
  return self;
}

}  // namespace updates
