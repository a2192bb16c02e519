#include "link/exchangetracker.h"

#include "protocol/statusvalues.h"

#include <algorithm>

namespace rtu {

namespace {

constexpr unsigned char kExceptionBit = 0x80;
constexpr std::size_t kExceptionLength = 5; // address, function | 80, code, CRC
constexpr std::size_t kShortestFrame = 4;   // address, function, CRC
constexpr std::size_t kWriteEchoLength = 8;
constexpr std::size_t kEchoedHeader = 6; // address, function, first register, count
constexpr std::size_t kReadRequestLength = 8;
constexpr std::size_t kReadAnswerFrame = 5; // address, function, byte count, CRC
constexpr char kBroadcastAddress = 0;

int Word(const ByteString& s, std::size_t at) {
    return (ByteAt(s, at) << 8) | ByteAt(s, at + 1);
}

// A good-CRC frame of the expected length: is it the answer to this request?
bool Answers(ExchangeKind kind, const ByteString& request, const ByteString& frame) {
    if (kind == ExchangeKind::RelayCommand) {
        return frame.compare(0, kEchoedHeader, request, 0, kEchoedHeader) == 0;
    }
    return frame[0] == request[0] && frame[1] == request[1] &&
           ByteAt(frame, 2) == 2 * Word(request, 4);
}

} // namespace

std::size_t ExpectedAnswerLength(ExchangeKind kind, const ByteString& request) {
    if (kind == ExchangeKind::RelayCommand) {
        return kWriteEchoLength;
    }
    if (request.size() < kReadRequestLength) {
        return 0;
    }
    return kReadAnswerFrame + 2 * static_cast<std::size_t>(Word(request, 4));
}

bool ExpectsAnswer(ExchangeKind kind, const ByteString& request) {
    if (request.size() < kShortestFrame || ExpectedAnswerLength(kind, request) == 0) {
        return false;
    }
    return !(kind == ExchangeKind::RelayCommand && request[0] == kBroadcastAddress);
}

std::vector<ExchangeRecord> ExchangeTracker::Sent(ExchangeKind kind, const ByteString& request,
                                                  Clock::time_point sentAt, const WireTime& line) {
    std::vector<ExchangeRecord> ended;
    while (!m_waiting.empty() && m_answer.empty() && m_lastQuietRead &&
           *m_lastQuietRead >= m_waiting.front().lineFree + kOvertakenAfter) {
        ended.push_back(EndOldest({}));
    }
    if (!ExpectsAnswer(kind, request)) {
        return ended;
    }
    const std::size_t answerLength = ExpectedAnswerLength(kind, request);
    WaitingExchange exchange{kind, request, sentAt, sentAt};
    if (!m_waiting.empty()) {
        exchange.lineFree = std::max(sentAt, m_waiting.back().lineFree);
    }
    exchange.lineFree += line.Exchange(request.size(), answerLength);
    exchange.deadline = exchange.lineFree + kAnswerMargin;
    m_waiting.push_back(std::move(exchange));
    return ended;
}

std::vector<ExchangeRecord> ExchangeTracker::Received(const ByteString& block,
                                                      Clock::time_point readAt) {
    std::vector<ExchangeRecord> ended;
    if (block.empty()) {
        m_lastQuietRead = readAt;
        return ended;
    }
    if (m_waiting.empty()) {
        return ended; // nobody asked: an answer too late, or something the module says itself
    }
    m_answer += block;
    while (!m_waiting.empty() && !m_answer.empty()) {
        const std::optional<Verdict> verdict = Judge(m_waiting.front(), m_answer);
        if (!verdict) {
            break;
        }
        m_answer.erase(0, verdict->consumed);
        ended.push_back(EndOldest(*verdict));
    }
    if (m_waiting.empty()) {
        m_answer.clear();
    }
    return ended;
}

std::vector<ExchangeRecord> ExchangeTracker::Expire(Clock::time_point now) {
    std::vector<ExchangeRecord> ended;
    // Deadlines grow along the queue: each counts from when the line is free of the one before.
    while (!m_waiting.empty() && m_waiting.front().deadline < now) {
        Verdict verdict;
        verdict.outcome =
            m_answer.empty() ? ExchangeOutcome::NoAnswer : ExchangeOutcome::CrcFailure;
        m_answer.clear();
        ended.push_back(EndOldest(verdict));
    }
    return ended;
}

void ExchangeTracker::Clear() {
    m_waiting.clear();
    m_answer.clear();
    m_lastQuietRead.reset();
}

std::optional<ExchangeTracker::Clock::time_point> ExchangeTracker::NextDeadline() const {
    if (m_waiting.empty()) {
        return std::nullopt;
    }
    return m_waiting.front().deadline;
}

std::optional<ExchangeTracker::Verdict> ExchangeTracker::Judge(const WaitingExchange& exchange,
                                                               const ByteString& bytes) {
    const ByteString& request = exchange.request;
    const auto otherAnswer = [](std::size_t consumed) {
        return Verdict{ExchangeOutcome::OtherAnswer, consumed, 0, {}};
    };
    // An exception answer is shorter than any expected answer: judge it on its own five bytes.
    if (bytes.size() >= 2 && ByteAt(bytes, 1) == (ByteAt(request, 1) | kExceptionBit)) {
        if (bytes.size() < kExceptionLength) {
            return std::nullopt;
        }
        if (HasValidCrc(bytes.substr(0, kExceptionLength))) {
            if (bytes[0] != request[0]) {
                return otherAnswer(kExceptionLength);
            }
            return Verdict{ExchangeOutcome::Exception, kExceptionLength, ByteAt(bytes, 2), {}};
        }
    }
    const std::size_t expected = ExpectedAnswerLength(exchange.kind, request);
    if (bytes.size() < expected) {
        // A whole frame of another length (the echo of a relay command where a status reply was
        // due); otherwise the rest may still come.
        if (bytes.size() >= kShortestFrame && HasValidCrc(bytes)) {
            return otherAnswer(bytes.size());
        }
        return std::nullopt;
    }
    ByteString frame = bytes.substr(0, expected);
    if (HasValidCrc(frame)) {
        if (!Answers(exchange.kind, request, frame)) {
            return otherAnswer(expected);
        }
        return Verdict{ExchangeOutcome::Answered, expected, 0, std::move(frame)};
    }
    if (HasValidCrc(bytes)) {
        return otherAnswer(bytes.size()); // one longer frame
    }
    // Damaged: the expected length is taken, so that an answer behind it keeps its place.
    return Verdict{ExchangeOutcome::CrcFailure, expected, 0, {}};
}

ExchangeRecord ExchangeTracker::EndOldest(const Verdict& verdict) {
    const WaitingExchange& exchange = m_waiting.front();
    ExchangeRecord record;
    record.kind = exchange.kind;
    record.outcome = verdict.outcome;
    record.exceptionCode = verdict.exceptionCode;
    if (verdict.outcome == ExchangeOutcome::Answered && exchange.kind == ExchangeKind::ReadAll) {
        record.values = ParseStatusValues(verdict.frame);
    }
    record.endedAt = std::chrono::system_clock::now();
    m_waiting.pop_front();
    return record;
}

} // namespace rtu
