// The Pre-LoopFilter and Residual stages of a picture, rebuilt when they are first looked at:
// a decoded macroblock's samples before the loop filter are its prediction plus the residual
// of its coefficients, and the Residual stage shows that residual. The macroblocks for which
// this does not hold (I_PCM, lossless and SP/SI macroblocks, and one whose decoding failed
// half-way) keep their samples in the record while the picture is decoded.
#pragma once

#include "macroblock/mb_parse.h"
#include "records/decoded_picture.h"
#include "records/picture_analysis.h"

namespace kelo {

// The residual r of one macroblock (three 16x16 components at raster positions, as the
// coefficient store keeps them) from its dequantised coefficients: luma-like components (luma,
// and Cb and Cr of 4:4:4) by 8x8 blocks when transform8x8, else by 4x4 blocks; chroma of 4:2:0
// and 4:2:2 (chromaArrayType 1, 2) by 4x4 blocks. Only blocks whose bit is set in blockMask
// (component * 16 + 4 * row + column of the 4x4 block; an 8x8 block by any of its four) are
// transformed, the others have r = 0.
void MacroblockResidual(const int* coef, bool transform8x8, int chromaArrayType, uint64_t blockMask,
                        int* r);

// After the current macroblock has been decoded: records how its stages are rebuilt.
void NoteStageSource(MbLayer& layer, const MbRecord& mb);
// When decoding the current macroblock failed: keeps the residual of the blocks reconstructed
// so far; its samples are kept when the picture is finished.
void KeepFailedMacroblock(MbLayer& layer, const MbRecord& mb);
// Before the picture is deblocked: keeps the samples of the macroblocks that cannot be rebuilt
// (and, in an MBAFF frame, of a macroblock no slice decoded next to a decoded partner).
void KeepStageSamples(MbLayer& layer, int picSizeInMbs);

// The stage (RebuiltStageIndex) of a captured picture, rebuilt on the first call and kept with
// the record; `madeBytes`, when given, receives the bytes of the planes this call made (0 when
// the stage was there). chromaArrayType 0 rebuilds luma only.
const PictureAnalysis::StagePlanes& RebuiltStage(const DecodedPicture& picture,
                                                 const PictureAnalysis& analysis, int stage,
                                                 int chromaArrayType, size_t* madeBytes = nullptr);

}  // namespace kelo
