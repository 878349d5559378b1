#pragma once

#include <string>
#include <string_view>

#include "quarn/types.h"

namespace Pellam {

// The header block and the body of one HTTP/2 stream. Not thread-safe.
class CH2BuffStorage {
public:
    // These append. FALSE with error 41, keeping what it had, without memory.
    BOOL GetHeadBuff(std::string_view bytes);
    BOOL GetBodyBuff(std::string_view bytes);

    const std::string& Head() const { return m_head; }
    const std::string& Body() const { return m_body; }
    std::string& Body() { return m_body; }

private:
    std::string m_head;
    std::string m_body;
};

}  // namespace Pellam
