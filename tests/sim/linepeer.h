#pragma once

#include "protocol/bytes.h"

#include <chrono>
#include <string>
#include <vector>

// The tool's end of the module's line, opened raw by name.
class LinePeer {
public:
    explicit LinePeer(const std::string& path);
    ~LinePeer();
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    bool IsOpen() const { return m_fd >= 0; }
    void Send(const rtu::ByteString& bytes);

    // One received piece and when it came, from the call of Collect.
    struct Piece {
        std::chrono::milliseconds at;
        rtu::ByteString bytes;
    };
    // Collects until `expected` bytes have come or `quiet` passes with nothing new.
    std::vector<Piece> Collect(std::size_t expected, std::chrono::milliseconds quiet);
    rtu::ByteString Exchange(const rtu::ByteString& request, std::size_t expected,
                             std::chrono::milliseconds quiet = std::chrono::milliseconds(300));

private:
    int m_fd = -1;
};
