#include "station/window/qtchinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace rtu::station {

bool LoadQtChinese(QCoreApplication& app) {
    auto* translator = new QTranslator(&app);
    // The operator reads Chinese whatever the session's language: the station's texts are.
    if (!translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                          QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

} // namespace rtu::station
