#pragma once

#include <QIcon>

// The window's pictures.
namespace appicons {

// A module on its serial plug, in every size rendered from ui/icons/ktw5093-rtutest.svg: the
// same pictures the desktop's menu shows, so the window and its menu entry look alike.
QIcon ApplicationIcon();
QIcon ReadGlyph(); // BitBtn1: 16 x 16 "read" arrow, drawn; Qt greys it for the disabled state

} // namespace appicons
