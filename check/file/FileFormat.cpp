/*
 * Decides which family a file belongs to and words the result for reports. IdentifyFormat has
 * IdentifyContent try the RealMedia tag first, then the RealAudio header, then a short text of
 * stream addresses, and afterwards adds a note where the name's ending disagrees with the family
 * found. The first two are settled by bytes alone; the name only decides whether a text is tried
 * as a metafile. No state is kept between calls.
 */
#include "check/file/FileFormat.h"

#include "check/file/DisplayText.h"
#include "model/InputStream.h"
#include "model/wire/ChunkHeaders.h"
#include "model/wire/RealAudioHeader.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string_view>

namespace {

// A metafile is a few lines; anything longer is some other text.
constexpr std::size_t LongestMetafile = 16 << 10;

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 name pass through
// unaltered.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The ending of a path's name in lower case, without its dot; empty for
// none (a name whose only dot starts it has none).
std::string EndingOf(const std::string& name) {
    // The directory part goes first, so that a dot in it is not taken for the ending's: "a.b/song"
    // has no ending, "a.b/Song.RM" gives "rm".
    const std::size_t slash = name.rfind('/');
    const std::string base = name.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::size_t dot = base.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return Lower(base.substr(dot + 1));
}

bool OneOf(const std::string& ending, std::initializer_list<std::string_view> endings) {
    return std::find(endings.begin(), endings.end(), ending) != endings.end();
}

bool NamedAsMetafile(const std::string& name) { return OneOf(EndingOf(name), {"ram", "rpm", "ra", "rm", "rmvb"}); }

// The note on a name whose ending does not fit what the file holds.
std::string NameWarning(FormatFamily family, const std::string& name) {
    const std::string ending = EndingOf(name);
    if (ending.empty()) return {};
    const std::string named = "the name ends ." + ending + ", ";
    switch (family) {
        case FormatFamily::RealMedia:
            // RealProducer G2 and later named audio-only RealMedia files .ra.
            if (OneOf(ending, {"rm", "rmvb", "ra", "rv", "rmhd"})) return {};
            return named + "but the content is a RealMedia file";
        case FormatFamily::RealAudio:
            if (ending == "ra") return {};
            return named + "but the content is a RealAudio file";
        // IdentifyContent names this family only after NamedAsMetafile accepted the ending, so no
        // note can be due.
        case FormatFamily::Metafile: return {};
        case FormatFamily::Unknown:
            if (OneOf(ending, {"rm", "rmvb", "ra"}))
                return named + "but the file does not start as a RealMedia or RealAudio file does";
            if (OneOf(ending, {"ram", "rpm"})) return named + "but the content is no list of stream addresses";
            return {};
    }
    return {};
}

// The schemes players were given in metafiles.
bool IsStreamAddress(std::string_view line) {
    static constexpr std::array<std::string_view, 7> Schemes = {"rtsp://", "rtspt://", "rtspu://", "pnm://",
                                                                "http://", "https://", "file:"};
    const std::string lower = Lower(std::string(line.substr(0, 8)));
    return std::any_of(Schemes.begin(), Schemes.end(), [&](std::string_view scheme) {
        return lower.compare(0, scheme.size(), scheme) == 0 && line.size() > scheme.size();
    });
}

// The addresses of a metafile's text; none where any line is something
// else. Blank lines, comments and the "--stop--" players stop at are
// allowed; no control character but line ends and tabs is.
std::vector<std::string> Addresses(const std::string& text) {
    std::vector<std::string> addresses;
    for (const char c : text) {
        // Where plain char is signed, bytes from 0x80 up are negative and would count as control
        // characters without this cast.
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n' && c != '\r' && c != '\t') || byte == 0x7F) return {};
    }
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + at, end - at);
        // On a last line without a line feed this lands one past the size, which ends the loop.
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        // A "--stop--" line is only skipped: the lines after it are still checked, and their
        // addresses collected.
        if (line.empty() || line.front() == '#' || line == "--stop--") continue;
        // One foreign line, or an address with a blank inside, discards the addresses gathered so
        // far too, so ordinary prose that quotes a link is not taken for a metafile.
        if (!IsStreamAddress(line) || line.find_first_of(" \t") != std::string_view::npos) return {};
        addresses.emplace_back(line);
    }
    return addresses;
}

