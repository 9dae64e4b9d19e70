#pragma once

#include <cstdint>
#include <optional>
#include <string>

class InputStream;

// The checksums a run may give of each file, by OpenSSL's libcrypto.
struct ChecksumKinds {
    bool md5 = false;
    bool sha1 = false;
    bool sha256 = false;
    bool sha512 = false;

    bool Any() const { return md5 || sha1 || sha256 || sha512; }
};

// Each checksum asked for, in lower-case hex.
struct Checksums {
    std::optional<std::string> md5;
    std::optional<std::string> sha1;
    std::optional<std::string> sha256;
    std::optional<std::string> sha512;
};

// The checksums `kinds` asks for of every byte of the stream's file, all
// from one pass of large positional reads that leave the stream's flags and
// position alone; none at all when not every byte it had when opened could
// be read (it was cut shorter since, or a read was refused): a checksum of
// part of a file names no file.
std::optional<Checksums> ChecksumsOf(const InputStream& stream, ChecksumKinds kinds);
