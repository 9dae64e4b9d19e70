#include "check/file/DisplayText.h"

#include <cstdint>

bool IsValidUtf8(const std::string& bytes) {
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    while (i < n) {
        const auto lead = static_cast<std::uint8_t>(bytes[i]);
        std::size_t extra;
        std::uint32_t codePoint;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (n - i - 1 < extra) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (codePoint < smallest[extra] || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string DisplayUtf8(const std::string& bytes) {
    if (IsValidUtf8(bytes)) return bytes;
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x80) {
            text += c;
        } else {
            text += static_cast<char>(0xC0 | (byte >> 6));
            text += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return text;
}

namespace {

// The length of the UTF-8 sequence at `i` where it is a character that turns
// or reorders the text around it, or breaks a line: the bidirectional marks,
// embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A to
// U+202E, U+2066 to U+2069), whose U+202E makes "evil\u202Egpj.rm" read as
// "evilmr.jpg", and the line and paragraph separators (U+2028, U+2029), which
// start a line of their own in an editor or a browser. 0 for anything else.
std::size_t FormatControlLength(const std::string& utf8, std::size_t i) {
    const auto at = [&](std::size_t k) -> std::uint8_t {
        return i + k < utf8.size() ? static_cast<std::uint8_t>(utf8[i + k]) : std::uint8_t{0};
    };
    if (at(0) == 0xD8 && at(1) == 0x9C) return 2;  // U+061C
    if (at(0) != 0xE2) return 0;
    const std::uint8_t second = at(1);
    const std::uint8_t third = at(2);
    if (second == 0x80 && (third == 0x8E || third == 0x8F || (third >= 0xA8 && third <= 0xAE))) return 3;
    if (second == 0x81 && third >= 0xA6 && third <= 0xA9) return 3;
    return 0;
}

}  // namespace

std::string WithoutControls(const std::string& utf8) {
    std::string shown;
    shown.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(utf8[i]);
        if (byte < 0x20 || byte == 0x7F) {
            shown += '?';
        } else if (byte == 0xC2 && i + 1 < utf8.size() && static_cast<std::uint8_t>(utf8[i + 1]) <= 0x9F &&
                   static_cast<std::uint8_t>(utf8[i + 1]) >= 0x80) {
            // U+0080 to U+009F: a terminal may take U+009B as the start of
            // an escape sequence, as it takes ESC [.
            shown += '?';
            ++i;
        } else if (const std::size_t length = FormatControlLength(utf8, i); length > 0) {
            shown += '?';
            i += length - 1;
        } else {
            shown += utf8[i];
        }
    }
    return shown;
}

std::string DisplaySafely(const std::string& bytes) { return WithoutControls(DisplayUtf8(bytes)); }
