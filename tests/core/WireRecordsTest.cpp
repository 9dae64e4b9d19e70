/*
 * Encodes a filled sample of each wire record, decodes the bytes and compares the result with the
 * sample, then decodes again with the last byte withheld and expects a refusal. Cases builds the
 * samples, Case wraps each one in a closure with its name, and the test at the end runs the
 * closures. A record type fits in if it has Encode, a static Decode that returns an optional, and
 * equality.
 */
#include "model/WireLayout.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// What every record must do: give back what it encoded, and refuse bytes cut
// one short of what it encoded.
struct RecordCase {
    std::string name;
    std::function<void()> check;
};

template <typename Record>
RecordCase Case(std::string name, const Record& sample) {
    // The sample is captured by copy because the closure runs after the locals of Cases are gone.
    // A failed ASSERT returns from the closure alone, so the records after it are still checked.
    return {std::move(name), [sample] {
                const auto encoded = sample.Encode();
                const std::vector<std::uint8_t> bytes(encoded.begin(), encoded.end());
                const auto decoded = Record::Decode(bytes.data(), bytes.size());
                ASSERT_TRUE(decoded.has_value());
                EXPECT_TRUE(*decoded == sample);
                EXPECT_FALSE(Record::Decode(bytes.data(), bytes.size() - 1).has_value());
            }};
}

// Every field differs from the others and from zero, so that a field written
// where another is read does not come back unchanged.
std::vector<RecordCase> Cases() {
    wire::FileHeader file;
    file.preamble.objectVersion = 1;
    file.fileVersion = 0x01020304;
    file.headerCount = 0x05060708;

    wire::Properties properties;
    properties.maxBitRate = 1;
    properties.averageBitRate = 2;
    properties.maxPacketSize = 3;
    properties.averagePacketSize = 4;
    properties.packetCount = 5;
    properties.duration = 6;
    properties.preroll = 7;
    properties.indexOffset = 8;
    properties.dataOffset = 0x0A0B0C0D;
    properties.streamCount = 9;
    properties.flags = wire::Properties::LiveBroadcast;

    wire::MediaProperties media;
    media.preamble.size = 300;
    media.streamNumber = 0x0102;
    media.maxBitRate = 11;
    media.averageBitRate = 12;
    media.maxPacketSize = 13;
    media.averagePacketSize = 14;
    media.startTime = 15;
    media.preroll = 16;
    media.duration = 17;
    media.streamName = "Audio Stream";
    media.mimeType = "audio/x-pn-realaudio";
    media.typeSpecificLength = 0x00ABCDEF;

    wire::Content content;
    content.preamble.size = 60;
    content.title = "Title";
    content.author = "An author";
    content.copyright = "(C) 1999";
    content.comment = "a comment";

    wire::Data data;
    data.preamble.size = 0x00102030;
    data.packetCount = 34;
    data.nextDataHeader = 0x40506070;

    wire::Index index;
    // A 20-byte index header and three records of 14 bytes each make 62, in step with the record
    // count below.
    index.preamble.size = 20 + 3 * 14;
    index.recordCount = 3;
    index.streamNumber = 0x0203;
    index.nextIndexHeader = 0x0A0B0C0D;

    const wire::IndexRecord record{0, 0x01020304, 0x05060708, 0x090A0B0C};
    // The fifth and sixth values belong to one packet version each. The one a version lacks stays
    // zero, since decoding couldn't bring it back and the comparison would fail.
    wire::PacketHeader version0{0, 0x0102, 0x0304, 0x05060708, 0x09, 0, wire::KeyframeFlag};
    wire::PacketHeader version1{1, 0x0102, 0x0304, 0x05060708, 0, 0x0A0B, 0x0C};
    // Both lists have three entries, one stream number and one offset per stream.
    const wire::LogicalStreams logical{0x00000020, 0, {1, 2, 3}, {0x11111111, 0x22222222, 0x33333333}};

    return {Case("preamble", data.preamble),
            Case(".RMF", file),
            Case("PROP", properties),
            Case("MDPR", media),
            Case("CONT", content),
            Case("DATA", data),
            Case("INDX", index),
            Case("index record", record),
            Case("packet header, version 0", version0),
            Case("packet header, version 1", version1),
            Case("logical streams", logical)};
}

TEST(WireRecords, DecodeGivesBackWhatEncodeWroteAndRefusesTooFewBytes) {
    for (const RecordCase& c : Cases()) {
        // The expectations sit in a closure shared by all records, so the trace is what tells
        // which record failed.
        SCOPED_TRACE(c.name);
        c.check();
    }
}

}  // namespace
