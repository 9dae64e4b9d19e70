#pragma once

#include <cstdint>
#include <span>
#include <string>

// The SHA-256 of the bytes, in lower-case hex, by OpenSSL's libcrypto.
std::string Sha256Hex(std::span<const std::uint8_t> bytes);
