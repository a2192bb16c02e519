#pragma once

#include <QFont>

// The window's design faces. Each names the face of the design first and then Chinese faces
// that may stand in for it, so every Chinese text renders where the design face is missing.
namespace designfonts {

QFont YaHei(int pixelHeight);  // "微软雅黑", the window's font
QFont SimSun(int pixelHeight); // "宋体", the open button
QFont Arial(int pixelHeight);  // the port settings group

} // namespace designfonts
