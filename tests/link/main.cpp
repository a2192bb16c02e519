#include "tst_portlayer.h"
#include "tst_rtumaster.h"
#include "tst_seriallink.h"
#include "tst_timestamp.h"

#include <QCoreApplication>
#include <QTest>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int failures = 0;
    {
        TestPortLayer test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestSerialLink test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestTimeStamp test;
        failures += QTest::qExec(&test, argc, argv);
    }
    {
        TestRtuMaster test;
        failures += QTest::qExec(&test, argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
