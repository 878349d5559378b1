#pragma once

#include "quarn/types.h"

namespace Ostrel {

class CServerLinkBase;

struct SServerLinkKind {
    BYTE byProType;
    DWORD dwSize;
    CServerLinkBase* (*fnCreate)(int iPoolIndex);
};

// Null for a transport code that has no server link.
const SServerLinkKind* FindServerLinkKind(BYTE byProType);

DWORD LargestServerLinkSize();

}  // namespace Ostrel
