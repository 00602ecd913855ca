// Reconstruction of inter macroblocks of SP slices (8.6.1, and 8.6.2 for switching pictures):
// the prediction is transformed, combined with the residual levels, quantised with QS and
// reconstructed from the result.
#include <cstdint>
#include <cstdlib>

#include "macroblock/dequant.h"
#include "macroblock/mb_decode.h"
#include "macroblock/transform.h"

namespace kelo {

namespace {

// normAdjust4x4 (8-315) and the quantisation scale LevelScale2 (8-418) by qP % 6 for the
// positions (even, even), (odd, odd) and the others.
constexpr int kNormAdjust[6][3] = {{10, 16, 13}, {11, 18, 14}, {13, 20, 16},
                                   {14, 23, 18}, {16, 25, 20}, {18, 29, 23}};
constexpr int kQuantScale[6][3] = {{13107, 5243, 8066}, {11916, 4660, 7490}, {10082, 4194, 6554},
                                   {9362, 3647, 5825},  {8192, 3355, 5243},  {7282, 2893, 4559}};
constexpr int kA[3] = {16, 25, 20};  // Aij (8-417)

int PositionClass(int i, int j) {
  if (i % 2 == 0 && j % 2 == 0) return 0;
  return (i % 2 == 1 && j % 2 == 1) ? 1 : 2;
}

// The forward core transform (8-415) of a 4x4 block of samples (rows `stride` apart).
void ForwardTransform(const Sample* p, int stride, int64_t c[16]) {
  int64_t t[16];
  for (int i = 0; i < 4; ++i) {  // rows: T * p
    const int64_t p0 = p[0 * stride + i], p1 = p[1 * stride + i], p2 = p[2 * stride + i],
                  p3 = p[3 * stride + i];
    t[0 * 4 + i] = p0 + p1 + p2 + p3;
    t[1 * 4 + i] = 2 * p0 + p1 - p2 - 2 * p3;
    t[2 * 4 + i] = p0 - p1 - p2 + p3;
    t[3 * 4 + i] = p0 - 2 * p1 + 2 * p2 - p3;
  }
  for (int r = 0; r < 4; ++r) {  // columns: (T * p) * T^T
    const int64_t a = t[r * 4 + 0], b = t[r * 4 + 1], d = t[r * 4 + 2], e = t[r * 4 + 3];
    c[r * 4 + 0] = a + b + d + e;
    c[r * 4 + 1] = 2 * a + b - d - 2 * e;
    c[r * 4 + 2] = a - b - d + e;
    c[r * 4 + 3] = a - 2 * b + 2 * d - e;
  }
}

// Sign(v) * ((Abs(v) * scale + round) >> shift): the magnitude is quantised, so that values
// of either sign round alike (also for the chroma equations, whose printed form shifts the
// signed value and would turn every small negative coefficient into -1).
int64_t Quantise(int64_t v, int scale, int shift) {
  const int64_t q = (std::llabs(v) * scale + (int64_t{1} << (shift - 1))) >> shift;
  return v < 0 ? -q : q;
}

// The coefficient levels of a 4x4 block after combining them with the prediction
// coefficients cp (8-416 and 8-420, or 8-432 and 8-433 when switching).
int64_t CombineLevel(int64_t cp, int64_t level, int qp, int qs, int i, int j, bool switching) {
  const int k = PositionClass(i, j);
  const int qsScale = kQuantScale[qs % 6][k];
  const int shift = 15 + qs / 6;
  if (switching) return level + Quantise(cp, qsScale, shift);
  const int64_t cs = cp + (((level * 16 * kNormAdjust[qp % 6][k] * kA[k]) << (qp / 6)) >> 10);
  return Quantise(cs, qsScale, shift);
}

// 8.5.12 with qP = QS on c (the DC coefficient already scaled when dcScaled), stored.
void Reconstruct(const int64_t c[16], int qs, bool dcScaled, Sample* dst, ptrdiff_t stride) {
  int d[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      const int64_t v = c[4 * i + j];
      d[4 * i + j] =
          (dcScaled && i == 0 && j == 0)
              ? static_cast<int>(v)
              : Dequant4x4(static_cast<int>(v), 16 * kNormAdjust[qs % 6][PositionClass(i, j)], qs);
    }
  }
  int r[16];
  InverseTransform4x4(d, r);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) dst[i * stride + j] = Clip1(r[4 * i + j]);
}

