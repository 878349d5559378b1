#include "src/Depend/Encrypt/CryptoProvider.h"

namespace Ostrel {

CCryptoProvider::~CCryptoProvider() = default;

}  // namespace Ostrel
