#pragma once

#include <initializer_list>
#include <string_view>

#include "src/Base/SSGlobalCtrl/StorageErrors.h"
#include "src/Base/Utils/Text.h"
#include "src/Module/Client/HttpChannel.h"

// The texts with which back-ends of every dialect refuse a request, and the errors that they stand for.
namespace NETQuarn {

struct Refusal {
    std::string_view text;
    DWORD dwError;
};

constexpr Refusal kProtocolUnsafe = {"protocol unsafe", kErrProtocolUnsafe};
constexpr Refusal kPictureInexisted = {"picture inexisted", kErrPictureInexisted};
constexpr Refusal kAuthorizationFailed = {"authorization fail", kErrAuthorization};

// The error of the first of these whose text the body holds.
inline std::optional<DWORD> FindRefusal(const BackEndReply& reply, std::initializer_list<Refusal> refusals)
{
    for (const Refusal& refusal : refusals) {
        if (Ostrel::Contains(reply.body, refusal.text)) {
            return refusal.dwError;
        }
    }
    return std::nullopt;
}

// For a download or a delete.
inline std::optional<DWORD> ObjectRefusal(const BackEndReply& reply)
{
    return FindRefusal(reply, {kProtocolUnsafe, kPictureInexisted, kAuthorizationFailed});
}

inline DWORD UploadRefusal(const BackEndReply& reply)
{
    return FindRefusal(reply, {kProtocolUnsafe, kAuthorizationFailed}).value_or(kErrUploadRefused);
}

// For a token, pool-list or best-node reply that has a body. The text is compared over the body's length.
inline bool RefusesCredentials(const BackEndReply& reply)
{
    return reply.IsServerError() &&
           Ostrel::StartsWith(kAuthorizationFailed.text, Ostrel::FieldText(reply.body.data(), reply.body.size()));
}

}  // namespace NETQuarn
