// Initialisation of the CABAC context variables of a slice (9.3.1.1).
#pragma once

#include <cstdint>

#include "macroblock/cabac_engine.h"

namespace kelo {

// Packed context state (pStateIdx << 1 | valMPS) for the initialisation values (m, n) at
// the slice's QP (Equation 9-5).
CabacContext CabacInitialState(int m, int n, int sliceQpY);

// Initialises all 1024 context variables for a slice. sliceType uses the codes 0 P, 1 B,
// 2 I, 3 SP, 4 SI (I and SI take the I-slice values, the others those of cabac_init_idc
// 0..2). Contexts without initialisation values in the standard get (m, n) = (0, 64).
void CabacInitContexts(CabacDecoder& d, int sliceType, int cabacInitIdc, int sliceQpY);

}  // namespace kelo
