// The one rule for a serial and an operator, of the check program and the station alike: length,
// characters, a spreadsheet's formula, and the plan's patterns.
#include "check/plan.h"
#include "check/scanrule.h"

#include <QtTest>

using namespace rtu::check;

// Checks that one rule judges a scanned text, first as a serial and then as an operator, and that
// a plan's text carries its two patterns into that rule. The data method lists a text, both
// patterns and the fault expected from each check; the test method runs once for each row. The
// last test goes through the plan parser instead of filling the policy by hand. The metatype
// declared here lets a ScanFault travel as a column between the two methods.
Q_DECLARE_METATYPE(rtu::check::ScanFault)

class ScanRuleTest : public QObject {
    Q_OBJECT

private slots:
    void serialAndOperatorRule_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("serialPattern");
        QTest::addColumn<QString>("operatorPattern");
        QTest::addColumn<ScanFault>("serialFault");
        QTest::addColumn<ScanFault>("operatorFault");
        // Only a part of the sentence is given, so a row pins the fact that matters and leaves the
        // rest of the wording free.
        QTest::addColumn<QString>("reason"); // in the serial's English reason
        // 8 characters of prefix and 28 after it, 36 in all, which is just what serialRule below
        // asks for.
        const QByteArray serial36 = "KTW5093-ABCDEFGHIJKLMNOPQRSTUVWXYZ12";
        QTest::newRow("a module's serial") << serial36 << ""
                                           << "" << ScanFault::None << ScanFault::None << "";
        QTest::newRow("Chinese") << QByteArray("模块-7") << ""
                                 << "" << ScanFault::None << ScanFault::None << "";
        // The limit counts characters, not bytes: this one takes three bytes in UTF-8, so the text
        // is 384 bytes long and still passes.
        QTest::newRow("128 characters, Chinese") << QString(128, QChar(0x6A21)).toUtf8() << ""
                                                 << "" << ScanFault::None << ScanFault::None << "";
        // Mended: the station cut this to 128 while the check program kept all 200.
        QTest::newRow("200 characters")
            << QByteArray(200, 'A') << ""
            << "" << ScanFault::TooLong << ScanFault::TooLong << "200 characters long; at most 128";
        QTest::newRow("a tab") << QByteArray("SN\t12") << ""
                               << "" << ScanFault::Control << ScanFault::Control
                               << "control character";
        // Positions count from 1, so the break after the four characters of SN12 is character 5.
        // It is a fault, not something trimmed away.
        QTest::newRow("a line break at the end")
            << QByteArray("SN12\n") << ""
            << "" << ScanFault::Control << ScanFault::Control << "at character 5";
        QTest::newRow("an escape")
            << QByteArray("SN\x1B[2J") << ""
            << "" << ScanFault::Control << ScanFault::Control << "character 3";
        // The first byte, B2, can only continue a UTF-8 character, never begin one, so the text
        // cannot be decoded.
        QTest::newRow("GBK bytes") << QByteArray("\xB2\xE2\xCA\xD4") << ""
                                   << "" << ScanFault::NotUtf8 << ScanFault::NotUtf8 << "UTF-8";
        for (const char* formula : {"=1+2", "+SN", "-2+3+cmd|' /C calc'!A0", "@SUM(A1)"}) {
            QTest::addRow("formula %s", formula)
                << QByteArray(formula) << ""
                << "" << ScanFault::FormulaStart << ScanFault::FormulaStart << "as a formula";
        }
        // A minus is a formula only as the first character; serials with one inside must pass.
        QTest::newRow("a minus inside") << QByteArray("SN-12") << ""
                                        << "" << ScanFault::None << ScanFault::None << "";
        // Mended: the tail of a scan split between two sockets was tested and recorded.
        const QString serialRule = "KTW5093-[A-Z0-9]{28}";
        const QString operatorRule = "E\\d{4}";
        QTest::newRow("the whole scan") << serial36 << serialRule << operatorRule << ScanFault::None
                                        << ScanFault::PatternMismatch << "";
        QTest::newRow("the tail of a split scan")
            << QByteArray("EFGHIJKLMNOP") << serialRule << operatorRule
            << ScanFault::PatternMismatch << ScanFault::PatternMismatch
            << "does not match the plan's serial_pattern 'KTW5093-[A-Z0-9]{28}'";
        // A search would find the good serial after the x and pass it; the pattern has to cover
        // the text from end to end.
        QTest::newRow("a whole match, not a part")
            << QByteArray("xKTW5093-ABCDEFGHIJKLMNOPQRSTUVWXYZ12") << serialRule << operatorRule
            << ScanFault::PatternMismatch << ScanFault::PatternMismatch << "serial_pattern";
        QTest::newRow("an operator's badge")
            << QByteArray("E1042") << serialRule << operatorRule << ScanFault::PatternMismatch
            << ScanFault::None << "serial_pattern";
        // The operator's pattern .* matches a tab too, so a Control fault here shows that no
        // pattern can let through what the general rule forbids.
        QTest::newRow("the rule before the pattern")
            << QByteArray("E10\t42") << ""
            << ".*" << ScanFault::Control << ScanFault::Control << "control";
    }
    void serialAndOperatorRule() {
        QFETCH(QByteArray, text);
        QFETCH(QString, serialPattern);
        QFETCH(QString, operatorPattern);
        QFETCH(ScanFault, serialFault);
        QFETCH(ScanFault, operatorFault);
        QFETCH(QString, reason);
        StationSection policy;
        policy.serialPattern = serialPattern.toStdString();
        policy.operatorPattern = operatorPattern.toStdString();
        const std::string scanned = text.toStdString();
        const ScanCheck serial = CheckSerial(scanned, policy);
        QCOMPARE(serial.fault, serialFault);
        QCOMPARE(CheckOperator(scanned, policy).fault, operatorFault);
        const QString said =
            QString::fromStdString(ScanFaultText(serial, "serial", scanned, policy));
        // The text is empty exactly when the serial passed, so a caller may take an empty text as
        // no fault.
        QCOMPARE(said.isEmpty(), serial.Ok());
        QVERIFY2(said.contains(reason), qPrintable(said));
        // The reason may quote the scan, but not its raw control characters: an escape such as the
        // one in "SN\x1B[2J" would act on a terminal that prints it.
        QVERIFY2(!said.contains('\t') && !said.contains('\n') && !said.contains('\x1B'),
                 qPrintable(said));
    }

    void planCarriesItsPatterns() {
        // TOML's single quotes keep a backslash as it is, so the pattern arrives as KTW\d{6}: six
        // digits pass below and five do not.
        const CheckPlan plan =
            ParsePlanText("[analog]\nAIN0 = [1, 2]\n[station]\nserial_pattern = 'KTW\\d{6}'\n"
                          "operator_pattern = '[A-Z]\\d{4}'\n",
                          "plan.toml");
        QCOMPARE(plan.station.serialPattern, std::string("KTW\\d{6}"));
        QCOMPARE(plan.station.operatorPattern, std::string("[A-Z]\\d{4}"));
        QVERIFY(CheckSerial("KTW123456", plan.station).Ok());
        QCOMPARE(CheckSerial("KTW12345", plan.station).fault, ScanFault::PatternMismatch);
    }
};

// No main is made here; the caller supplies one and gets qExec's result, which is 0 when all tests
// passed.
int RunScanRuleTests(int argc, char** argv) {
    ScanRuleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scanrule.moc"
