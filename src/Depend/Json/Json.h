#pragma once

#include <cjson/cJSON.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace Ostrel {

struct JsonDeleter {
    void operator()(cJSON* pItem) const { cJSON_Delete(pItem); }
};

// Owns a cJSON tree; null when it could not be made. The cJSON_Add...ToObject calls and the lookups below take a null
// object, so a chain of them needs one check at its end.
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

struct JsonMember {
    const char* pName;
    std::variant<const char*, int, bool> value;
};

// An object with these members, in this order.
inline JsonPtr MakeJsonObject(std::initializer_list<JsonMember> members)
{
    JsonPtr object(cJSON_CreateObject());
    for (const auto& [pName, value] : members) {
        const cJSON* pAdded = nullptr;
        if (const auto* ppText = std::get_if<const char*>(&value)) {
            pAdded = cJSON_AddStringToObject(object.get(), pName, *ppText);
        } else if (const auto* pNumber = std::get_if<int>(&value)) {
            pAdded = cJSON_AddNumberToObject(object.get(), pName, *pNumber);
        } else {
            pAdded = cJSON_AddBoolToObject(object.get(), pName, std::get<bool>(value));
        }
        if (!pAdded) {
            return nullptr;
        }
    }
    return object;
}

// The text need not be terminated.
inline JsonPtr ParseJson(std::string_view text)
{
    return JsonPtr(cJSON_ParseWithLength(text.data(), text.size()));
}

// cJSON's formatted form; nothing when memory runs out.
inline std::optional<std::string> PrintJson(const cJSON* pItem)
{
    const std::unique_ptr<char, void (*)(void*)> text(cJSON_Print(pItem), cJSON_free);
    if (!text) {
        return std::nullopt;
    }
    return text.get();
}

// A member, if it is there and of that type. Names are compared without regard to case. The text lives in the tree.
inline std::optional<std::string_view> JsonString(const cJSON* pObject, const char* pName)
{
    const char* pText = cJSON_GetStringValue(cJSON_GetObjectItem(pObject, pName));
    if (!pText) {
        return std::nullopt;
    }
    return pText;
}

inline std::optional<int> JsonInt(const cJSON* pObject, const char* pName)
{
    const cJSON* pItem = cJSON_GetObjectItem(pObject, pName);
    if (!cJSON_IsNumber(pItem)) {
        return std::nullopt;
    }
    return pItem->valueint;
}

// The text as it stands between the quotes of a JSON string, for bodies whose layout is fixed by a format. What does
// not fit into maxSize bytes is left out, in whole characters.
inline std::string EscapeJson(std::string_view text, size_t maxSize = std::string::npos)
{
    constexpr char kHex[] = "0123456789abcdef";
    std::string escaped;
    size_t wholeSize = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool bContinuesCharacter = (byte & 0xC0) == 0x80;
        if (!bContinuesCharacter) {
            wholeSize = escaped.size();
        }
        if (c == '"' || c == '\\') {
            escaped += {'\\', c};
        } else if (byte < 0x20) {
            escaped += {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
        } else {
            escaped += c;
        }
        if (escaped.size() > maxSize) {
            escaped.resize(wholeSize);
            break;
        }
    }
    return escaped;
}

}  // namespace Ostrel
