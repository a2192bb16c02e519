#pragma once

#include <QIcon>

// The window's pictures, drawn at start so the build needs no image files.
namespace appicons {

QIcon ApplicationIcon(); // 16 x 16: a module with a serial plug
QIcon ReadGlyph();       // BitBtn1: 16 x 16 "read" arrow; Qt greys it for the disabled state

} // namespace appicons
