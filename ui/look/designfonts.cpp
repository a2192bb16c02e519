#include "ui/look/designfonts.h"

#include <QStringList>

namespace designfonts {
namespace {

QStringList ChineseStandIns() {
    return {QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("WenQuanYi Micro Hei")};
}

QFont Make(QStringList faces, int pixelHeight) {
    faces << ChineseStandIns();
    QFont font;
    font.setFamilies(faces);
    // Sized in pixels, not points, so the text height does not vary with the screen's reported
    // DPI.
    font.setPixelSize(pixelHeight);
    return font;
}

} // namespace

QFont YaHei(int pixelHeight) {
    return Make({QStringLiteral("微软雅黑")}, pixelHeight);
}

QFont SimSun(int pixelHeight) {
    return Make({QStringLiteral("宋体"), QStringLiteral("SimSun")}, pixelHeight);
}

QFont Arial(int pixelHeight) {
    return Make({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")}, pixelHeight);
}

} // namespace designfonts
