#include "terminaldesk.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace ktw5093check {

namespace {

constexpr auto kStopLook = std::chrono::milliseconds(20);

const char* HowToAnswer(rtu::check::AskAnswer answer) {
    switch (answer) {
    case rtu::check::AskAnswer::Done:
        break;
    case rtu::check::AskAnswer::YesNo:
        return "y/yes/是 or n/no/否";
    case rtu::check::AskAnswer::Value:
        return "the value";
    }
    return "Enter when done";
}

} // namespace

// The lines typed, handed from the reading thread; it stops at the end of the input.
struct TerminalDesk::Lines {
    std::mutex mutex;
    std::condition_variable typed;
    std::deque<std::string> lines;
    bool ended = false;
};

TerminalDesk::TerminalDesk(std::map<std::string, std::string> given, std::istream& input,
                           std::ostream& prompt)
    : m_given(std::move(given)), m_input(input), m_prompt(prompt),
      m_lines(std::make_shared<Lines>()) {}

void TerminalDesk::StartReading() {
    if (m_reading) {
        return;
    }
    // Only once somebody is asked: a check without questions leaves its input alone (a script's
    // loop that reads it goes on reading its own lines). Detached: a line never typed leaves it
    // blocked in the read until the program ends.
    m_reading = true;
    std::thread([lines = m_lines, &input = m_input] {
        std::string line;
        while (std::getline(input, line)) {
            std::lock_guard lock(lines->mutex);
            lines->lines.push_back(line);
            lines->typed.notify_all();
        }
        std::lock_guard lock(lines->mutex);
        lines->ended = true;
        lines->typed.notify_all();
    }).detach();
}

TerminalDesk::~TerminalDesk() = default;

rtu::check::AskReply TerminalDesk::Ask(const rtu::check::AskStep& ask,
                                       const std::atomic<bool>& stop) {
    using rtu::check::AskReply;
    if (const auto given = m_given.find(ask.name); given != m_given.end()) {
        return AskReply{AskReply::Kind::Answered, given->second, {}};
    }
    StartReading();
    const auto began = std::chrono::steady_clock::now();
    // No limit: a deadline never reached.
    const auto deadline = ask.timeLimit ? began + *ask.timeLimit
                                        : std::chrono::steady_clock::time_point::max();
    m_prompt << "\n[" << ask.name << "] " << ask.text << '\n';
    if (!ask.picturePath.empty()) {
        m_prompt << "  picture: " << ask.picturePath << '\n';
    }
    auto question = [&] {
        m_prompt << "  " << HowToAnswer(ask.answer);
        if (ask.limits && !ask.limits->unit.empty()) {
            m_prompt << " in " << ask.limits->unit;
        }
        if (ask.timeLimit) {
            m_prompt << " (within " << ask.timeLimit->count() << " s)";
        }
        m_prompt << ": " << std::flush;
    };
    question();
    AskReply reply;
    std::unique_lock lock(m_lines->mutex);
    for (;;) {
        if (!m_lines->lines.empty()) {
            const std::string typed = m_lines->lines.front();
            m_lines->lines.pop_front();
            if (const auto answer = rtu::check::AnswerOfText(ask, typed)) {
                reply.answer = *answer;
                break;
            }
            lock.unlock();
            m_prompt << "  '" << typed << "' is no answer here. ";
            question();
            lock.lock();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        if (stop) {
            reply.kind = AskReply::Kind::Stopped;
            break;
        }
        if (m_lines->ended || now >= deadline) {
            // The input's end answers nothing: the time is up as far as anybody can answer.
            reply.kind = AskReply::Kind::TimedOut;
            break;
        }
        const auto until = std::min(now + kStopLook, deadline);
        m_lines->typed.wait_until(lock, until);
    }
    lock.unlock();
    if (reply.kind != AskReply::Kind::Answered) {
        m_prompt << '\n';
    }
    reply.taken = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    return reply;
}

} // namespace ktw5093check
