#pragma once

#include "link/serialcomm.h"

#include <optional>
#include <string>

namespace rtu {

struct BaudRateChoice {
    TBaudRate rate = TBaudRate::br9600;
    std::optional<int> value; // BaudValue, set after the rate (brCustom rows)
};

// The open button's rate table: the whole text, character for character; nullopt when no row
// matches (the rate then stays at br9600).
std::optional<BaudRateChoice> LookUpBaudRateText(const std::string& text);
// Every rate LookUpBaudRateText takes, for a message that refuses another: "300, 600, ...".
std::string OfferedBaudRatesText();
// "baud 12345 is not a rate the tool offers (rates: 300, 600, ...)".
std::string UnofferedBaudRateText(const std::string& text);

// Sets br9600, then applies the row matching `text`, if any.
void ApplyBaudRateText(SerialComm& port, const std::string& text);

// The first three characters of the format text ("8N1", "7O2", ...); an unknown character, or a
// position past the end, keeps the earlier setting. An empty text throws std::invalid_argument.
void ApplyCharacterFormatText(TDataControl& dataControl, const std::string& text);

} // namespace rtu
