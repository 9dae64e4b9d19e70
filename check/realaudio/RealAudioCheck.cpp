/*
 * Measures a RealAudio file against its own header and reports what audio is lost. A Checker
 * decodes the header, works out where the audio starts, how much is announced and in what unit it
 * comes, compares that with the file's length and, on request, reads the audio for units filled
 * with one byte value. The steps share one RealAudioFile and rely on fields set by the step
 * before, so a broken header stops the later ones. JudgeRealAudio then merges the filled,
 * undecodable and missing ranges into the health and the damage map. The RealAudioFile methods
 * turn the same fields into times, descriptions and reports.
 */
#include "check/realaudio/RealAudioCheck.h"
#include "model/Words.h"

#include "check/scan/FindingList.h"
#include "model/AlignedBuffer.h"
#include "model/InputStream.h"

#include <algorithm>
#include <vector>

namespace {

using wire::RealAudioHeader;

// The header with its four texts of at most 255 bytes each fits in this.
constexpr std::size_t HeaderReadLength = 2048;
// Version 4 and 5 count the data from 40 bytes into the file.
constexpr std::uint64_t DataSizeFrom = 40;
// RealAudio 1.0's 14.4 codec: frames of 20 bytes, 8000 samples a second of
// 160-sample frames, so 1000 bytes a second.
constexpr std::uint64_t Frame144 = 20;
// At this rate one byte lasts one millisecond, so a 20-byte frame lasts 20 ms.
constexpr std::uint32_t BytesPerMinute144 = 60000;
// No codec of the family has frames or blocks anywhere near this.
constexpr std::uint64_t LargestUnit = 1 << 20;
// A short run of silent frames may be all zeros in some codecs; fill from
// a downloader runs for kilobytes.
constexpr std::uint64_t ShortestFill = 64;
// Aimed-at size of one read in LookForFill; a unit larger than this is still read whole, on its
// own.
constexpr std::size_t ReadChunk = 256 << 10;
// No codec of the family has more channels, nor a rate below this.
constexpr std::uint16_t MostChannels = 8;
constexpr std::uint16_t LowestRate = 1000;

std::string Frames(std::uint64_t count, bool blocks) {
    return std::to_string(count) +
           (blocks ? (count == 1 ? " interleave block" : " interleave blocks") : (count == 1 ? " frame" : " frames"));
}

// A codec or interleaver name as producers wrote them: four printable
// characters.
bool PlainName(const std::string& name) {
    // Bytes above 0x7E fail whether char is signed or not: as negative values they fall below
    // 0x20, as positive ones they exceed the upper bound.
    return name.size() == 4 && std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// DurationText takes a signed number, so times past INT32_MAX, about 24.8 days, are shown as that
// maximum instead of turning negative.
std::string Ms(std::uint32_t ms) {
    return DurationText(static_cast<std::int32_t>(std::min<std::uint32_t>(ms, INT32_MAX)));
}

// Runs the steps of one check. It holds references to the stream and the result, so both must
// outlive it; what it learns is left in the RealAudioFile, and its findings go to that file's own
// list.
class Checker {
public:
    Checker(const InputStream& stream, RealAudioFile& file) : m_stream(stream), m_file(file), m_list(file.findings) {}

    // The order matters: ReadHeader leaves a unit other than 0, which MeasureAudio divides by, and
    // MeasureAudio sets wholeUnits, which bounds the search for fill. The broken flag is tested
    // twice because MeasureAudio can set it too. A cancelled check is left without a judgement,
    // since only part of the audio was looked at.
    void Run(bool lookAtFrames, const ScanProgress& progress) {
        ReadHeader();
        if (m_file.header && !m_file.headerBroken) MeasureAudio();
        if (lookAtFrames && m_file.header && !m_file.headerBroken && m_file.wholeUnits > 0) LookForFill(progress);
        m_list.Close();
        if (!m_file.cancelled) JudgeRealAudio(m_file);
    }

private:
    // Decodes the header and sets audioStart, blocks, unit, bytesPerMinute and announced. It
    // returns at the first contradiction with headerBroken set, so the fields after that point are
    // not filled in and must not be used.
    void ReadHeader() {
        RealAudioFile& file = m_file;
        std::vector<std::uint8_t> bytes(
            static_cast<std::size_t>(std::min<std::uint64_t>(file.fileLength, HeaderReadLength)));
        const std::size_t read = m_stream.ReadAt(0, bytes.data(), bytes.size());
        file.header = RealAudioHeader::DecodeFields(bytes.data(), read);
        // With no decoded fields there is no audio start to measure from, so the finding is placed
        // where the bytes ran out.
        if (!file.header) {
            file.headerBroken = true;
            m_list.Add(FindingKind::RealAudioHeader, read, Severity::Error,
                       "The file ends at offset " + std::to_string(read) +
                           ", inside the fields of its RealAudio header: how much audio it held cannot be told.");
            return;
        }
        file.header->ReadFileTexts(bytes.data(), read);
        const RealAudioHeader& header = *file.header;
        file.audioStart = header.audioStart;
        // Versions other than 3 repeat their tag and version further on; version 4 must show
        // ".ra4" there. The repeat is read at the Version4 offsets whatever the version, and a
        // wrong tag hides a wrong second version, so at most one of the two is reported.
        if (header.version != 3) {
            const wire::TagBytes second = RealAudioHeader::Version4::SecondTag.Get(bytes.data());
            const wire::TagBytes expected = {'.', 'r', 'a', static_cast<char>('0' + header.version)};
            const std::uint16_t again = RealAudioHeader::Version4::SecondVersion.Get(bytes.data());
            if (second != expected)
                Broken(RealAudioHeader::Version4::SecondTag, "The header of version " + std::to_string(header.version) +
                                                                 " has no \".ra" + std::to_string(header.version) +
                                                                 "\" tag here, so its fields cannot be trusted.");
            else if (again != header.version)
                Broken(RealAudioHeader::Version4::SecondVersion,
                       "The header gives its version as " + std::to_string(header.version) + " and here as " +
                           std::to_string(again) + ", so its fields cannot be trusted.");
            if (file.headerBroken) return;
        }
        // Names that were not read say nothing about the header, so they are not held against it.
        if (header.version != 3 && header.namesRead && (!PlainName(header.interleaver) || !PlainName(header.fourcc))) {
            Broken(RealAudioHeader::Version4::InterleaverAt,
                   "The header's interleaver and codec are no names of four letters, so its fields cannot be "
                   "trusted.");
            return;
        }
        // A header size that ends exactly where the fields end is accepted; only one that puts
        // audio inside them is refused.
        const std::uint64_t fields = RealAudioHeader::FieldsLength(header.version);
        if (header.audioStart < fields) {
            Broken(header.version == 3 ? std::size_t{RealAudioHeader::Version3::HeaderSize}
                                       : std::size_t{RealAudioHeader::Version4::HeaderSize},
                   "The header size puts the audio at offset " + std::to_string(header.audioStart) +
                       ", inside the header's own fields.");
            return;
        }
        // The unit is the smallest piece of audio that is counted as whole or lost. Where blocks
        // are interleaved it is a whole block: 16 rows of 320 bytes make 5120. The product is
        // taken in 64 bits, so large header values do not wrap around to a plausible size.
        file.blocks = header.InterleavesBlocks();
        if (header.version == 3)
            file.unit = Frame144;
        else if (file.blocks)
            file.unit = std::uint64_t{header.subPacketHeight} * header.frameSize;
        else
            file.unit = header.codedFrameSize;
        // A unit of 0 would divide by zero in MeasureAudio and LookForFill, and the upper bound
        // limits the read buffer to 1 MiB.
        if (file.unit == 0 || file.unit > LargestUnit) {
            Broken(file.blocks ? std::size_t{RealAudioHeader::Version4::SubPacketHeight}
                               : std::size_t{RealAudioHeader::Version4::CodedFrameSize},
                   std::string("The header gives ") + (file.unit == 0 ? "no" : "an impossible") +
                       (file.blocks ? " interleave block size" : " frame size") +
                       ", so the audio cannot be measured in frames.");
            return;
        }
        // Version 3 is left out because SampleRate and Channels answer fixed values for it.
        if (header.version != 3 &&
            (header.channels == 0 || header.channels > MostChannels || header.sampleRate < LowestRate)) {
            // Where both channels and rate are impossible, the finding points to the channels
            // field. The two fields lie at different offsets in versions 4 and 5.
            Broken(header.channels == 0 || header.channels > MostChannels
                       ? std::size_t{header.version == 4 ? RealAudioHeader::Version4::Channels
                                                         : RealAudioHeader::Version5::Channels}
                       : std::size_t{header.version == 4 ? RealAudioHeader::Version4::SampleRate
                                                         : RealAudioHeader::Version5::SampleRate},
                   "The header gives " + std::to_string(header.channels) + " channels at " +
                       std::to_string(header.sampleRate) + " Hz, which no audio has.");
            return;
        }
        // Only the 14.4 codec has a known rate to fall back on. For another codec a rate of 0
        // stays 0, and its losses are then measured in bytes instead of time.
        file.bytesPerMinute = header.bytesPerMinute;
        if (file.bytesPerMinute == 0 && (header.version == 3 || header.fourcc == "lpcJ"))
            file.bytesPerMinute = BytesPerMinute144;
        // In version 3 the data size is the audio count itself. Later versions have a separate
        // count, which takes precedence over the data size.
        if (header.version == 3) {
            file.announced = header.dataSize;
        } else if (header.audioBytes != 0) {
            file.announced = header.audioBytes;
        } else {
            // Without a count the audio runs to the end that the data size gives. A data size of
            // 10000 ends at 10040; with the audio starting at 100, 9940 bytes are announced. An
            // end before the audio start gives 0 instead of wrapping around.
            const std::uint64_t end = std::uint64_t{header.dataSize} + DataSizeFrom;
            file.announced = end > file.audioStart ? end - file.audioStart : 0;
        }
    }

    // Compares the announced audio with what the file holds and ends in one of four ways: a header
    // too short to measure by, a file cut inside its header, audio cut short, or all announced
    // audio present, perhaps with bytes left over. It may correct announced on the way, so later
    // code must read it after this step.
    void MeasureAudio() {
        RealAudioFile& file = m_file;
        const RealAudioHeader& header = *file.header;
        // The subtraction is unsigned, so a file that ends before its audio start must be given 0
        // here.
        const std::uint64_t present = file.fileLength > file.audioStart ? file.fileLength - file.audioStart : 0;
        // This must come before announced is filled in from present: here present is 0 too, and
        // the loss would go unnoticed.
        if (file.audioStart > file.fileLength && file.announced == 0) {
            Broken(file.fileLength, "The file ends at offset " + std::to_string(file.fileLength) +
                                        ", inside its header, which runs to offset " + std::to_string(file.audioStart) +
                                        ", and the header announces no audio: how much is lost cannot be told.");
            return;
        }
        if (file.announced == 0) {
            // Nothing counted, as a capture stopped before its header was
            // written whole may leave it: what follows is taken for the audio.
            file.announced = present;
            m_list.Add(FindingKind::DataCount, file.audioStart, Severity::Note,
                       "The header counts no audio; the " + Bytes(present) + " after it are taken for it.");
        }
        if (file.audioStart > file.fileLength) {
            file.cut = true;
            m_list.Add(FindingKind::DataCut, file.fileLength, Severity::Error,
                       "The file ends at offset " + std::to_string(file.fileLength) +
                           ", inside its header, which runs to offset " + std::to_string(file.audioStart) + ": all " +
                           Bytes(file.announced) + " of audio the header announces" +
                           (file.TimeKnown() ? " (" + Ms(file.AnnouncedMs()) + ")" : std::string()) + " are missing.");
            return;
        }
        // The data size is a second witness to the file's length: 10000 agrees with a file of
        // 10040 bytes.
        const bool sizeAgrees = header.version != 3 && std::uint64_t{header.dataSize} + DataSizeFrom == file.fileLength;
        // Must be tested before the cut below. Lowering announced to present makes that test fail,
        // and the file goes on as a whole one.
        if (present < file.announced && sizeAgrees) {
            // Written whole, as the data size says, with a count of the
            // audio that is wrong: the file is not short of anything.
            m_list.Add(FindingKind::DataCount, RealAudioHeader::Version4::AudioBytes, Severity::Note,
                       "The header counts " + Bytes(file.announced) +
                           " of audio, but the file is as long as its "
                           "data size says and holds " +
                           Bytes(present) + " of it: the count is wrong, not the audio.");
            file.announced = present;
        }
        if (present < file.announced) {
            file.cut = true;
            // Set before WholeBytes is used. With units of 100 bytes, 1000 announced and 450
            // present, 4 units are whole; the loss starts 400 bytes into the audio and is 600
            // long, including the 50 bytes of the cut unit, which are no use alone.
            file.wholeUnits = present / file.unit;
            const std::uint64_t missingFrom = file.audioStart + file.WholeBytes();
            const std::uint64_t lost = file.announced - file.WholeBytes();
            std::string text = "The file ends at offset " + std::to_string(file.fileLength) + ", " + Bytes(present) +
                               " into the " + Bytes(file.announced) + " of audio the header announces: " + Bytes(lost) +
                               " of audio";
            if (file.TimeKnown())
                text += " (" + Ms(file.TimeAt(file.WholeBytes())) + " to " + Ms(file.AnnouncedMs()) + ")";
            text += " are missing";
            if (present % file.unit != 0)
                text += ", among them the " + std::to_string(present % file.unit) + " bytes there are of the " +
                        (file.blocks ? "interleave block" : "frame") + " the end cut through";
            m_list.Add(FindingKind::DataCut, missingFrom, Severity::Error, text + ".");
            return;
        }
        // Leftovers count from the last whole unit, not from the announced end. With audio at 100,
        // units of 20 and 1010 bytes announced, 50 units end at 1100; a file of 1115 bytes has 15
        // trailing. At least the announced audio is present here, so the subtraction cannot wrap.
        file.wholeUnits = file.announced / file.unit;
        const std::uint64_t end = file.audioStart + file.WholeBytes();
        file.trailing = file.fileLength - end;
        if (file.trailing > 0)
            m_list.Add(FindingKind::BytesAfterFrames, end, Severity::Note,
                       Bytes(file.trailing) + " follow the last whole " + (file.blocks ? "interleave block" : "frame") +
                           " of the audio the header announces: they are no " + (file.blocks ? "block" : "frame") +
                           " of it, and a decoder may complain about them.");
        // Only a note, as the audio was found complete by its count. Version 3 has no such second
        // figure: its data size was already used as the count.
        if (header.version != 3 && !sizeAgrees)
            m_list.Add(FindingKind::DataCount, RealAudioHeader::Version4::DataSize, Severity::Note,
                       "The header's data size gives a file of " +
                           Bytes(std::uint64_t{header.dataSize} + DataSizeFrom) + "; it has " + Bytes(file.fileLength) +
                           ". The audio the header counts is all there.");
    }

    // Reads every whole unit and marks runs of them that hold nothing but
    // zeros or 0xFF bytes.
    void LookForFill(const ScanProgress& progress) {
        // The run being followed lives outside the read loop, so fill that crosses from one read
        // to the next is reported as one run.
        RealAudioFile& file = m_file;
        const std::uint64_t unit = file.unit;
        // Reads hold whole units, so no unit is split between two buffers: units of 5120 bytes go
        // 51 to a read, 261120 bytes.
        const std::uint64_t perRead = std::max<std::uint64_t>(1, ReadChunk / unit);
        ReadBuffer buffer(static_cast<std::size_t>(perRead * unit));
        std::uint64_t runStart = 0;
        std::uint64_t runLength = 0;
        std::uint8_t runByte = 0;
        for (std::uint64_t first = 0; first < file.wholeUnits; first += perRead) {
            const std::uint64_t count = std::min(perRead, file.wholeUnits - first);
            const std::uint64_t offset = file.audioStart + first * unit;
            // Asked before each read; an empty callback is allowed. On cancelling, the run still
            // open is dropped, and Run skips the judgement.
            if (progress && !progress(offset, file.fileLength)) {
                file.cancelled = true;
                return;
            }
            const std::size_t wanted = static_cast<std::size_t>(count * unit);
            // The span lies inside the file as measured, so a short read is not the file's end.
            // The run still open is not reported.
            if (m_stream.ReadAt(offset, buffer.data(), wanted) != wanted) return;  // the disk's error, judged later
            for (std::uint64_t k = 0; k < count; ++k) {
                const std::uint8_t* bytes = buffer.data() + k * unit;
                const std::uint8_t byte = bytes[0];
                const bool filled = (byte == 0x00 || byte == 0xFF) &&
                                    std::all_of(bytes, bytes + unit, [byte](std::uint8_t b) { return b == byte; });
                // Zeros followed by 0xFF are two runs, since each is reported with its own byte.
                if (filled && runLength > 0 && byte == runByte) {
                    ++runLength;
                    continue;
                }
                // Called for ordinary units as well; with no run open the count is 0 and nothing
                // happens.
                EndFill(runStart, runLength, runByte);
                runLength = filled ? 1 : 0;
                runStart = first + k;
                runByte = byte;
            }
        }
        // Closes a run that reaches the last whole unit, which no later unit would end.
        EndFill(runStart, runLength, runByte);
    }

    // Records a finished run as a lost range and a finding, unless it is shorter than
    // ShortestFill. Three 20-byte frames, 60 bytes, are passed over; four, 80 bytes, are reported.
    // Only reported runs count towards filledUnits.
    void EndFill(std::uint64_t first, std::uint64_t count, std::uint8_t byte) {
        RealAudioFile& file = m_file;
        if (count == 0 || count * file.unit < ShortestFill) return;
        file.filledUnits += count;
        LostRange range;
        range.offset = file.audioStart + first * file.unit;
        range.length = count * file.unit;
        range.timeKnown = file.TimeKnown();
        // Times count from the start of the audio, not of the file. In the 14.4 codec, four frames
        // from frame 100 on run from 2000 to 2080 ms.
        range.fromMs = file.TimeAt(first * file.unit);
        range.toMs = file.TimeAt((first + count) * file.unit);
        file.filled.push_back(range);
        std::string text = Frames(count, file.blocks) + (byte == 0 ? " of zero bytes" : " of 0xFF bytes") +
                           " from here to offset " + std::to_string(range.offset + range.length);
        if (range.timeKnown) text += " (" + Ms(range.fromMs) + " to " + Ms(range.toMs) + ")";
        m_list.Add(byte == 0 ? FindingKind::ZeroFill : FindingKind::FFFill, range.offset, Severity::Error,
                   text + ": no audio, a downloader's fill.");
    }

    // Marks the header as broken and reports why, but does not end the step: the caller must
    // return itself before using the fields.
    void Broken(std::size_t offset, std::string text) {
        m_file.headerBroken = true;
        m_list.Add(FindingKind::RealAudioHeader, offset, Severity::Error, std::move(text));
    }

    const InputStream& m_stream;
    RealAudioFile& m_file;
    FindingList m_list;
};

// "16 kHz", "22.05 kHz", "11.025 kHz".
std::string Kilohertz(std::uint32_t rate) {
    // The remainder is padded to three digits before its trailing zeros go: 22050 leaves 50, which
    // becomes "050" and then "05". Without the padding it would read 22.5 kHz.
    std::string fraction = ZeroPad(std::to_string(rate % 1000), 3);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    return std::to_string(rate / 1000) + (fraction.empty() ? "" : "." + fraction) + " kHz";
}

}  // namespace

// Playing time in milliseconds of the first `bytes` bytes of audio, rounded down: at 120000 bytes
// a minute, 30000 bytes last 15000 ms. An unknown rate gives 0, so callers must ask TimeKnown to
// tell that from the very start. Results too large for 32 bits stop at the maximum.
std::uint32_t RealAudioFile::TimeAt(std::uint64_t bytes) const {
    if (bytesPerMinute == 0) return 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes * 60000 / bytesPerMinute, UINT32_MAX));
}

