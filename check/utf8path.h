#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace rtu::check {

// File names are UTF-8 text throughout the programs: their command lines (see utf8arguments.h),
// the window's fields, the messages. These turn one into the file system's path and back. On
// Windows that is the wide (UTF-16) name: the narrow one would go through the ANSI code page,
// which loses every character it lacks ("测试" becomes "??" on a Western Windows, "é" on a
// Chinese one). Elsewhere the bytes are the name.
std::filesystem::path PathFromUtf8(const std::string& utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// std::fopen by a UTF-8 name.
std::FILE* OpenUtf8File(const std::string& utf8, const char* mode);

#ifdef _WIN32
// Bytes that are no UTF-8 become U+FFFD, and unpaired surrogates the same the other way: a name
// is never cut off or refused for them.
std::wstring WideFromUtf8(std::string_view utf8);
std::string Utf8FromWide(std::wstring_view wide);
#endif

} // namespace rtu::check