// Declared ahead because IdentifyFormat calls it before its definition below.
FileFormat IdentifyContent(const InputStream& stream, const std::string& name);

}  // namespace

const char* FormatFamilyName(FormatFamily family) {
    switch (family) {
        case FormatFamily::RealMedia: return "RealMedia";
        case FormatFamily::RealAudio: return "RealAudio";
        case FormatFamily::Metafile: return "RealMedia metafile";
        case FormatFamily::Unknown: break;
    }
    return "";
}

const char* FileFormat::Mime() const {
    switch (family) {
        case FormatFamily::RealMedia: return RealMediaMimeType;
        case FormatFamily::RealAudio:
        case FormatFamily::Metafile: return RealAudioMimeType;
        case FormatFamily::Unknown: break;
    }
    return "";
}

const char* FileFormat::Pronom() const { return family == FormatFamily::RealMedia ? RealMediaPronomId : ""; }

FileFormat IdentifyFormat(const InputStream& stream, const std::string& name) {
    FileFormat format = IdentifyContent(stream, name);
    // A stream that is not open leaves the family Unknown, which for "song.rm" would yield a note
    // about content nobody read.
    format.nameWarning = stream.IsOpen() ? NameWarning(format.family, name) : std::string();
    return format;
}

namespace {

FileFormat IdentifyContent(const InputStream& stream, const std::string& name) {
    FileFormat format;
    if (!stream.IsOpen()) return format;
    constexpr wire::U32 FileVersion = wire::FileHeader::FileVersion;
    std::uint8_t start[FileVersion.End()] = {};
    const std::size_t read = stream.ReadAt(0, start, sizeof start);
    if (read >= 4 && wire::TagIs(start, ".RMF")) {
        format.family = FormatFamily::RealMedia;
        format.basis = "byte match at 0: .RMF";
        // A file cut off inside its version field is still RealMedia by its tag; its version just
        // keeps the default.
        if (read >= FileVersion.End()) format.version = static_cast<std::int32_t>(FileVersion.Get(start));
        return format;
    }
    if (wire::RealAudioHeader::Recognise(start, read)) {
        format.family = FormatFamily::RealAudio;
        format.version = wire::RealAudioHeader::Version.Get(start);
        format.basis = "byte match at 0: .ra 0xFD, version " + std::to_string(format.version);
        return format;
    }
    const std::uint64_t length = stream.Length();
    // The length is bounded before the text is allocated, so a large unknown file is never read
    // whole.
    if (length == 0 || length > LongestMetafile || !NamedAsMetafile(name)) return format;
    std::string text(length, '\0');
    if (stream.ReadAt(0, reinterpret_cast<std::uint8_t*>(text.data()), text.size()) != text.size()) return format;
    format.addresses = Addresses(text);
    // A text of nothing but comments and blank lines gives no address and stays Unknown.
    if (!format.addresses.empty()) {
        format.family = FormatFamily::Metafile;
        format.basis = "text of stream addresses, one a line";
    }
    return format;
}

}  // namespace

std::string MetafileText(const FileFormat& format) {
    std::string text = "a RealMedia metafile that points to ";
    // Without this return, front() would be called on an empty vector and the size less one would
    // wrap around.
    if (format.addresses.empty()) return text + "nothing";
    text += DisplayUtf8(format.addresses.front());
    // The first address is shown and the others counted: three give "and 2 more addresses".
    const std::size_t more = format.addresses.size() - 1;
    if (more > 0) text += " and " + std::to_string(more) + (more == 1 ? " more address" : " more addresses");
    return text;
}
