/*
 * Inflates in steps, adding room for twice the input size or 4096 bytes, whichever is larger, but
 * no more than the limit leaves, until zlib ends the stream or fails or the limit is reached.
 */
#include "containers/zlib_inflate.h"

#include <zlib.h>

#include <algorithm>
#include <climits>

namespace kelo {

bool InflateZlib(const uint8_t* data, size_t size, size_t maxBytes, std::vector<uint8_t>& out) {
  out.clear();
  if (size > UINT_MAX) return false;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  int status = Z_OK;
  while (status == Z_OK) {
    const size_t used = out.size();
    if (used >= maxBytes) break;
    const size_t grow = std::min<size_t>(std::max<size_t>(size * 2, 4096), maxBytes - used);
    out.resize(used + grow);
    z.next_out = out.data() + used;
    z.avail_out = static_cast<uInt>(grow);
    status = inflate(&z, Z_NO_FLUSH);
    // avail_out is the room zlib left unused, so the vector ends at the last byte written.
    out.resize(used + grow - z.avail_out);
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // the input ended inside the stream
  }
  inflateEnd(&z);
  return status == Z_STREAM_END;
}

}  // namespace kelo
