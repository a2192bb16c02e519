/*
 * Runs the six test classes of the link tests in one process, in the order listed, under a
 * QCoreApplication, so they need no display.
 */
#include "testmain.h"
#include "tst_exchangetracker.h"
#include "tst_linkexchanges.h"
#include "tst_portlayer.h"
#include "tst_rtumaster.h"
#include "tst_seriallink.h"
#include "tst_timestamp.h"

#include <QCoreApplication>

int main(int argc, char** argv) {
    return RunTests<QCoreApplication>(
        argc, argv,
        {RunTestClass<TestPortLayer>, RunTestClass<TestSerialLink>, RunTestClass<TestTimeStamp>,
         RunTestClass<TestExchangeTracker>, RunTestClass<TestLinkExchanges>,
         RunTestClass<TestRtuMaster>});
}
