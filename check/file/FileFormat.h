#pragma once

#include <cstdint>
#include <string>
#include <vector>

class InputStream;

// The kind of file, by its first bytes, whatever its name says.
enum class FormatFamily {
    Unknown,
    RealMedia,  // ".RMF"
    RealAudio,  // ".ra" 0xFD, versions 3 to 5: the audio files before RealMedia
    Metafile,   // a .ram or .rpm text list of stream addresses
};

// "RealMedia", "RealAudio", "RealMedia metafile"; empty for Unknown.
const char* FormatFamilyName(FormatFamily family);

struct FileFormat {
    FormatFamily family = FormatFamily::Unknown;
    // RealMedia: the file header's file version; RealAudio: the header's
    // version; -1 where there is none.
    std::int32_t version = -1;
    // A metafile's addresses, as written (bytes, shown as UTF-8 later).
    std::vector<std::string> addresses;
    // What the family was told by: "byte match at 0: .RMF", ...; empty for
    // Unknown.
    std::string basis;
    // Where the name's ending does not fit the content, a note that says so:
    // "the name ends .rm, but the file does not start as a RealMedia or
    // RealAudio file does"; empty otherwise, and for a name without an ending.
    std::string nameWarning;

    // The MIME type and PRONOM id a record names, empty where there is none
    // to be sure of.
    const char* Mime() const;
    const char* Pronom() const;
};

// The MIME types and the PRONOM id the records give.
inline constexpr const char* RealMediaMimeType = "application/vnd.rn-realmedia";
inline constexpr const char* RealAudioMimeType = "audio/x-pn-realaudio";
inline constexpr const char* RealMediaPronomId = "x-fmt/190";

// What the first bytes of `stream`'s file say it is. `name` is the file's
// path: a list of addresses is taken for a metafile only where it is named
// as one (.ram, .rpm) or as the media it stands in for (.ra, .rm, .rmvb),
// since any text file may hold a web address.
FileFormat IdentifyFormat(const InputStream& stream, const std::string& name);

// "a RealMedia metafile that points to rtsp://host/clip.rm", "... and 2
// more"; the addresses shown as UTF-8.
std::string MetafileText(const FileFormat& format);
