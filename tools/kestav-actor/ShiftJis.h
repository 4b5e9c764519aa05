// ShiftJis: exact conversions between the archives' Shift-JIS names and the JSON form's UTF-8.
#pragma once

#include <optional>
#include <string>

// None when the bytes are not valid in the source encoding or have no form in the target one:
// a name that cannot make the round trip is reported, never altered.
std::optional<std::string> shiftJisToUtf8(const std::string& sjis);
std::optional<std::string> utf8ToShiftJis(const std::string& utf8);
