/*
 * Turns readable hex text into raw bytes and back, and completes a frame body with its CRC, so
 * that tests can state frames as text.
 */
#pragma once

#include "protocol/bytes.h"
#include "protocol/modbuscrc.h"

#include <QByteArray>
#include <QString>

// "01 03 00 .." as bytes; tables read better in hex.
inline rtu::ByteString Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', "")).toStdString();
}

inline rtu::ByteString WithCrc(rtu::ByteString body) {
    body += rtu::ModbusCRC(body);
    return body;
}

inline QString HexText(const rtu::ByteString& bytes) {
    return QString::fromLatin1(QByteArray::fromStdString(bytes).toHex(' ').toUpper());
}
