#pragma once

#include <string>
#include <vector>

namespace rtu::check {

// The program's arguments as UTF-8 text, for the option parser. On Windows main's argv is in the
// ANSI code page, so a plan in "桌面\测试目录" reached the program as "??\????": the arguments
// are taken from the wide (UTF-16) command line instead. Elsewhere argv is what was typed.
class Utf8Arguments {
public:
    Utf8Arguments(int argc, const char* const* argv);
    Utf8Arguments(const Utf8Arguments&) = delete; // the pointers point into the texts
    Utf8Arguments& operator=(const Utf8Arguments&) = delete;

    int Count() const { return static_cast<int>(m_pointers.size()); }
    const char* const* Values() const { return m_pointers.data(); }

private:
    std::vector<std::string> m_texts;
    std::vector<const char*> m_pointers;
};

} // namespace rtu::check
