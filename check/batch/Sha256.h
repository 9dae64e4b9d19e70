#pragma once

#include <cstdint>
#include <span>
#include <string>

class InputStream;

// The SHA-256 of the bytes, in lower-case hex, by OpenSSL's libcrypto.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
// The same of every byte of the stream's file, read in large positional
// reads that leave the stream's flags and position alone.
std::string Sha256Hex(const InputStream& stream);
