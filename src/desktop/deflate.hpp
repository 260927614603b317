// A text as zlib's deflate stream, for answers the window's scheme sends: the web view hands
// a scheme's response to the page 8 KiB at a time, each piece through a shared memory region
// that both of its processes map and unmap, so what costs is the number of pieces, not the
// work of packing them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace desktop {

// The pieces, one after another, as one zlib stream (RFC 1950) at the fastest level: what the
// page's DecompressionStream("deflate") reads back. A long text is packed in slices, each on a
// thread of its own.
std::string deflated(std::initializer_list<std::string_view> pieces);

}  // namespace desktop
