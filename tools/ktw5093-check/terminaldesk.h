#pragma once

#include "check/operatordesk.h"

#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace ktw5093check {

// The check program's operator: answers given with --answer first, the others asked at the
// terminal (the question on `prompt`, the answer a line of `input`). A line is read on a thread
// of its own, so that a stop request and an ask's time limit end the wait.
class TerminalDesk final : public rtu::check::OperatorDesk {
public:
    TerminalDesk(std::map<std::string, std::string> given, std::istream& input,
                 std::ostream& prompt);
    ~TerminalDesk() override;
    rtu::check::AskReply Ask(const rtu::check::AskStep& ask,
                             const std::atomic<bool>& stop) override;

private:
    struct Lines;
    void StartReading();

    std::map<std::string, std::string> m_given;
    std::istream& m_input;
    std::ostream& m_prompt;
    bool m_reading = false;
    std::shared_ptr<Lines> m_lines; // shared with the reading thread, which may outlive this
};

} // namespace ktw5093check
