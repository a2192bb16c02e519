#pragma once

#include "link/serialcomm.h"

#include <optional>
#include <string>
#include <vector>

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

// The drop-down list of the window's rates, in order (some rates the table takes are typed only).
std::vector<std::string> ListedBaudRateTexts();
// The rates the module itself can be set to: the station's list.
std::vector<std::string> ModuleBaudRateTexts();

// The character formats there are (data bits 7 or 8, parity N, E or O, stop bits 1 or 2), in the
// window's order: "8N1", "8E1", ... A plan and a command line must give one of these exactly;
// the designed window applies whatever is typed leniently (ApplyCharacterFormatText).
std::vector<std::string> CharacterFormatTexts();
bool IsCharacterFormatText(const std::string& text);

// Sets br9600, then applies the row matching `text`, if any.
void ApplyBaudRateText(SerialComm& port, const std::string& text);

// The first three characters of the format text ("8N1", "7O2", ...); an unknown character, or a
// position past the end, keeps the earlier setting. An empty text throws std::invalid_argument.
void ApplyCharacterFormatText(TDataControl& dataControl, const std::string& text);

} // namespace rtu
