// SPDX-License-Identifier: GPL-3.0-or-later
// Single bytes over the printer port, four bits at a time, each nibble
// confirmed by the receiver's echo. Every wait polls the port until the
// Spectrum answers: there are no time-outs; a wait that has lasted 50 ms
// goes on with short rests between polls. Between transfers the data
// register holds the low nibble of the last byte moved, PC strobe clear.
//
//   data register (PC -> Spectrum)      status register (Spectrum -> PC)
//   bit  7 6 5 4  3 2 1 0               bit  7      6 5 4 3   2 1 0
//        0 0 0 S  n n n n                    strobe n n n n   - - -
//              |  PC nibble                  (Busy,  Spectrum nibble
//              PC strobe                     inverted)
#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "port/port.h"

namespace nibblewire {

// The port addresses the first command-line argument selects.
inline constexpr std::uint16_t kDefaultLinkPort = 0x378;

// "2" 0x278, "3" 0x3E8, "4" 0x2E8; absent (nullptr) or anything else 0x378.
std::uint16_t SelectLinkPort(const char* first_argument);

// The mode byte of ReceiveByte: 255 takes every byte; every other value, the
// command loop's 0 among them, drops bytes of 128 or more after their high
// nibble.
enum class ReceiveMode : std::uint8_t { CommandMode = 0, DataMode = 255 };

// Takes one byte from the Spectrum; in CommandMode always below 128.
std::uint8_t ReceiveByte(Port& port, ReceiveMode mode);
// Takes a run of bytes in DataMode.
void ReceiveBytes(Port& port, std::span<std::uint8_t> bytes);
// Gives one byte to the Spectrum; returns once both nibbles were taken.
void SendByte(Port& port, std::uint8_t value);
// Gives a run of bytes to the Spectrum, one after another.
void SendBytes(Port& port, std::span<const std::uint8_t> bytes);

}  // namespace nibblewire
