#pragma once

#include "quarn/types.h"

namespace Ostrel {

// Padded Base64 with CR LF after every 80 characters of whole groups, even at the very end, and without a terminator.
// Gives the length, or -1 for an empty input or too little room.
int Base64_Encode(const BYTE* pIn, int dwInLen, char* pOut, int iOutMax);

}  // namespace Ostrel