// The range from the end of the last whole unit to the end of the announced audio, so it may reach
// past the end of the file. It describes a loss only when cut is set; otherwise it is at most the
// announced remainder that fills no unit.
LostRange RealAudioFile::MissingRange() const {
    LostRange missing;
    missing.offset = audioStart + WholeBytes();
    missing.length = announced - WholeBytes();
    missing.missing = true;
    missing.timeKnown = TimeKnown();
    missing.fromMs = MeasuredMs();
    missing.toMs = AnnouncedMs();
    return missing;
}

// Version 3 always answers the 14.4 codec's name. An unprintable name is answered as empty, which
// the callers take as unknown.
std::string RealAudioFile::Codec() const {
    if (!header) return {};
    if (header->version == 3) return "lpcJ";
    return PlainName(header->fourcc) ? header->fourcc : std::string();
}

std::uint32_t RealAudioFile::SampleRate() const {
    if (!header) return 0;
    return header->version == 3 ? 8000 : header->sampleRate;
}

std::uint32_t RealAudioFile::Channels() const {
    if (!header) return 0;
    return header->version == 3 ? 1 : header->channels;
}

// Names only the facts that are known, with brackets only if there are some. A version 3 file
// gives "RealAudio version 3 file (lpcJ, 8 kHz, mono)".
std::string RealAudioFile::Described() const {
    if (!header) return "RealAudio file";
    std::string text = "RealAudio version " + std::to_string(header->version) + " file";
    std::vector<std::string> facts;
    const std::string codec = Codec();
    if (!codec.empty()) facts.push_back(codec);
    const std::uint32_t rate = SampleRate();
    if (rate > 0) facts.push_back(Kilohertz(rate));
    const std::uint32_t channels = Channels();
    if (channels == 1)
        facts.push_back("mono");
    else if (channels == 2)
        facts.push_back("stereo");
    else if (channels > 2)
        facts.push_back(std::to_string(channels) + " channels");
    for (std::size_t i = 0; i < facts.size(); ++i) text += (i == 0 ? " (" : ", ") + facts[i];
    return text + (facts.empty() ? "" : ")");
}