// SI macroblocks and SP slices with sp_for_switch_flag use the switching process (8.6.2).
bool Switching(const MbLayer& layer, const MbRecord& mb) {
  return layer.slice->spForSwitch || mb.mbType == kMbSi;
}

// One chroma component of 4:2:0 (8.6.1.2, 8.6.2.2).
void SpChroma(MbLayer& layer, MbRecord& mb, int c) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  const int qp = mb.qpC[c - 1];
  const int qs = ChromaQp(slice.qs, slice.chromaQpOffset[c - 1], 0);
  int64_t blocks[4][16];
  for (int k = 0; k < 4; ++k) {
    const int bx = k % 2;
    const int by = k / 2;
    ForwardTransform(&s.pred[c][4 * by][4 * bx], 16, blocks[k]);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        if (i || j)
          blocks[k][4 * i + j] =
              CombineLevel(blocks[k][4 * i + j], s.coef[c][4 * by + i][4 * bx + j], qp, qs, i, j,
                           Switching(layer, mb));
  }
  // DC: the 2x2 transform of the prediction's DC coefficients, combined with the DC levels.
  const int64_t p0 = blocks[0][0], p1 = blocks[1][0], p2 = blocks[2][0], p3 = blocks[3][0];
  const int64_t dcp[4] = {p0 + p1 + p2 + p3, p0 - p1 + p2 - p3, p0 + p1 - p2 - p3,
                          p0 - p1 - p2 + p3};
  const int dcScale = kQuantScale[qs % 6][0];
  int64_t dcr[4];
  for (int k = 0; k < 4; ++k) {
    const int64_t level = s.coef[c][4 * (k / 2)][4 * (k % 2)];
    if (Switching(layer, mb)) {
      dcr[k] = level + Quantise(dcp[k], dcScale, 16 + qs / 6);
    } else {
      const int64_t dcs =
          dcp[k] + (((level * 16 * kNormAdjust[qp % 6][0] * kA[0]) << (qp / 6)) >> 9);
      dcr[k] = Quantise(dcs, dcScale, 16 + qs / 6);
    }
  }
  const int64_t f[4] = {dcr[0] + dcr[1] + dcr[2] + dcr[3], dcr[0] - dcr[1] + dcr[2] - dcr[3],
                        dcr[0] + dcr[1] - dcr[2] - dcr[3], dcr[0] - dcr[1] - dcr[2] + dcr[3]};
  const MbOrigin o = OriginOf<Sample>(layer, c, mb.addr);
  for (int k = 0; k < 4; ++k) {
    blocks[k][0] = ((f[k] * 16 * kNormAdjust[qs % 6][0]) << (qs / 6)) >> 5;
    Reconstruct(blocks[k], qs, true, o.samples + 4 * (k / 2) * o.stride + 4 * (k % 2), o.stride);
  }
}

}  // namespace

void ReconstructSpBlock4x4(MbLayer& layer, MbRecord& mb, int bx, int by) {
  const MbSliceParams& slice = *layer.slice;
  MbState& s = *layer.state;
  int64_t c[16];
  ForwardTransform(&s.pred[0][4 * by][4 * bx], 16, c);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      c[4 * i + j] = CombineLevel(c[4 * i + j], s.coef[0][4 * by + i][4 * bx + j], mb.qp, slice.qs,
                                  i, j, Switching(layer, mb));
  const MbOrigin o = OriginOf<Sample>(layer, 0, mb.addr);
  Reconstruct(c, slice.qs, false, o.samples + 4 * by * o.stride + 4 * bx, o.stride);
}

void ReconstructSpChroma(MbLayer& layer, MbRecord& mb) {
  if (layer.slice->chromaArrayType != 1) return;
  SpChroma(layer, mb, 1);
  SpChroma(layer, mb, 2);
}

void ReconstructSp(MbLayer& layer, MbRecord& mb) {
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) ReconstructSpBlock4x4(layer, mb, bx, by);
  ReconstructSpChroma(layer, mb);
}

}  // namespace kelo
