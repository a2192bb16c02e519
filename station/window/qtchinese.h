#pragma once

class QCoreApplication;

namespace rtu::station {

// Qt's own texts (the Yes and No of a question box) in Chinese, like the station's: Qt's
// translations as the system installed them. False, and English buttons, without them.
bool LoadQtChinese(QCoreApplication& app);

} // namespace rtu::station
