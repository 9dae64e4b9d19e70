/*
 * Computes SHA-256 in hex by feeding bytes to a Digest, which owns the libcrypto context. Bytes in
 * memory go in at once, a stream in pieces of up to 1 MiB. A failure in libcrypto throws, while a
 * stream that stops short gives no value.
 */
#include "check/batch/Sha256.h"

#include "model/InputStream.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Good for one hash: Hex finalises the context, so no Add may follow it.
class Digest {
public:
    Digest() : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
        if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1) Fail();
    }
    void Add(const std::uint8_t* bytes, std::size_t count) {
        if (EVP_DigestUpdate(m_context.get(), bytes, count) != 1) Fail();
    }
    std::string Hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1) Fail();
        static constexpr char Digits[] = "0123456789abcdef";
        std::string text;
        text.reserve(length * 2);
        for (unsigned int i = 0; i < length; ++i) {
            // High half of the byte first: 0x3A gives "3a".
            text += Digits[digest[i] >> 4];
            text += Digits[digest[i] & 0x0F];
        }
        return text;
    }

private:
    [[noreturn]] static void Fail() { throw std::runtime_error("libcrypto could not compute a SHA-256"); }
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> m_context;
};

}  // namespace

std::string Sha256Hex(std::span<const std::uint8_t> bytes) {
    Digest digest;
    digest.Add(bytes.data(), bytes.size());
    return digest.Hex();
}

std::optional<std::string> Sha256Hex(const InputStream& stream) {
    // Large reads for large files; a small file needs no more than itself.
    constexpr std::uint64_t ReadLength = 1 << 20;
    // The lower bound of 1 keeps the buffer from being empty; for an empty file the loop is
    // skipped and the result is the hash of no bytes.
    std::vector<std::uint8_t> buffer(
        static_cast<std::size_t>(std::clamp<std::uint64_t>(stream.Length(), 1, ReadLength)));
    Digest digest;
    for (std::uint64_t offset = 0; offset < stream.Length();) {
        const std::size_t got = stream.ReadAt(offset, buffer.data(), buffer.size());
        // A short read is fine, as `offset` moves on by what came. Nothing read before the end
        // must stop the loop, which would otherwise never finish.
        if (got == 0) return std::nullopt;
        digest.Add(buffer.data(), got);
        offset += got;
    }
    return digest.Hex();
}
