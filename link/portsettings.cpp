/*
 * Turns the baud rate and character format texts into port settings. One table of rates serves the
 * lookup, the list of offered rates and the message that refuses another rate, so a new row
 * reaches all three. An unmatched text is not reported when it is applied: the rate ends at
 * br9600, and an unmatched format character leaves its field alone. A caller that wants to refuse
 * a rate has to look it up first.
 */
#include "link/portsettings.h"

#include <array>
#include <stdexcept>
#include <string_view>

namespace rtu {

namespace {

struct BaudRow {
    std::string_view text;
    TBaudRate rate;
    int customValue; // 0: the named rate's own number
};

// "14400" goes through brCustom although br14400 exists; "33600" and "76800" are not in the
// drop-down list but work when typed.
constexpr std::array<BaudRow, 17> kBaudRows{{
    {"300", TBaudRate::br300, 0},
    {"600", TBaudRate::br600, 0},
    {"1200", TBaudRate::br1200, 0},
    {"2400", TBaudRate::br2400, 0},
    {"4800", TBaudRate::br4800, 0},
    {"9600", TBaudRate::br9600, 0},
    {"14400", TBaudRate::brCustom, 14400},
    {"19200", TBaudRate::br19200, 0},
    {"28800", TBaudRate::brCustom, 28800},
    {"33600", TBaudRate::brCustom, 33600},
    {"38400", TBaudRate::br38400, 0},
    {"57600", TBaudRate::br57600, 0},
    {"76800", TBaudRate::brCustom, 76800},
    {"115200", TBaudRate::br115200, 0},
    {"230400", TBaudRate::brCustom, 230400},
    {"460800", TBaudRate::brCustom, 460800},
    {"921600", TBaudRate::brCustom, 921600},
}};

} // namespace

std::optional<BaudRateChoice> LookUpBaudRateText(const std::string& text) {
    for (const BaudRow& row : kBaudRows) {
        // An exact comparison, without trimming or number parsing: "9600" matches, while " 9600"
        // and "09600" do not.
        if (row.text == text) {
            BaudRateChoice choice{row.rate, std::nullopt};
            // For a named rate the value stays empty, which tells ApplyBaudRateText to leave
            // BaudValue untouched.
            if (row.customValue != 0) {
                choice.value = row.customValue;
            }
            return choice;
        }
    }
    return std::nullopt;
}

std::string OfferedBaudRatesText() {
    std::string text;
    for (const BaudRow& row : kBaudRows) {
        text += (text.empty() ? "" : ", ") + std::string(row.text);
    }
    return text;
}

std::string UnofferedBaudRateText(const std::string& text) {
    return "baud " + text + " is not a rate the tool offers (rates: " + OfferedBaudRatesText() +
           ")";
}

void ApplyBaudRateText(SerialComm& port, const std::string& text) {
    // Set before the lookup, so that an unmatched text does not leave the port at its previous
    // rate.
    port.SetBaudRate(TBaudRate::br9600);
    if (const auto choice = LookUpBaudRateText(text)) {
        port.SetBaudRate(choice->rate);
        if (choice->value) {
            port.BaudValue = *choice->value;
        }
    }
}

void ApplyCharacterFormatText(TDataControl& dataControl, const std::string& text) {
    // Thrown before any field is written, so dataControl is unchanged.
    if (text.empty()) {
        throw std::invalid_argument("empty character format");
    }
    // Characters, not bytes: the texts are UTF-8, and a typed "８N1" still sets N and 1.
    std::array<char, 3> format{}; // 0 for a non-ASCII character or a position past the end
    // Counts characters while i counts bytes. A full-width 8 followed by "N1" is five bytes: the
    // lead byte stores 0 at position 0, its two continuation bytes are skipped, and N and 1 land
    // at positions 1 and 2.
    std::size_t position = 0;
    for (std::size_t i = 0; i < text.size() && position < format.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte & 0xC0) == 0x80) {
            continue; // inside a multi-byte character
        }
        format[position++] = byte < 0x80 ? static_cast<char>(byte) : '\0';
    }
    switch (format[0]) {
    case '8':
        dataControl.DataBits = TDataBits::db8;
        break;
    case '7':
        dataControl.DataBits = TDataBits::db7;
        break;
    default:
        break;
    }
    // Only capitals match: "8n1" sets the data and stop bits but keeps the earlier parity.
    switch (format[1]) {
    case 'N':
        dataControl.Parity = TParity::paNone;
        break;
    case 'E':
        dataControl.Parity = TParity::paEven;
        break;
    case 'O':
        dataControl.Parity = TParity::paOdd;
        break;
    default:
        break;
    }
    switch (format[2]) {
    case '1':
        dataControl.StopBits = TStopBits::sb1;
        break;
    case '2':
        dataControl.StopBits = TStopBits::sb2;
        break;
    default:
        break;
    }
}

} // namespace rtu
