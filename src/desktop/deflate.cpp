#include "desktop/deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <thread>
#include <vector>

namespace desktop {
namespace {

// Deflate at its fastest level packs some 100 MB a second: 9 ms of a ten-thousand-tag answer
// (0.9 MB) before the page saw its first byte. Slices this long or longer are packed each on a
// thread of its own, as raw deflate streams that end on a byte (a sync flush), one after
// another in the zlib stream; the window of repeats restarts at each, a few bytes lost.
constexpr std::size_t kSlice = 256 * 1024;

// The stretch [from, to) of the pieces laid end to end.
std::vector<std::string_view> stretch(std::initializer_list<std::string_view> pieces, std::size_t from, std::size_t to) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  for (std::string_view piece : pieces) {
    const std::size_t begin = std::max(from, at), end = std::min(to, at + piece.size());
    if (begin < end) out.push_back(piece.substr(begin - at, end - begin));
    at += piece.size();
  }
  return out;
}

struct Slice {
  std::vector<std::string_view> text;
  bool last = false;
  std::string packed;
  uLong adler = 1;
  std::size_t size = 0;
};

void pack(Slice& slice) {
  z_stream stream{};
  // raw (no zlib header or check): the slices are joined under one header and check
  deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  for (std::string_view part : slice.text) slice.size += part.size();
  // room for the sync flush's empty block besides the bound
  slice.packed.assign(deflateBound(&stream, slice.size) + 16, '\0');
  stream.next_out = reinterpret_cast<Bytef*>(slice.packed.data());
  stream.avail_out = static_cast<uInt>(std::min<std::size_t>(slice.packed.size(), UINT_MAX));
  const int finish = slice.last ? Z_FINISH : Z_SYNC_FLUSH;
  std::size_t left = slice.text.size();
  for (std::string_view part : slice.text) {
    --left;
    slice.adler = adler32_z(slice.adler, reinterpret_cast<const Bytef*>(part.data()), part.size());
    // zlib counts in 32 bits: a longer part goes in runs
    do {
      const std::size_t run = std::min<std::size_t>(part.size(), UINT_MAX);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(part.data()));
      stream.avail_in = static_cast<uInt>(run);
      part.remove_prefix(run);
      const bool end = left == 0 && part.empty();
      for (;;) {
        if (stream.avail_out == 0) {
          const std::size_t written = stream.total_out;
          slice.packed.resize(std::max(slice.packed.size(), written) * 2);
          stream.next_out = reinterpret_cast<Bytef*>(slice.packed.data() + written);
          stream.avail_out = static_cast<uInt>(std::min<std::size_t>(slice.packed.size() - written, UINT_MAX));
        }
        const int result = ::deflate(&stream, end ? finish : Z_NO_FLUSH);
        // done when the input is in and, at the end, the flush is written whole
        if (result == Z_STREAM_END || (stream.avail_in == 0 && (!end || stream.avail_out > 0))) break;
      }
    } while (!part.empty());
  }
  // an empty slice still ends the stream (or flushes) once
  if (slice.text.empty()) ::deflate(&stream, finish);
  slice.packed.resize(stream.total_out);
  deflateEnd(&stream);
}

}  // namespace

std::string deflated(std::initializer_list<std::string_view> pieces) {
  std::size_t total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t count = std::clamp<std::size_t>(total / kSlice, 1, cores);
  const std::size_t length = (total + count - 1) / count;
  std::vector<Slice> slices(count);
  for (std::size_t i = 0; i < count; ++i) {
    slices[i].text = stretch(pieces, std::min(total, i * length), std::min(total, (i + 1) * length));
    slices[i].last = i + 1 == count;
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < count; ++i) threads.emplace_back(pack, std::ref(slices[i]));
  pack(slices[0]);
  for (auto& thread : threads) thread.join();

  // the zlib header for the fastest level, the slices, then the check of the whole text
  std::size_t size = 2 + 4;
  for (const Slice& slice : slices) size += slice.packed.size();
  std::string out;
  out.reserve(size);
  out += "\x78\x01";
  uLong adler = 1;
  for (const Slice& slice : slices) {
    out += slice.packed;
    adler = adler32_combine(adler, slice.adler, static_cast<z_off_t>(slice.size));
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((adler >> shift) & 0xff));
  return out;
}

}  // namespace desktop
