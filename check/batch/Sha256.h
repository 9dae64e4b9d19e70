#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

class InputStream;

// The SHA-256 of the bytes, in lower-case hex, by OpenSSL's libcrypto.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
// The same of every byte of the stream's file, read in large positional
// reads that leave the stream's flags and position alone; none when not
// every byte it had when opened could be read (it was cut shorter since, or
// a read was refused): a hash of part of a file names no file.
std::optional<std::string> Sha256Hex(const InputStream& stream);