// Without a header the result is empty and realAudio stays unset, so a caller must check before
// reading it. Durations and bit rates are capped at INT32_MAX because the metadata keeps them
// signed.
MediaMetadata RealAudioFile::Metadata() const {
    MediaMetadata metadata;
    if (!header) return metadata;
    metadata.title = header->title;
    metadata.author = header->author;
    metadata.copyright = header->copyright;
    metadata.comment = header->comment;
    metadata.durationMs = static_cast<std::int32_t>(std::min<std::uint32_t>(AnnouncedMs(), INT32_MAX));
    // Bytes a minute to bits a second: 60000 gives 8000. The header has a single rate, so it
    // serves as both the maximum and the average.
    const auto bitRate =
        static_cast<std::int32_t>(std::min<std::uint64_t>(std::uint64_t{bytesPerMinute} * 8 / 60, INT32_MAX));
    metadata.maxBitRate = bitRate;
    metadata.averageBitRate = bitRate;
    RealAudioFacts facts;
    facts.version = header->version;
    facts.codec = Codec();
    facts.flavor = header->flavor;
    facts.interleaver = PlainName(header->interleaver) ? header->interleaver : std::string();
    facts.sampleRate = header->version == 3 ? 8000 : header->sampleRate;
    facts.sampleSize = header->version == 3 ? 16 : header->sampleSize;
    facts.channels = header->version == 3 ? 1 : header->channels;
    facts.measuredMs = static_cast<std::int32_t>(std::min<std::uint32_t>(MeasuredMs(), INT32_MAX));
    metadata.realAudio = facts;
    return metadata;
}

