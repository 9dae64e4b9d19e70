/*
 * Turns an examination, a bare check outcome or a repair summary into the English sentences that
 * the page and the status bar show. No function here keeps state: each builds a new string, or a
 * yes or no, from its arguments. HealthWords picks a wording by outcome, kind of file and status,
 * and hands the special cases to helpers in the unnamed namespace. RepairNote and RepairPossible
 * test their conditions separately, so a change to when a copy can be made has to go into both.
 * HealthKnown decides for HealthLine and VerdictWords whether the status may be quoted at all.
 */
#include "gui/FixingWords.h"

#include "check/batch/RunSummary.h"
#include "check/file/DisplayText.h"
#include "check/file/VerdictAndStatus.h"
#include "gui/CheckLines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <vector>

std::string ByteText(std::uint64_t bytes) { return ByteCount(bytes); }

namespace {

// "20,000,000": a count of millions is read at a glance.
std::string Grouped(std::size_t count) {
    std::string digits = std::to_string(count);
    // Works from the right end, so a comma put in never shifts the places still to come. For
    // 1234567 the first comma goes in at 4 and the next at 1, which gives 1,234,567; a number of
    // up to three digits never enters the loop.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

// Zero takes the plural. The number is grouped here, whereas Units and the decode sentences print
// plain digits.
std::string PacketCount(std::size_t count) {
    return Grouped(count) + (count == 1 ? " media packet" : " media packets");
}

// What was checked of the packets: their structure always, their frames
// only where the decoders went over them.
std::string PacketsChecked(std::size_t packets, FramesDecoded decoded) {
    // The phrase has no verb, so the caller supplies one that agrees: All and Some give a plural,
    // None gives the singular "the structure of".
    switch (decoded) {
        case FramesDecoded::All: return "all " + PacketCount(packets) + " with every frame they carry";
        case FramesDecoded::Some:
            return "all " + PacketCount(packets) + " with every frame of the streams FFmpeg can decode";
        case FramesDecoded::None: break;
    }
    return "the structure of all " + PacketCount(packets);
}

// The packets found without the headers, and what they cover.
std::string FoundWords(const Examination& examination) {
    const FoundPackets& found = examination.found;
    // Both start at the far extreme, so the first stream replaces them. Streams of 5000 to 9000 ms
    // and 2000 to 7000 ms give 2000 to 9000. At least one stream is needed, or the extremes
    // themselves would be printed.
    std::uint32_t first = UINT32_MAX;
    std::uint32_t last = 0;
    std::vector<std::uint16_t> streams;
    for (const FoundStream& stream : found.streams) {
        first = std::min(first, stream.firstMs);
        last = std::max(last, stream.lastMs);
        streams.push_back(stream.number);
    }
    const std::uint64_t lost = examination.health.damage.bytes;
    // Both endings carry the full stop, so the caller must not add another.
    return "Damaged: the header chunks are broken or gone, but " + PacketCount(found.packets) + " of " +
           StreamNumbersText(streams) + " were found without them, from " + DurationWords(first) + " to " +
           DurationWords(last) + (lost > 0 ? "; " + ByteText(lost) + " before and between them are lost." : ".");
}

// The header chunks read, but the data chunk they lead to is gone.
std::string MissingDataWords(const Examination& examination) {
    const Damage& damage = examination.health.damage;
    std::string words = "Damaged: the data chunk is missing. ";
    // Packets are named only when the headers announce a count, and the time only when it is above
    // zero. Either branch leaves the sentence open for the clause about what survives.
    if (damage.packets > 0)
        words += "The " + PacketCount(damage.packets) +
                 (damage.durationMs > 0 ? " and " + DurationWords(damage.durationMs) + " of recording" : "") +
                 " the header chunks announce are lost";
    else
        words += "All the media data is lost";
    return words + "; the header chunks" +
           (damage.metadataSurvives ? " and the metadata after the data survive." : " survive.");
}

// A RealAudio file's unit of whole audio, counted.
std::string Units(std::uint64_t count, bool blocks) {
    // The flag picks the noun and the count its ending: 1 with blocks gives "1 interleave block",
    // 0 without gives "0 frames".
    return std::to_string(count) + (blocks ? " interleave block" : " frame") + (count == 1 ? "" : "s");
}

// What the decoder made of a RealAudio file's frames, as a sentence after
// the status: it has one stream, so none is named.
std::string AudioDecodeWords(const DecodeResult& decode) {
    // A reason here replaces the counts altogether. It has to come without a full stop, since one
    // is added.
    if (!decode.notDecoded.empty()) return " The frames were not decoded: " + decode.notDecoded + ".";
    std::string words = " Decoded with FFmpeg";
    // Summed over the streams, so the sentence gives one total. With the codec "cook", 500 frames
    // and 2 errors it reads " Decoded with FFmpeg (cook): 500 frames, 2 that do not decode."
    std::size_t frames = 0;
    std::size_t errors = 0;
    for (const StreamDecode& stream : decode.streams) {
        if (!stream.codec.empty()) words += " (" + stream.codec + ")";
        frames += stream.frames;
        errors += stream.errors;
    }
    words += ": " + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
    if (errors > 0)
        words += ", " + std::to_string(errors) + (errors == 1 ? " that does not decode" : " that do not decode");
    words += ".";
    if (decode.partial) words += " FFmpeg stopped before the last frames, which were not decoded (see the findings).";
    return words;
}

std::string RealAudioWords(const Examination& examination) {
    const std::string what = examination.described.empty() ? "RealAudio file" : examination.described;
    // Without a judgement of the audio the status says nothing about the file, so the reason is
    // given in place of the summary.
    if (!examination.AudioJudged()) return what + ". " + examination.notScanned;
    // The decode is optional and is read only when present; its sentence brings its own leading
    // space.
    return what + ": " + examination.health.Summary() + "." +
           (examination.decode ? AudioDecodeWords(*examination.decode) : std::string());
}

// The order of the tests matters: the null test guards the reads through file below, and each
// later answer takes for granted that the earlier ones did not apply. Past the intact case, the
// tests on header, whole units and cut are the ones RepairPossible makes for RealAudio.
std::string MendNote(const Examination& examination) {
    const RealAudioFile* file = examination.AudioFile();
    if (!file) {
        // The reason is a sentence of its own elsewhere.
        std::string why = examination.notScanned;
        // Lower-cased because it follows a colon. The test for empty guards why[0], and the cast
        // to unsigned char keeps tolower defined for bytes above 127.
        if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        return "No mended copy: " + why;
    }
    if (examination.health.status == HealthStatus::Intact) return "Nothing needs mending: the file is intact.";
    if (!file->header || file->headerBroken)
        return "No mended copy can be made: the RealAudio header is broken, so how much audio there should be cannot "
               "be told.";
    if (file->wholeUnits == 0)
        return std::string("No mended copy can be made: not one whole ") +
               (file->blocks ? "interleave block" : "frame") + " of audio is left.";
    // Reached with a good header and whole audio left, so the damage is of a kind that cutting the
    // file to its whole units does not help.
    if (!file->cut)
        return "A mended copy would change nothing: the audio that is filled in or does not decode cannot be brought "
               "back.";
    std::string note = "A mended copy keeps the " + Units(file->wholeUnits, file->blocks) + " there are";
    // The length goes in only when the time is known; the count of units stands without it.
    if (file->TimeKnown()) note += " (" + DurationWords(file->MeasuredMs()) + " of audio)";
    return note + "; what is lost stays lost.";
}

}  // namespace

std::string DecodeWords(const Examination& examination) {
    // An empty string lets callers append the result without asking first whether a decode took
    // place.
    if (!examination.decode) return "";
    const DecodeResult& decode = *examination.decode;
    if (!decode.notDecoded.empty()) return " The frames were not decoded: " + decode.notDecoded + ".";
    std::string words = " Decoded with FFmpeg:";
    // Puts a space before the first stream and a semicolon before each later one, as in " Decoded
    // with FFmpeg: stream 0 (cook) 500 frames; stream 1 (rv40) not decoded."
    bool first = true;
    for (const StreamDecode& stream : decode.streams) {
        words += first ? " " : "; ";
        first = false;
        words += "stream " + std::to_string(stream.number);
        if (!stream.codec.empty()) words += " (" + stream.codec + ")";
        // Skips the counts, since "0 frames" would read as a result of decoding.
        if (!stream.decoded) {
            words += " not decoded";
            continue;
        }
        words += " " + std::to_string(stream.frames) + (stream.frames == 1 ? " frame" : " frames");
        if (stream.errors > 0)
            words += ", " + std::to_string(stream.errors) +
                     (stream.errors == 1 ? " frame that does not decode" : " frames that do not decode");
    }
    words += ".";
    if (decode.partial) words += " FFmpeg passed over some packets, whose frames were not decoded (see the findings).";
    return words;
}

// The tests run from the special cases to the general one, and their order carries meaning.
// RealAudio leaves before anything asks about packets or header chunks, and Salvageable comes
// ahead of the test for broken headers, whose text says that no packets were found.
std::string HealthWords(const Examination& examination) {
    if (examination.outcome.verdict == Verdict::Unreadable)
        return "The file cannot be read: " + examination.outcome.message;
    if (examination.realAudio) return RealAudioWords(examination);
    if (examination.Salvageable()) return FoundWords(examination);
    if (!examination.Scanned() && examination.health.damage.dataChunkMissing) return MissingDataWords(examination);
    // Header chunks that do not read, and no packets found without them.
    if (!examination.Scanned() && examination.health.status == HealthStatus::NotRealMedia)
        return "This is not a RealMedia file.";
    // A cancelled search cannot claim that there are no packets, so the two endings are kept
    // apart.
    if (!examination.Scanned() && examination.health.damage.headersBroken)
        return std::string("Damaged: the header chunks are broken, so how much is lost cannot be told. ") +
               (examination.cancelled ? "The search for media packets without them was cancelled."
                                      : "No media packets were found without them.");
    // Has to stay above the lines that follow: they read through examination.scan, and no file
    // without a scan may get that far.
    if (!examination.Scanned()) return examination.notScanned;
    const std::size_t packets = examination.scan->packets.size();
    const Health& health = examination.health;
    switch (health.status) {
        case HealthStatus::Intact:
            return "Intact: the headers, the index and " + PacketsChecked(packets, health.decoded) +
                   " check out. Nothing needs repairing." + DecodeWords(examination);
        case HealthStatus::IndexMissing:
            // The verb follows the phrase from PacketsChecked. Three packets with no frames
            // decoded give "the structure of all 3 media packets checks out"; with all frames
            // decoded it is "all 3 media packets with every frame they carry check out".
            return "Only the index is missing or broken: " + PacketsChecked(packets, health.decoded) +
                   (health.decoded == FramesDecoded::None ? " checks out" : " check out") +
                   ", so a repaired copy with a new index loses nothing." + DecodeWords(examination);
        case HealthStatus::Damaged: {
            const Damage& damage = health.damage;
            std::string words = "Damaged: ";
            // A loss whose time is not known (a cut in the one packet of
            // a stretch, fill between packets) is told in bytes alone.
            if (damage.durationMs > 0 && damage.lostMs > 0)
                words += DurationWords(damage.lostMs) + " of " + DurationWords(damage.durationMs) +
                         " of the recording is lost (" + ShareText(damage.share) + ")";
            else
                words += ShareText(damage.share) + " of the media data is lost";
            // Added after either wording above, so the bytes and the number of stretches are told
            // whether or not the time is known.
            words += ", " + ByteText(damage.bytes) + " in " + std::to_string(damage.RangeCount()) +
                     (damage.RangeCount() == 1 ? " stretch" : " stretches") + ".";
            // Swaps the first character for a capital F to make a sentence of the clause, which
            // therefore has to begin with an f. The test for empty also keeps substr(1) within
            // range.
            if (const std::string undecoded = UndecodedText(damage.undecoded); !undecoded.empty())
                words += " F" + undecoded.substr(1) + ".";
            return words + DecodeWords(examination);
        }
        case HealthStatus::NotRealMedia: return "This is not a RealMedia file.";
        case HealthStatus::Unreadable: return "The file cannot be read.";
    }
    // Each case above returns, so this is met only by a value outside the listed ones.
    return "";
}

// Packets found without the header chunks are enough by themselves. The answer has to match what
// RepairNote tells the user about the same file.
bool RepairPossible(const Examination& examination) {
    if (examination.Salvageable()) return true;
    // Only a file cut short is mended: the header then announces the whole
    // frames there are. Fill and frames that do not decode stay as they are.
    if (examination.realAudio) {
        const RealAudioFile* file = examination.AudioFile();
        // The null test comes first, because the later operands read through file. The status has
        // to be Damaged and a whole unit has to be left, so an intact file or one cut within its
        // first unit gives false.
        return file && examination.health.status == HealthStatus::Damaged && file->header && !file->headerBroken &&
               file->cut && file->wholeUnits > 0;
    }
    // An empty refusal means that nothing speaks against a copy; otherwise RepairNote shows its
    // text as the reason.
    return examination.Scanned() && examination.health.status != HealthStatus::Intact &&
           examination.repairRefusal.empty();
}

std::string RepairNote(const Examination& examination) {
    if (examination.realAudio) return MendNote(examination);
    // Asked before Salvageable, whose general promise would leave out that the user has to supply
    // a second file.
    if (examination.NeedsReference())
        return "The media properties of " + StreamNumbersText(examination.survived.MissingFor(examination.found)) +
               " are gone: a repaired copy takes them from a sound file of the same source, which Save repaired "
               "copy asks for.";
    if (examination.Salvageable())
        return "A repaired copy keeps every packet found and rebuilds the header chunks from those that survive.";
    // Comes before the status is read, since the answers below speak of a file whose packets were
    // scanned.
    if (!examination.Scanned()) return "No repaired copy: " + examination.notScanned;
    if (examination.health.status == HealthStatus::Intact) return "No repair needed: the file is intact.";
    if (!examination.repairRefusal.empty()) return "No repaired copy can be made: " + examination.repairRefusal;
    if (examination.health.status == HealthStatus::IndexMissing)
        return "A repaired copy keeps every packet and gets a fresh index.";
    return "A repaired copy keeps the intact packets and gets a fresh index; what is lost stays lost.";
}

// States the number found as a fact, so it suits an examination whose packets were found without
// the headers. RepairNote then adds whether a reference file is needed.
std::string SalvageOfferWords(const Examination& examination) {
    return "The header chunks are broken, but " + PacketCount(examination.found.packets) +
           " were found without them. " + RepairNote(examination);
}

// Up to the index sentence each piece opens with the full stop that closes the one before, so an
// optional time span can still be added to it. After the index sentence each piece is complete and
// opens with a space. A new piece has to follow the style of the place where it goes in.
std::string RepairSummaryText(const RepairSummary& s) {
    std::string text;
    if (!s.headers.empty()) {
        text = "Header chunks: " + CopiedHeadersText(s.headers);
        text += ". ";
    }
    text += "Kept " + PacketCount(s.keptPackets) + " (" + ByteText(s.keptBytes) + ")";
    // With no packet kept there is no first or last time to name.
    if (s.keptPackets > 0)
        text += ", from " + DurationWords(s.keptTime.first) + " to " + DurationWords(s.keptTime.last);
    // Bytes can be left out where no whole packet was: damage between them.
    if (s.droppedPackets > 0)
        text += ". Dropped " + PacketCount(s.droppedPackets) + " (" + ByteText(s.droppedBytes) + ")";
    else if (s.droppedBytes > 0)
        text += ". Dropped no whole media packet, but " + ByteText(s.droppedBytes) + " of damaged data";
    else
        text += ". Dropped no media packet";
    // Joins whichever of the three dropped clauses was written, so it has to come straight after
    // them.
    if (s.droppedTimeKnown)
        text += ", from " + DurationWords(s.droppedTime.first) + " to " + DurationWords(s.droppedTime.last);
    if (s.brokenKept > 0)
        text += ". Kept " + PacketCount(s.brokenKept) + " whose frames do not decode; a player steps over " +
                (s.brokenKept == 1 ? "it" : "them");
    // Closes the open sentence and ends with its own full stop, which is where the style changes.
    text += ". New index: " + Grouped(s.indexRecords) + " records in " + std::to_string(s.indexChunks) +
            (s.indexChunks == 1 ? " chunk." : " chunks.");
    if (s.bytesAfterData > 0)
        text += " Left out " + ByteText(s.bytesAfterData) + " after the media data (the old index).";
    if (s.leftoversRemoved > 0)
        text += " Removed " + std::to_string(s.leftoversRemoved) +
                (s.leftoversRemoved == 1 ? " work file" : " work files") + " a killed run left beside the copy.";
    return text;
}

std::string RealAudioOfferWords(const Examination& examination) {
    // Short: beside its buttons on a small screen, every line of it is one
    // the page below has less.
    return "A RealAudio file, checked on its own below. " + RepairNote(examination);
}

// The summary's packet fields count whole units of audio here, named as blocks or frames by what
// the examined file uses. Without an audio file the text falls back to frames and leaves out the
// time span.
std::string MendSummaryText(const RepairSummary& s, const Examination& examination) {
    const RealAudioFile* file = examination.AudioFile();
    const bool blocks = file && file->blocks;
    std::string text = "Kept " + Units(s.keptPackets, blocks) + " (" + ByteText(s.keptBytes) + ")";
    if (file && file->TimeKnown() && s.keptPackets > 0)
        text += ", from " + DurationWords(s.keptTime.first) + " to " + DurationWords(s.keptTime.last);
    text += ".";
    // The same field that RepairSummaryText reads as packets whose frames do not decode stands for
    // units of fill in this text.
    if (s.brokenKept > 0)
        text += " Kept " + Units(s.brokenKept, blocks) + " of fill; a player steps over " +
                (s.brokenKept == 1 ? "it." : "them.");
    // Worded for one unit: the bytes dropped are the remains of the one the file ends in.
    if (s.droppedBytes > 0)
        text += " Left out the " + ByteText(s.droppedBytes) + " of the " + (blocks ? "interleave block" : "frame") +
                " the end of the file cut through.";
    if (s.leftoversRemoved > 0)
        text += " Removed " + std::to_string(s.leftoversRemoved) +
                (s.leftoversRemoved == 1 ? " work file" : " work files") + " a killed run left beside the copy.";
    return text;
}

bool HealthKnown(const Examination& e) {
    // Without a scan, a status other than the default was found from the
    // header chunks alone (not RealMedia, broken, no data chunk, unreadable);
    // a RealAudio file's comes from its own check only.
    return e.Scanned() || e.Salvageable() || e.AudioJudged() ||
           (!e.realAudio && e.health.status != HealthStatus::Intact);
}

std::string HealthLine(const Examination& examination) {
    const Health& health = examination.health;
    // Comes first because the default status is Intact, and a file nobody finished checking would
    // otherwise be shown as intact.
    if (!HealthKnown(examination)) {
        std::string why = examination.notScanned;
        // Fits a whole sentence into brackets: "The scan was cancelled." becomes "the scan was
        // cancelled". An empty reason leaves out the brackets as well.
        if (!why.empty()) why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
        while (!why.empty() && why.back() == '.') why.pop_back();
        return ShownName(examination.path) + ": not known" + (why.empty() ? "" : " (" + why + ")");
    }
    std::string line = ShownName(examination.path) + ": " + HealthStatusName(health.status);
    // Broken header chunks with no packet found leave nothing to measure:
    // a share would read as a measured loss.
    if (health.status == HealthStatus::Damaged && health.damage.headersBroken && health.damage.packetsFound == 0)
        line += " (the header chunks are broken)";
    else if (health.status == HealthStatus::Damaged)
        line += " (" + ShareText(health.damage.share) + " lost)";
    if (health.status == HealthStatus::IndexMissing) line += " (a new index loses nothing)";
    return line;
}

namespace {

// The check's outcome as the core's reports take it.
FileResult CheckResult(const CheckOutcome& outcome) {
    // The message is made displayable here, so callers pass the outcome as it came. Path,
    // description, format and health keep their defaults unless the caller fills them in, as
    // VerdictWords does.
    FileResult result;
    result.verdict = outcome.verdict;
    result.message = DisplayUtf8(outcome.message);
    result.offset = outcome.offset;
    return result;
}

}  // namespace

std::string VerdictWords(const Examination& examination) {
    FileResult result = CheckResult(examination.outcome);
    result.path = examination.path;
    result.described = examination.described;
    if (examination.realAudio) result.format.family = FormatFamily::RealAudio;
    // Health that is not known is left at its default, so that an unfinished check does not pass
    // for a finding.
    if (HealthKnown(examination)) result.health = examination.health;
    const std::string why = WhyVerdictAndStatusDiffer(result);
    // The leading line break lets the caller append this straight to the status text.
    return why.empty() ? std::string() : "\n" + HeaderCheckLine(result) + "\n" + why;
}

std::string CheckOnlyWords(const CheckOutcome& outcome) {
    // An offset of zero or more marks a read refused at that place; a negative one is worded as a
    // file that did not open.
    if (outcome.verdict == Verdict::Unreadable)
        return outcome.offset >= 0 ? ReadRefusedMessage(outcome)
                                   : "The file cannot be opened: " + DisplayUtf8(outcome.message) + ".";
    // The verdict from the first check is still shown, but under a sentence saying that it does
    // not settle how the file stands.
    if (!outcome.cont)
        return "The check was cancelled before the deep scan, so how the file stands is not known.\n" +
               HeaderCheckLine(CheckResult(outcome));
    return HeaderCheckLine(CheckResult(outcome));
}

std::string CheckOnlyLine(const std::string& path, const CheckOutcome& outcome) {
    const std::string name = ShownName(path);
    if (outcome.verdict == Verdict::Unreadable) {
        // The system's reason; a read refused after the file opened says
        // where.
        std::string reason = DisplayUtf8(outcome.message);
        // The status bar has one line, so line breaks in the reason become spaces.
        std::replace(reason.begin(), reason.end(), '\n', ' ');
        const std::string refused = "cannot be read: ";
        // The status already says the file is unreadable, so a reason that opens with the same
        // words loses them. Searching backwards from position 0 matches only at the start: "cannot
        // be read: I/O error" at offset 4096 becomes "I/O error at offset 4096".
        if (reason.rfind(refused, 0) == 0) reason.erase(0, refused.size());
        if (outcome.offset >= 0) reason += " at offset " + std::to_string(outcome.offset);
        return name + ": " + HealthStatusName(HealthStatus::Unreadable) + " (" + reason + ")";
    }
    // Tested after the unreadable case, so a file that cannot be read is named as that even when
    // the check did not go on.
    if (!outcome.cont) return name + ": not known, the check was cancelled";
    return name + ": looking for media packets\u2026";
}

std::string BusyLine(const std::string& path, const std::string& doing) { return ShownName(path) + ": " + doing; }
