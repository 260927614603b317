#include "desktop/deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace desktop {

std::string deflated(std::initializer_list<std::string_view> pieces) {
  z_stream stream{};
  // the fastest level: a diff's rows still shrink five to twenty times
  deflateInit(&stream, Z_BEST_SPEED);
  uLong total = 0;
  for (std::string_view piece : pieces) total += piece.size();
  std::string out(deflateBound(&stream, total), '\0');
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size(), UINT_MAX));
  std::size_t left = pieces.size();
  for (std::string_view piece : pieces) {
    --left;
    // zlib counts in 32 bits: a longer piece goes in slices
    do {
      const std::size_t slice = std::min<std::size_t>(piece.size(), UINT_MAX);
      stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
      stream.avail_in = static_cast<uInt>(slice);
      piece.remove_prefix(slice);
      const bool last = left == 0 && piece.empty();
      while (stream.avail_in > 0 || last) {
        if (stream.avail_out == 0) {
          const std::size_t written = stream.total_out;
          out.resize(std::max(out.size(), written) * 2);
          stream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
          stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - written, UINT_MAX));
        }
        if (::deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_END) break;
      }
    } while (!piece.empty());
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

}  // namespace desktop