// Each text goes through `shown` on its own, and a null `shown` leaves it as it is. The early
// return is needed because the facts read below exist only with a header.
std::string RealAudioFile::InfoText(std::string (*shown)(const std::string&)) const {
    if (!header) return "RealAudio Header:\n\nThe file ends inside the header's fields.\n\n\n";
    const MediaMetadata metadata = Metadata();
    const RealAudioFacts& facts = *metadata.realAudio;
    const auto text = [shown](const std::string& value) { return shown != nullptr ? shown(value) : value; };
    std::string info = "RealAudio Header: \n\nVersion: " + std::to_string(facts.version) +
                       "\nTitle: " + text(header->title) + "\nAuthor: " + text(header->author) +
                       "\nCopyright: " + text(header->copyright) + "\nComment: " + text(header->comment) +
                       "\nCodec: " + text(facts.codec);
    if (header->version != 3) info += " (flavor " + std::to_string(facts.flavor) + ")";
    if (!facts.interleaver.empty()) info += "\nInterleaver: " + text(facts.interleaver);
    info += "\nSample Rate: " + std::to_string(facts.sampleRate) +
            " Hz\nSample Size: " + std::to_string(facts.sampleSize) +
            " bits\nChannels: " + std::to_string(facts.channels);
    // Without a rate no time can be worked out, so the bit rate and both durations are left out
    // rather than shown as 0.
    if (bytesPerMinute > 0)
        info += "\nAverage Bitrate: " + std::to_string(metadata.averageBitRate) +
                "\nDuration: " + DurationText(metadata.durationMs) +
                "\nDuration Measured: " + DurationText(facts.measuredMs);
    return info + "\n\n\n";
}

