#pragma once

#include "bytes.h"

#include <cstddef>

namespace rtu {

inline constexpr unsigned char kReadRegistersFunction = 0x03;
inline constexpr unsigned char kWriteRegistersFunction = 0x10;
// A module refusing a request answers with its function code with this bit set, and a code.
inline constexpr unsigned char kExceptionBit = 0x80;
inline constexpr std::size_t kExceptionAnswerLength = 5; // address, function | 80, code, CRC
inline constexpr std::size_t kShortestFrame = 4;         // address, function, CRC
// A write to this address is acted on by every module on the line and answered by none.
inline constexpr unsigned char kBroadcastAddress = 0;

// The length of the answer a request asks for: 5 + 2N bytes for a read of N registers, the
// 8-byte echo for a write of several; zero for anything else.
std::size_t ExpectedAnswerLength(const ByteString& request);

// Whether a module answers the request at all: a write to the broadcast address 0 is acted on
// by every module and answered by none. (A read of address 0 is kept: that nothing answers it is
// worth seeing.)
bool ExpectsAnswer(const ByteString& request);

// What a frame with a good CRC is to the request it came after.
enum class AnswerMatch {
    Answer,    // the answer asked for: its address, function, length and contents
    Exception, // the module refuses: its address, the function with kExceptionBit
    Other,     // a good frame, but no answer to this request (another address, register, kind)
};
AnswerMatch MatchAnswer(const ByteString& request, const ByteString& frame);

// Whether `bytes` begin as an exception answer to `request` does (its function byte with
// kExceptionBit): such an answer is shorter than the one expected.
bool BeginsAsException(const ByteString& request, const ByteString& bytes);

// The code of an exception answer.
int ExceptionCode(const ByteString& frame);

} // namespace rtu
