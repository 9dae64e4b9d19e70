/*
 * Reads a stream once from start to end and feeds each block to every digest asked for, so several
 * checksums cost one pass over the file. Each digest is set up before the first read and turned
 * into hex after the last. A failed read gives an empty result, while a libcrypto failure throws.
 */
#include "check/file/Checksums.h"

#include "model/AlignedBuffer.h"
#include "model/InputStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

class Digest {
public:
    Digest(const EVP_MD* kind, const char* name) : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free), m_name(name) {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), kind, nullptr) != 1) Fail();
    }
    void Add(const std::uint8_t* bytes, std::size_t count) {
        if (EVP_DigestUpdate(m_context.get(), bytes, count) != 1) Fail();
    }
    // Finalizing ends the context, so call this once, after the last Add.
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1) Fail();
        static constexpr char Digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(std::size_t{length} * 2);
        for (unsigned int i = 0; i < length; ++i) {
            // High half first: the byte 0x3A gives "3a", and 0x05 keeps its leading zero as "05".
            text += Digits[digest[i] >> 4];
            text += Digits[digest[i] & 0x0F];
        }
        return text;
    }

private:
    [[noreturn]] void Fail() const { throw std::runtime_error(std::string("libcrypto could not compute ") + m_name); }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
    const char* m_name;
};

}  // namespace

std::optional<Checksums> ChecksumsOf(const InputStream& stream, ChecksumKinds kinds) {
    std::optional<Digest> md5, sha1, sha256, sha512;
    if (kinds.md5) md5.emplace(EVP_md5(), "an MD5");
    if (kinds.sha1) sha1.emplace(EVP_sha1(), "a SHA-1");
    if (kinds.sha256) sha256.emplace(EVP_sha256(), "a SHA-256");
    if (kinds.sha512) sha512.emplace(EVP_sha512(), "a SHA-512");
    // Large reads for large files; a small file needs no more than itself.
    constexpr std::uint64_t ReadLength = 1 << 20;
    // A 5-byte file gets a 5-byte buffer, a 3 MiB file 1 MiB. An empty file gets one byte and
    // skips the loop, which leaves the digests of no input.
    ReadBuffer buffer(static_cast<std::size_t>(std::clamp<std::uint64_t>(stream.Length(), 1, ReadLength)));
    for (std::uint64_t offset = 0; offset < stream.Length();) {
        const std::size_t got = stream.ReadAt(offset, buffer.data(), buffer.size());
        // Without this return the offset would stop advancing and the loop would never end.
        if (got == 0) return std::nullopt;
        for (auto* digest : {&md5, &sha1, &sha256, &sha512})
            if (*digest) (*digest)->Add(buffer.data(), got);
        // Advances by what was read, so a short read is continued from where it stopped.
        offset += got;
    }
    Checksums sums;
    if (md5) sums.md5 = md5->Hex();
    if (sha1) sums.sha1 = sha1->Hex();
    if (sha256) sums.sha256 = sha256->Hex();
    if (sha512) sums.sha512 = sha512->Hex();
    return sums;
}
