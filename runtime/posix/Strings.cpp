/*
 * Takes the text as UTF-8 already, copying it unchanged and reporting exhausted memory.
 */
#include "runtime/Strings.h"

#include <new>

ZRT_CONVERT_RESULT ZRT_AnsiToUtf8Ex(std::string_view text, std::string& utf8)
try {
    utf8 = text;
    return ZRT_CONVERT_RESULT::Ok;
} catch (const std::bad_alloc&) {
    return ZRT_CONVERT_RESULT::NoMemory;
}
