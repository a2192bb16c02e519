/*
 * Decides what a received frame is to the request sent before it, from the request's bytes alone.
 * ExpectedAnswerLength derives the length to wait for, and MatchAnswer uses it to reject frames
 * before comparing their contents. The CRC is not checked here.
 */
#include "answermatch.h"

namespace rtu {

namespace {

constexpr std::size_t kReadRequestLength = 8;
constexpr std::size_t kReadAnswerFrame = 5; // address, function, byte count, CRC
constexpr std::size_t kWriteEchoLength = 8;
constexpr std::size_t kEchoedHeader = 6; // address, function, first register, count

int Word(const ByteString& s, std::size_t at) {
    // Words travel high byte first: 0x00, 0x18 is 24.
    return (ByteAt(s, at) << 8) | ByteAt(s, at + 1);
}

} // namespace

std::size_t ExpectedAnswerLength(const ByteString& request) {
    if (request.size() < kShortestFrame) {
        return 0;
    }
    switch (ByteAt(request, 1)) {
    case kReadRegistersFunction:
        if (request.size() < kReadRequestLength) {
            return 0;
        }
        // A read of 24 registers expects 5 + 2 * 24 = 53 bytes.
        return kReadAnswerFrame + 2 * static_cast<std::size_t>(Word(request, 4));
    case kWriteRegistersFunction:
        return kWriteEchoLength;
    default:
        return 0;
    }
}

bool ExpectsAnswer(const ByteString& request) {
    if (ExpectedAnswerLength(request) == 0) {
        return false;
    }
    return !(ByteAt(request, 1) == kWriteRegistersFunction &&
             ByteAt(request, 0) == kBroadcastAddress);
}

bool BeginsAsException(const ByteString& request, const ByteString& bytes) {
    // Function 0x03 is refused as 0x83. The address is left to MatchAnswer.
    return request.size() >= 2 && bytes.size() >= 2 &&
           ByteAt(bytes, 1) == (ByteAt(request, 1) | kExceptionBit);
}

int ExceptionCode(const ByteString& frame) {
    return frame.size() > 2 ? ByteAt(frame, 2) : 0;
}

AnswerMatch MatchAnswer(const ByteString& request, const ByteString& frame) {
    // Tested before the expected length, since a refusal has its own length: 5 bytes, where a
    // write would expect 8.
    if (frame.size() == kExceptionAnswerLength && BeginsAsException(request, frame)) {
        return frame[0] == request[0] ? AnswerMatch::Exception : AnswerMatch::Other;
    }
    const std::size_t expected = ExpectedAnswerLength(request);
    if (expected == 0 || frame.size() != expected) {
        return AnswerMatch::Other;
    }
    if (ByteAt(request, 1) == kWriteRegistersFunction) {
        // Only the first six bytes are repeated in the echo; the request goes on with its byte
        // count and data, so the two CRCs differ.
        return frame.compare(0, kEchoedHeader, request, 0, kEchoedHeader) == 0 ? AnswerMatch::Answer
                                                                               : AnswerMatch::Other;
    }
    const bool answers = frame[0] == request[0] && frame[1] == request[1] &&
                         ByteAt(frame, 2) == 2 * Word(request, 4);
    return answers ? AnswerMatch::Answer : AnswerMatch::Other;
}

} // namespace rtu
