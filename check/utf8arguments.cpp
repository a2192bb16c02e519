/*
 * Copies the arguments into strings the object owns, then builds the pointer array over them.
 */
#include "check/utf8arguments.h"

#ifdef _WIN32
#include "check/utf8path.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace rtu::check {

Utf8Arguments::Utf8Arguments(int argc, const char* const* argv) {
#ifdef _WIN32
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count); wide != nullptr) {
        for (int i = 0; i < count; ++i) {
            m_texts.push_back(Utf8FromWide(wide[i]));
        }
        LocalFree(wide);
    }
#endif
    if (m_texts.empty()) {
        m_texts.assign(argv, argv + argc);
    }
    // Only once m_texts is full: growing it can move the strings, and a short one's characters
    // move along, leaving earlier pointers dangling.
    for (const std::string& text : m_texts) {
        m_pointers.push_back(text.c_str());
    }
}

} // namespace rtu::check
