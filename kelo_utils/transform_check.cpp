// h264_tf: the inverse transforms of a macroblock's coefficients against expected residuals.
#include "kelo_utils.h"

namespace kelo {

namespace {

constexpr int kPlaneStride = 16;

// One 4-point inverse transform (8.5.12.2) over in[0], in[step], in[2 step], in[3 step].
void Inverse4(const int* in, int step, int* out, int outStep) {
  // The halving shifts drop the low bit before the sums, so the results are exact only if the
  // shifts stay on the single terms.
  const int e0 = in[0] + in[2 * step], e1 = in[0] - in[2 * step];
  const int e2 = (in[step] >> 1) - in[3 * step], e3 = in[step] + (in[3 * step] >> 1);
  out[0] = e0 + e3;
  out[outStep] = e1 + e2;
  out[2 * outStep] = e1 - e2;
  out[3 * outStep] = e0 - e3;
}

// One 8-point inverse transform (8.5.13.2).
void Inverse8(const int* d, int step, int* g, int outStep) {
  auto at = [&](int k) { return d[k * step]; };
  // Even inputs feed f0, f2, f4 and f6, odd ones f1, f3, f5 and f7. Outputs k and 7 - k are the
  // sum and difference of the same pair.
  const int e0 = at(0) + at(4);
  const int e1 = -at(3) + at(5) - at(7) - (at(7) >> 1);
  const int e2 = at(0) - at(4);
  const int e3 = at(1) + at(7) - at(3) - (at(3) >> 1);
  const int e4 = (at(2) >> 1) - at(6);
  const int e5 = -at(1) + at(7) + at(5) + (at(5) >> 1);
  const int e6 = at(2) + (at(6) >> 1);
  const int e7 = at(3) + at(5) + at(1) + (at(1) >> 1);
  const int f0 = e0 + e6, f1 = e1 + (e7 >> 2), f2 = e2 + e4, f3 = e3 + (e5 >> 2);
  const int f4 = e2 - e4, f5 = (e3 >> 2) - e5, f6 = e0 - e6, f7 = e7 - (e1 >> 2);
  const int out[8] = {f0 + f7, f2 + f5, f4 + f3, f6 + f1, f6 - f1, f4 - f3, f2 - f5, f0 - f7};
  for (int k = 0; k < 8; ++k) g[k * outStep] = out[k];
}

// The 2-D transform of a size x size block (rows first, then columns, then (x + 32) >> 6).
template <int Size>
void InverseBlock(const int* in, int out[Size][Size]) {
  // The row pass steps through the input by the plane stride of 16, the column pass through the
  // packed rows by Size. The passes cannot be swapped, as the truncating shifts inside them would
  // round differently.
  int rows[Size][Size];
  for (int i = 0; i < Size; ++i) {
    if constexpr (Size == 4)
      Inverse4(in + i * kPlaneStride, 1, rows[i], 1);
    else
      Inverse8(in + i * kPlaneStride, 1, rows[i], 1);
  }
  int columns[Size][Size];
  for (int j = 0; j < Size; ++j) {
    if constexpr (Size == 4)
      Inverse4(&rows[0][j], Size, &columns[0][j], Size);
    else
      Inverse8(&rows[0][j], Size, &columns[0][j], Size);
  }
  for (int i = 0; i < Size; ++i)
    for (int j = 0; j < Size; ++j) out[i][j] = (columns[i][j] + 32) >> 6;
}

}  // namespace

// Returns 0 for bad arguments. A 4x4 block is compared with expected and gives 0 at the first
// difference; an 8x8 block is stored into expected and gives 1.
int h264_tf(int* expected, const int* coefficients, int x, int y, int plane) {
  if (expected == nullptr || coefficients == nullptr || plane < 0 || plane > 2) return 0;
  // Three planes of 256 coefficients fill indices 0 to 767, and the entry after them is the 8x8
  // flag, so the array needs at least 769 entries. Planes 1 and 2 use 4x4 whatever the flag says.
  const bool transform8x8 = coefficients[768] != 0 && plane == 0;
  const int size = transform8x8 ? 8 : 4;
  // The whole block has to lie inside the 16x16 plane: x = 12 passes for a 4x4 block but not for
  // an 8x8 one.
  if (x < 0 || y < 0 || x + size > kPlaneStride || y + size > kPlaneStride) return 0;
  // For plane 1, x = 4, y = 8 this is 256 + 128 + 4 = 388.
  const int origin = 256 * plane + y * kPlaneStride + x;
  if (!transform8x8) {
    int r[4][4];
    InverseBlock<4>(coefficients + origin, r);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (r[i][j] != expected[origin + i * kPlaneStride + j]) return 0;
    return 1;
  }
  int r[8][8];
  InverseBlock<8>(coefficients + origin, r);
  for (int i = 0; i < 8; ++i)
    for (int j = 0; j < 8; ++j) expected[origin + i * kPlaneStride + j] = r[i][j];
  return 1;
}

}  // namespace kelo