// Works out health and damage map from the measured fields alone, without reading the file. Both
// are reset first, so it can be called again after undecodable ranges were added and nothing is
// counted twice.
void JudgeRealAudio(RealAudioFile& file) {
    Health& health = file.health;
    health = Health{};
    health.realAudio = true;
    DamageMap& map = file.map;
    map = DamageMap{};
    map.fileLength = file.fileLength;
    // A broken header leaves the audio's place and amount unknown, so no data chunk, ranges or
    // share are given.
    if (file.headerBroken) {
        health.status = HealthStatus::Damaged;
        health.damage.headersBroken = true;
        return;
    }
    // Ends where the announced audio ends, which for a cut file lies past the file's length.
    map.dataChunks.push_back({file.audioStart, file.audioStart + file.announced});
    std::vector<LostRange> found = file.filled;
    found.insert(found.end(), file.undecodable.begin(), file.undecodable.end());
    if (file.cut) found.push_back(file.MissingRange());
    if (found.empty()) {
        health.status = HealthStatus::Intact;
        return;
    }
    // Fill the decoder also stumbled on is lost once.
    std::sort(found.begin(), found.end(), [](const LostRange& a, const LostRange& b) { return a.offset < b.offset; });
    std::vector<LostRange> ranges;
    for (const LostRange& range : found) {
        // Comparing with the last range alone is enough because the ranges are sorted by offset.
        // Ranges that touch are joined too. One at 100 of 50 bytes and one at 120 of 80 become one
        // of 100 bytes, not 130. If either part is missing from the file, the joined range is
        // marked missing.
        if (!ranges.empty() && range.offset <= ranges.back().offset + ranges.back().length) {
            LostRange& last = ranges.back();
            last.length = std::max(last.offset + last.length, range.offset + range.length) - last.offset;
            last.toMs = std::max(last.toMs, range.toMs);
            last.missing = last.missing || range.missing;
            continue;
        }
        ranges.push_back(range);
    }
    health.status = HealthStatus::Damaged;
    Damage& damage = health.damage;
    // Summed over the joined ranges and before the list is shortened below, so the totals include
    // the ranges that go unlisted.
    for (const LostRange& range : ranges) {
        damage.bytes += range.length;
        damage.lostMs += range.timeKnown ? range.toMs - range.fromMs : 0;
    }
    damage.durationMs = file.TimeKnown() ? file.AnnouncedMs() : 0;
    // The share is taken by time where the duration is known: 2000 ms lost of 8000 is 0.25.
    // Otherwise it goes by bytes, and with nothing announced to compare with, any loss counts as
    // total. It is capped at 1.
    if (damage.durationMs > 0)
        damage.share = std::min(1.0, static_cast<double>(damage.lostMs) / static_cast<double>(damage.durationMs));
    else if (file.announced > 0)
        damage.share = std::min(1.0, static_cast<double>(damage.bytes) / static_cast<double>(file.announced));
    else
        damage.share = 1;
    if (ranges.size() > Damage::MostRangesListed) {
        damage.unlistedRanges = ranges.size() - Damage::MostRangesListed;
        ranges.resize(Damage::MostRangesListed);
    }
    // Copied here and moved only afterwards, so health and map show the same shortened list.
    damage.ranges = ranges;
    map.lost = std::move(ranges);
}

// With lookAtFrames false only the header is read, and fill goes unnoticed. The length is taken
// once, and the whole check measures against it. A caller must look at cancelled first, as a
// cancelled file carries no judgement.
RealAudioFile CheckRealAudio(const InputStream& stream, bool lookAtFrames, const ScanProgress& progress) {
    RealAudioFile file;
    file.fileLength = stream.Length();
    Checker(stream, file).Run(lookAtFrames, progress);
    return file;
}
