// ktw5093-station: the production-line test station, a window on the check of ktw5093-check.
#include "check/utf8arguments.h"
#include "station/stationoptions.h"
#include "station/window/qtchinese.h"
#include "station/window/stationwindow.h"
#include "ui/endsignals/endsignals.h"

#include <QApplication>

#include <cstdio>

namespace {
constexpr int kUsageError = 2;
}

int main(int argc, char* argv[]) {
    // Help and usage errors need no display, so they are answered before the GUI starts.
    // As UTF-8 on every platform: on Windows from the wide command line.
    const rtu::check::Utf8Arguments arguments(argc, argv);
    const rtu::station::ParsedStationOptions parsed =
        rtu::station::ParseStationOptions(arguments.Count(), arguments.Values());
    if (parsed.help) {
        std::fputs(parsed.helpText.c_str(), stdout);
        return 0;
    }
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ktw5093-station: %s\nTry 'ktw5093-station --help'.\n",
                     parsed.error.c_str());
        return kUsageError;
    }
    QApplication app(argc, argv);
    rtu::station::LoadQtChinese(app);
    rtu::station::StationWindow window(parsed.options);
    EndSignalWatcher ending;
    QObject::connect(&ending, &EndSignalWatcher::endRequested, &window,
                     &rtu::station::StationWindow::EndRequested);
    window.show();
    return QApplication::exec();
}
