#pragma once

// The window's texts as Qt takes them: the texts table is UTF-8, the core's words std::string.
#include <QString>

#include <string>

namespace rtu::station {

inline QString T(const char* text) {
    return QString::fromUtf8(text);
}

inline QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace rtu::station
