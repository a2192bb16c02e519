#include "station/window/qtchinese.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

namespace rtu::station {

bool LoadQtChinese(QCoreApplication& app) {
    // Where the system keeps Qt's translations (Linux), then the "translations" folder beside
    // the program, where the Windows release ships them (a Qt DLL beside the program places
    // the system's folder one level above it).
    const QStringList folders{
        QLibraryInfo::path(QLibraryInfo::TranslationsPath),
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
    };
    for (const QString& folder : folders) {
        auto* translator = new QTranslator(&app);
        // The operator reads Chinese whatever the session's language: the station's texts are.
        if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                             QStringLiteral("_"), folder)) {
            return QCoreApplication::installTranslator(translator);
        }
        delete translator;
    }
    return false;
}

} // namespace rtu::station
