#include "TestSupport.h"
#include "model/ContentHeader.h"
#include "model/DataHeader.h"
#include "model/FileHeader.h"
#include "model/IndexHeader.h"
#include "model/IndexRecord.h"
#include "model/MediaPacketHeader.h"
#include "model/MediaPropertiesHeader.h"
#include "model/PropertiesHeader.h"
#include "testing/RMWriter.h"

#include <functional>
#include <gtest/gtest.h>

using rmwriter::Bytes;
using testsupport::Catch;
using testsupport::Kind;
using testsupport::Raised;
using testsupport::StreamOver;

namespace {

std::string FileHeaderChunk(std::uint32_t size, std::uint32_t headerCount) {
    return Bytes().Text(".RMF").U32(size).U16(0).U32(0).U32(headerCount).Str();
}

std::string PropChunk(std::uint16_t version) {
    Bytes b;
    b.Text("PROP").U32(50).U16(version);
    for (std::uint32_t field = 1; field <= 9; ++field) b.U32(field * 1000);
    return b.U16(2).U16(9).Str();
}

std::string MdprChunk(std::uint16_t version, const std::string& name, const std::string& mime,
                      std::uint32_t typeSpecificLength, const std::string& rest = "") {
    Bytes b;
    b.Text("MDPR").U32(46 + static_cast<std::uint32_t>(name.size() + mime.size()) + typeSpecificLength).U16(version);
    b.U16(1);
    for (std::uint32_t field = 1; field <= 7; ++field) b.U32(field);
    b.U8(static_cast<std::uint32_t>(name.size())).Text(name).U8(static_cast<std::uint32_t>(mime.size())).Text(mime);
    return b.U32(typeSpecificLength).Text(rest).Str();
}

std::string ContChunk(std::uint16_t version, const std::string& title, const std::string& author,
                      const std::string& copyright, const std::string& comment) {
    Bytes b;
    b.Text("CONT").U32(18 +
                       static_cast<std::uint32_t>(title.size() + author.size() + copyright.size() + comment.size()));
    b.U16(version);
    for (const std::string* text : {&title, &author, &copyright, &comment})
        b.U16(static_cast<std::uint32_t>(text->size())).Text(*text);
    return b.Str();
}

std::string DataChunk(std::uint16_t version) {
    return Bytes().Text("DATA").U32(4096).U16(version).U32(42).U32(0).Str();
}

std::string PacketHeader(std::uint16_t version) {
    Bytes b;
    b.U16(version).U16(500).U16(1).U32(1000);
    if (version == 1)
        b.U16(7);  // ASM rule
    else
        b.U8(0);  // packet group
    return b.U8(2).Str();
}

std::string IndexChunkHeader(std::uint16_t version, const std::string& tag = "INDX") {
    return Bytes().Text(tag).U32(48).U16(version).U32(2).U16(1).U32(0).Str();
}

std::string RecordBytes(std::uint16_t version) { return Bytes().U16(version).U32(5000).U32(512).U32(7).Str(); }

std::string Cut(const std::string& bytes, std::size_t keep) { return bytes.substr(0, keep); }

using Build = std::function<void(InputStream&)>;

template <class Reader>
Build At(std::int64_t position) {
    return [position](InputStream& stream) { Reader reader(stream, position); };
}

const Build BuildFileHeader = [](InputStream& stream) { FileHeader reader(stream); };

struct FailureCase {
    const char* name;
    std::string bytes;
    Build build;
    Kind kind;
    std::string message;
    std::int64_t offset;
};

void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class ReaderFailureTest : public testing::TestWithParam<FailureCase> {};

TEST_P(ReaderFailureTest, RaisesItsFailureKind) {
    const FailureCase& c = GetParam();
    InputStream stream = StreamOver(c.bytes);
    const Raised raised = Catch([&] { c.build(stream); });
    EXPECT_EQ(raised.kind, c.kind);
    EXPECT_EQ(raised.message, c.message);
    EXPECT_EQ(raised.offset, c.offset);
}

const char* const PropIncomplete = "Properties Header Incomplete. Forget about this rm-file.";
const char* const MdprIncomplete = "Media Properties Header Incomplete. Forget about this rm-file.";
const char* const ContIncomplete = "Content Header Incomplete. Forget about this rm-file.";
const char* const PacketVersion = "Object Version in Media Packet Header isn't quite right";

INSTANTIATE_TEST_SUITE_P(
    Readers, ReaderFailureTest,
    testing::Values(FailureCase{"FileHeaderCut", Cut(FileHeaderChunk(18, 4), 10), BuildFileHeader, Kind::Header,
                                "File Header Incomplete. Forget about this rm-file.", 0},
                    FailureCase{"FileHeaderCountOne", FileHeaderChunk(18, 1), BuildFileHeader, Kind::FailedCheck,
                                "File Header isn't quite right", 0},
                    FailureCase{"PropVersion", PropChunk(1), At<PropertiesHeader>(4), Kind::FailedCheck,
                                "Object Version in Properties Header isn't quite right", 0},
                    // Completeness is tested before the version.
                    FailureCase{"PropCutWithWrongVersion", Cut(PropChunk(1), 49), At<PropertiesHeader>(4), Kind::Header,
                                PropIncomplete, 0},
                    FailureCase{"MdprVersion", MdprChunk(2, "", "", 0), At<MediaPropertiesHeader>(4), Kind::FailedCheck,
                                "Object Version isn't quite right", 0},
                    FailureCase{"MdprCutInFixedFields", Cut(MdprChunk(0, "", "", 0), 30), At<MediaPropertiesHeader>(4),
                                Kind::Header, MdprIncomplete, 0},
                    FailureCase{"MdprCutInName", Cut(MdprChunk(0, "Audio", "x", 0), 43), At<MediaPropertiesHeader>(4),
                                Kind::Header, MdprIncomplete, 0},
                    FailureCase{"MdprCutInTypeSpecificLength", Cut(MdprChunk(0, "", "", 0), 44),
                                At<MediaPropertiesHeader>(4), Kind::Header, MdprIncomplete, 0},
                    FailureCase{"ContVersion", ContChunk(1, "", "", "", ""), At<ContentHeader>(4), Kind::FailedCheck,
                                "Object Version in Content Header isn't quite right", 0},
                    FailureCase{"ContCutInTitle", Cut(ContChunk(0, "Title", "", "", ""), 14), At<ContentHeader>(4),
                                Kind::Header, ContIncomplete, 0},
                    FailureCase{"ContCutWhereCommentBegins", Cut(ContChunk(0, "", "", "", "Hi"), 18),
                                At<ContentHeader>(4), Kind::Header, ContIncomplete, 0},
                    // A comment cut short by the end of the file is an incomplete chunk.
                    FailureCase{"ContCutInComment", Cut(ContChunk(0, "", "", "", "Comment"), 21), At<ContentHeader>(4),
                                Kind::Header, ContIncomplete, 0},
                    FailureCase{"DataVersion", DataChunk(1), At<DataHeader>(4), Kind::FailedCheck,
                                "Object Version in Data Header isn't quite right", 0},
                    FailureCase{"DataCutWithWrongVersion", Cut(DataChunk(1), 17), At<DataHeader>(4), Kind::Header,
                                "Data Chunk Header Incomplete. Forget about this rm-file.", 0},
                    FailureCase{"PacketVersion2", PacketHeader(2), At<MediaPacketHeader>(0), Kind::FailedCheck,
                                PacketVersion, 0},
                    FailureCase{"PacketAtEnd", PacketHeader(0), At<MediaPacketHeader>(12), Kind::FailedCheck,
                                "Media Packet Header Incomplete.", 12},
                    FailureCase{"PacketOnLastByte", "x" + PacketHeader(0).substr(0, 1), At<MediaPacketHeader>(1),
                                Kind::FailedCheck, "Media Packet Header Incomplete.", 1},
                    // A header whose version bytes are there but not the rest is cut short.
                    FailureCase{"PacketCutAfterVersion", PacketHeader(0).substr(0, 2), At<MediaPacketHeader>(0),
                                Kind::FailedCheck, "Media Packet Header Incomplete.", 0},
                    FailureCase{"IndexHeaderVersion", IndexChunkHeader(2), At<IndexHeader>(4), Kind::FailedIndex,
                                "Object Version in Index Header isn't quite right", 0},
                    FailureCase{"IndexHeaderCutWithWrongVersion", Cut(IndexChunkHeader(2), 19), At<IndexHeader>(4),
                                Kind::FailedIndex, "Index Header Incomplete.\nYou'll need to rebuild the index.", 0},
                    FailureCase{"RecordVersion", RecordBytes(1), At<IndexRecord>(0), Kind::FailedIndex,
                                "Object Version in Index Record isn't quite right", 0},
                    FailureCase{"RecordCut", Cut(RecordBytes(0), 13), At<IndexRecord>(0), Kind::FailedIndex,
                                "Index Record Incomplete.\nNo problem, try to rebuild the index.", 0}),
    [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

TEST(FileHeader, ReadsFourteenBytesWhateverItsSize) {
    for (const std::uint32_t size : {18u, 30u}) {
        const std::string bytes = FileHeaderChunk(size, 4) + std::string(20, 'x');
        InputStream stream = StreamOver(bytes);
        const FileHeader header(stream);
        EXPECT_EQ(header.Size(), static_cast<std::int32_t>(size));
        EXPECT_EQ(header.HeaderCount(), 4);
        EXPECT_EQ(stream.Tell(), 18);
    }
}

TEST(FileHeader, AnyHeaderCountButOnePasses) {
    for (const std::uint32_t count : {0u, 2u, 0xFFFFFFFFu}) {
        const std::string bytes = FileHeaderChunk(18, count);
        InputStream stream = StreamOver(bytes);
        EXPECT_EQ(FileHeader(stream).HeaderCount(), static_cast<std::int32_t>(count));
    }
}

TEST(PropertiesHeader, ReadsItsFieldsInFileOrder) {
    const std::string bytes = PropChunk(0);
    InputStream stream = StreamOver(bytes);
    const PropertiesHeader prop(stream, 4);
    EXPECT_EQ(prop.Size(), 50);
    EXPECT_EQ(prop.MaxBitRate(), 1000);
    EXPECT_EQ(prop.AverageBitRate(), 2000);
    EXPECT_EQ(prop.MaxPacketSize(), 3000);
    EXPECT_EQ(prop.AveragePacketSize(), 4000);
    EXPECT_EQ(prop.PacketCount(), 5000);
    EXPECT_EQ(prop.Duration(), 6000);
    EXPECT_EQ(prop.Preroll(), 7000);
    EXPECT_EQ(prop.IndexOffset(), 8000u);
    EXPECT_EQ(prop.DataOffset(), 9000u);
    EXPECT_EQ(prop.StreamCount(), 2);
    EXPECT_EQ(prop.Flags(), 9);
    EXPECT_EQ(stream.Tell(), 50);
}

TEST(PropertiesHeader, OffsetsAreUnsignedAndCountsSigned) {
    std::string bytes = PropChunk(0);
    rmwriter::PutU32(bytes, 26, 0xFFFFFFFF);  // packet count
    rmwriter::PutU32(bytes, 38, 0xC0000000);  // index offset past 2 GiB
    InputStream stream = StreamOver(bytes);
    const PropertiesHeader prop(stream, 4);
    EXPECT_EQ(prop.PacketCount(), -1);
    EXPECT_EQ(prop.IndexOffset(), 0xC0000000u);
}

TEST(MediaPropertiesHeader, ZeroLengthsGivePlaceholders) {
    const std::string bytes = MdprChunk(0, "", "", 0, "rest");
    InputStream stream = StreamOver(bytes);
    const MediaPropertiesHeader mdpr(stream, 4);
    EXPECT_EQ(mdpr.StreamName(), "No need for a StreamName.");
    EXPECT_EQ(mdpr.MimeType(), "No need for a MimeType.");
    EXPECT_EQ(mdpr.Duration(), 7);
    EXPECT_EQ(stream.Tell(), 46);
}

TEST(MediaPropertiesHeader, TextsMayHoldLineFeedsAndTheTypeSpecificDataIsSkipped) {
    const std::string bytes = MdprChunk(0, "Au\ndio", "audio/x", 3, "abc") + "next";
    InputStream stream = StreamOver(bytes);
    const MediaPropertiesHeader mdpr(stream, 4);
    EXPECT_EQ(mdpr.StreamName(), "Au\ndio");
    EXPECT_EQ(mdpr.MimeType(), "audio/x");
    EXPECT_EQ(mdpr.AverageBitRate(), 2);
    EXPECT_EQ(stream.Tell(), static_cast<std::int64_t>(bytes.size() - 4));
}

TEST(MediaPropertiesHeader, TypeSpecificDataPastTheEndDoesNotFailIt) {
    const std::string bytes = MdprChunk(0, "A", "B", 0xFFFFFFF0u);
    InputStream stream = StreamOver(bytes);
    const MediaPropertiesHeader mdpr(stream, 4);
    EXPECT_EQ(mdpr.TypeSpecificLength(), 0xFFFFFFF0u);
    EXPECT_EQ(stream.Tell(), 48 + 0xFFFFFFF0ll);
}

TEST(ContentHeader, ZeroLengthsGivePlaceholders) {
    const std::string bytes = ContChunk(0, "", "", "", "");
    InputStream stream = StreamOver(bytes);
    const ContentHeader cont(stream, 4);
    EXPECT_EQ(cont.Title(), "No Need for a Title.");
    EXPECT_EQ(cont.Author(), "No Need for an Author.");
    EXPECT_EQ(cont.Copyright(), "No Need for a Copyright.");
    EXPECT_EQ(cont.Comment(), "No Need for a Comment");
    EXPECT_EQ(stream.Tell(), 18);
}

TEST(ContentHeader, TextsAreReadToTheirLength) {
    const std::string bytes = ContChunk(0, "Ti\ntle", "", std::string("(c\0x", 4), "é");
    InputStream stream = StreamOver(bytes);
    const ContentHeader cont(stream, 4);
    EXPECT_EQ(cont.Title(), "Ti\ntle");
    EXPECT_EQ(cont.Author(), "No Need for an Author.");
    EXPECT_EQ(cont.Copyright(), "(c");
    EXPECT_EQ(cont.Comment(), "é");
    EXPECT_EQ(stream.Tell(), static_cast<std::int64_t>(bytes.size()));
}

TEST(DataHeader, ReadsFourteenBytesAfterTheTag) {
    const std::string bytes = DataChunk(0) + "more";
    InputStream stream = StreamOver(bytes);
    const DataHeader data(stream, 4);
    EXPECT_EQ(data.Size(), 4096);
    EXPECT_EQ(data.ObjectVersion(), 0);
    EXPECT_EQ(data.PacketCount(), 42);
    EXPECT_EQ(data.NextDataHeaderOffset(), 0u);
    EXPECT_EQ(stream.Tell(), 18);
}

TEST(MediaPacketHeader, ReadsBothHeaderVersions) {
    struct Case {
        std::uint16_t version;
        std::int64_t length;
    };
    for (const Case c : {Case{0, 12}, Case{1, 13}}) {
        const std::string bytes = "xx" + PacketHeader(c.version) + "payload";
        InputStream stream = StreamOver(bytes);
        const MediaPacketHeader packet(stream, 2);
        EXPECT_EQ(packet.ObjectVersion(), c.version);
        EXPECT_EQ(packet.Size(), -1);
        EXPECT_EQ(packet.Length(), 500);
        EXPECT_EQ(packet.StreamNumber(), 1);
        EXPECT_EQ(packet.Timestamp(), 1000);
        EXPECT_EQ(packet.Flags(), 2);
        EXPECT_EQ(packet.AsmRule(), c.version == 1 ? 7 : 0);
        EXPECT_EQ(stream.Tell(), 2 + c.length);
    }
}

TEST(IndexHeader, IgnoresItsTag) {
    for (const std::string& tag : {std::string("INDX"), std::string(4, '\0'), std::string("PROP")}) {
        const std::string bytes = IndexChunkHeader(0, tag);
        InputStream stream = StreamOver(bytes);
        const IndexHeader header(stream, 4);
        EXPECT_EQ(header.Size(), 48);
        EXPECT_EQ(header.IndexCount(), 2);
        EXPECT_EQ(header.StreamNumber(), 1);
        EXPECT_EQ(header.NextIndexHeaderOffset(), 0u);
        EXPECT_TRUE(header.Records().empty());
        EXPECT_EQ(stream.Tell(), 20);
    }
}

TEST(IndexHeader, RecordCountIsSigned) {
    std::string bytes = IndexChunkHeader(0);
    rmwriter::PutU32(bytes, 10, 0x80000000);
    InputStream stream = StreamOver(bytes);
    EXPECT_EQ(IndexHeader(stream, 4).IndexCount(), -2147483647 - 1);
}

TEST(IndexRecord, ReadsItsFields) {
    const std::string bytes = RecordBytes(0);
    InputStream stream = StreamOver(bytes);
    const IndexRecord record(stream, 0);
    EXPECT_EQ(record.Size(), 14);
    EXPECT_EQ(record.Timestamp(), 5000);
    EXPECT_EQ(record.PacketOffset(), 512u);
    EXPECT_EQ(record.PacketNumber(), 7);
    EXPECT_EQ(stream.Tell(), 14);
}

}  // namespace
