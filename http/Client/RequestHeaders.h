#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quarn/types.h"
#include "src/Base/Utils/MemberBase.h"

namespace Pellam {

struct HTTP_HEADER {
    std::string name;
    std::string value;
};

// A client's request headers, at most 15, in the order in which they were first set. Not thread-safe.
class CRequestHeaders {
public:
    explicit CRequestHeaders(const Ostrel::CMemberBase& owner) : m_owner(owner) {}

    // Adds or replaces the header of exactly that name, or removes it when there is no value. Errors: 17 for what would
    // not come out as one header line, 43 for a line that is too long or one too many.
    BOOL ModifyReqHead(std::string_view name, std::optional<std::string_view> value);

    // The same for a header of the caller's, whose Host then takes the place of the automatic one.
    BOOL SetByCaller(std::string_view name, std::optional<std::string_view> value);

    // Adds or refreshes the automatic Host, unless the caller has set one.
    BOOL FollowHost(std::string_view hostPart);

    const HTTP_HEADER* Find(std::string_view name) const;
    bool HasInAnyCase(std::string_view name) const;
    bool HasHostHeader() const;

    const std::vector<HTTP_HEADER>& All() const { return m_headers; }

    // The header lines and the blank line.
    std::string Pack() const;

private:
    const Ostrel::CMemberBase& m_owner;
    std::vector<HTTP_HEADER> m_headers;
    bool m_bAutomaticHost = false;
};

}  // namespace Pellam
