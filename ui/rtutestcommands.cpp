// The operator's commands and the two timers. Each handler runs under RunHandler: an error
// that escapes it is shown in the error box and the program goes on.
#include "ui/rtutest.h"

#include "link/serialcomm.h"
#include "link/seriallink.h"
#include "protocol/frames.h"
#include "protocol/integertext.h"
#include "ui/errorbox.h"
#include "ui/instruments/angulargauge.h"
#include "ui/instruments/instrumentpanel.h"
#include "ui/instruments/switchrocker.h"
#include "ui/trafficlog.h"
#include "ui/trend/trendtab.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

using rtu::RelayState;

void TfrmRTUTest::Button1Click() {
    RunHandler(this, [this] {
        m_link->OpenPort(Edit1->text().toStdString(), ComboBox1->currentText().toStdString(),
                         ComboBox6->currentText().toStdString());
        ShowLinkHealth(); // the counts start afresh
    });
}

void TfrmRTUTest::ReadAll() {
    m_link->SendReadAll(m_slaveAddress);
}

void TfrmRTUTest::BitBtn1Click() {
    RunHandler(this, [this] { ReadAll(); });
}

void TfrmRTUTest::Button2Click() {
    RunHandler(this, [this] {
        // A text that does not convert is ignored without a word.
        if (const auto address = rtu::TextToInt32(edmodaddr->text().toStdString())) {
            m_slaveAddress = *address;
        }
    });
}

// The address is read after the mode switch: the switch lets other handlers run first.
void TfrmRTUTest::SwitchRelay(int relay, RelayState state) {
    RunHandler(this, [this, relay, state] {
        m_link->SwitchToLocalMode();
        m_link->SendRelayCommand(m_slaveAddress, relay, state);
    });
}

void TfrmRTUTest::Button3Click() {
    SwitchRelay(1, RelayState::On);
}
void TfrmRTUTest::Button4Click() {
    SwitchRelay(1, RelayState::Off);
}
void TfrmRTUTest::Button5Click() {
    SwitchRelay(2, RelayState::On);
}
void TfrmRTUTest::Button6Click() {
    SwitchRelay(2, RelayState::Off);
}
void TfrmRTUTest::Button7Click() {
    SwitchRelay(3, RelayState::On);
}
void TfrmRTUTest::Button8Click() {
    SwitchRelay(3, RelayState::Off);
}
void TfrmRTUTest::Button9Click() {
    SwitchRelay(4, RelayState::On);
}
void TfrmRTUTest::Button10Click() {
    SwitchRelay(4, RelayState::Off);
}

void TfrmRTUTest::Button11Click() {
    RunHandler(this, [this] {
        m_link->SwitchToDataCenterMode();
        // The module takes the text as bytes of the system's code page, unframed.
        m_link->SendFrame(Edit2->text().toLocal8Bit().toStdString());
    });
}

void TfrmRTUTest::Timer1Timer() {
    RunHandler(this, [this] { m_link->PollReceive(*this); });
    m_log->Show(); // a reply's lines painted with the values they brought
}

void TfrmRTUTest::Timer2Timer() {
    RunHandler(this, [this] {
        if (!XMODEM1->Connected() || !CheckBox3->isChecked()) {
            return;
        }
        if (m_link->LineBusy()) {
            return; // the last reply can still be on a slow line; the next tick asks
        }
        ReadAll();
    });
}

// Switch n drives relay n; its new state is the command's.
void TfrmRTUTest::RockerChanged(int rocker) {
    const bool on = TabSheet1->Rocker(rocker)->Active();
    SwitchRelay(rocker, on ? RelayState::On : RelayState::Off);
}

void TfrmRTUTest::iSwitchRocker1Change() {
    RockerChanged(1);
}
void TfrmRTUTest::iSwitchRocker2Change() {
    RockerChanged(2);
}
void TfrmRTUTest::iSwitchRocker3Change() {
    RockerChanged(3);
}
void TfrmRTUTest::iSwitchRocker4Change() {
    RockerChanged(4);
}

void TfrmRTUTest::ComboBox2Change() {
    RunHandler(this, [this] {
        TabSheet1->ApplyRange(ComboBox2->currentIndex());
        // The trend's value axis shows the same scale as the gauges.
        const AngularGauge* gauge = TabSheet1->Gauge(1);
        TabSheet3->SetValueRange(gauge->PositionMin(), gauge->PositionMax());
    });
}
