// Splits a block's width into column chunks whose widths (16, 8, 4, 2, 1) are known at compile
// time, so that the row loops of the sample kernels vectorise for every block size.
#pragma once

namespace kelo {

namespace width_chunks_detail {
template <int W, typename F>
void Chunks(int width, int& x, F& f) {
  for (; width - x >= W; x += W) f.template operator()<W>(x);
}
}  // namespace width_chunks_detail

// Calls f.template operator()<W>(x) for consecutive chunks covering columns 0..width-1.
template <typename F>
void ForEachWidthChunk(int width, F f) {
  int x = 0;
  width_chunks_detail::Chunks<16>(width, x, f);
  width_chunks_detail::Chunks<8>(width, x, f);
  width_chunks_detail::Chunks<4>(width, x, f);
  width_chunks_detail::Chunks<2>(width, x, f);
  width_chunks_detail::Chunks<1>(width, x, f);
}

}  // namespace kelo
