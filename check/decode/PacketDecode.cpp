#include "check/decode/PacketDecode.h"
#include "model/Words.h"

#include "check/decode/AvInput.h"
#include "check/decode/FFmpegLog.h"
#include "check/decode/FrameGroups.h"
#include "check/decode/FrameParser.h"
#include "check/decode/LibAv.h"
#include "check/scan/FindingList.h"
#include "model/WireLayout.h"
#include "model/Work.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace {

// How far ahead of the last group a frame's time is looked for.
constexpr std::size_t TimeSearchGroups = 64;

bool IsLogical(const std::string& mimeType) { return mimeType.rfind("logical-", 0) == 0; }

// What the demuxer last handed a codec: the group of the stream's packets it
// came from and the packet as the demuxer gave it; all a report of the
// decoder's rejection says of the packets it came from.
struct Turn {
    std::uint64_t sequence = 0;  // in the order packets were handed over
    std::uint32_t group = FrameGroups::None;
    std::int64_t position = -1;
    std::int64_t pts = AV_NOPTS_VALUE;
    int size = 0;
};

// What a decoder rejected, kept until every decoder is done: reported in the
// order the packets were handed over, whichever thread decoded them.
struct Rejection {
    Turn turn;
    std::vector<std::string> words;
};

// The packets handed to a codec that decodes on a thread of its own: a few
// at a time, so that the demuxer stays only a little ahead of the slowest
// decoder and what waits stays small.
class HandOver {
public:
    struct Item {
        AVPacket* packet = nullptr;  // owned; nullptr: the end of the stream
        bool lost = false;           // no copy could be made of the packet
        Turn turn;
    };

    explicit HandOver(const LibAv& av) : m_av(av) {}
    ~HandOver() { Drop(); }
    HandOver(const HandOver&) = delete;
    HandOver& operator=(const HandOver&) = delete;

    void Put(Item item) {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_closed || m_items.size() < Most; });
        if (m_closed) {
            m_av.av_packet_free(&item.packet);
            return;
        }
        m_items.push_back(item);
        m_waiting.notify_one();
    }
    // The next packet, or none once closed and emptied.
    std::optional<Item> Take() {
        std::unique_lock lock(m_mutex);
        m_waiting.wait(lock, [&] { return m_closed || !m_items.empty(); });
        if (m_items.empty()) return std::nullopt;
        const Item item = m_items.front();
        m_items.pop_front();
        m_room.notify_one();
        return item;
    }
    // No more packets come: those waiting are still taken.
    void Close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_waiting.notify_all();
        m_room.notify_all();
    }
    // No more packets come, and those waiting are given up.
    void Drop() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        for (Item& item : m_items) m_av.av_packet_free(&item.packet);
        m_items.clear();
        m_waiting.notify_all();
        m_room.notify_all();
    }

private:
    static constexpr std::size_t Most = 32;

    const LibAv& m_av;
    std::mutex m_mutex;
    std::condition_variable m_waiting;
    std::condition_variable m_room;
    std::deque<Item> m_items;
    bool m_closed = false;
};

class Session final : public FFmpegLogSink {
public:
    Session(const LibAv& av, const RMFile& checker, const InputStream& stream, PacketScan& scan,
            const DecodeProgress& progress, unsigned threads)
        : m_av(av),
          m_threads(threads),
          m_progress(progress),
          m_checker(checker),
          m_stream(stream.Duplicate()),
          m_input(av, stream),
          m_scan(scan),
          m_findings(scan.findings),
          m_groups(checker, m_stream, scan),
          m_handed(scan.packets.size(), false),
          m_byOffset(scan.packets) {}

    ~Session() {
        for (Codec& codec : m_codecs)
            if (codec.handOver) codec.handOver->Drop();
        m_decoders.Join();
        for (Codec& codec : m_codecs) {
            m_av.avcodec_free_context(&codec.context);
            m_av.av_frame_free(&codec.frame);
        }
        m_av.av_packet_free(&m_packet);
    }

    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    DecodeResult Run() {
        const FFmpegLogScope routed(*this);
        // The scan has every packet already; FFmpeg's reading of the index
        // only costs time, a great deal where the records are out of order.
        if (std::string why = m_input.Open(true); !why.empty()) {
            m_result.notDecoded = why;
            return std::move(m_result);
        }
        m_format = m_input.Format();
        OpenCodecs();
        ParseAc3Here();
        m_packet = m_av.av_packet_alloc();
        bool framesHad = true;
        for (Codec& codec : m_codecs)
            if (codec.context != nullptr && (codec.frame = m_av.av_frame_alloc()) == nullptr) framesHad = false;
        if (m_packet == nullptr || !framesHad) {
            m_result.notDecoded = "out of memory";
            return std::move(m_result);
        }
        StartDecoders();
        const std::uint64_t length = m_stream.Length();
        const bool any = std::any_of(m_codecs.begin(), m_codecs.end(), [](const Codec& c) { return c.context; });
        while (any) {
            if (m_progress && !m_progress(std::min(m_input.Position(), length), length)) {
                // What was decoded up to here is reported all the same.
                StopDecoders(false);
                ReportRejections();
                m_result.cancelled = true;
                m_result.notDecoded = "the decode was cancelled";
                m_findings.Close();
                return std::move(m_result);
            }
            const int read = m_av.av_read_frame(m_format, m_packet);
            if (read == AVERROR(EAGAIN)) continue;
            if (read < 0) break;
            const int index = m_packet->stream_index;
            if (index >= 0 && static_cast<std::size_t>(index) < m_codecs.size()) {
                const auto i = static_cast<std::size_t>(index);
                if (m_parsers[i])
                    m_parsers[i]->Feed(*m_packet);
                else if (m_codecs[i].context != nullptr)
                    Hand(m_codecs[i], m_packet);
            }
            m_av.av_packet_unref(m_packet);
        }
        for (const auto& parser : m_parsers)
            if (parser) parser->Flush();
        for (Codec& codec : m_codecs)
            if (codec.context != nullptr) Hand(codec, nullptr);
        StopDecoders(true);
        ReportRejections();
        for (Codec& codec : m_codecs)
            if (codec.context != nullptr) CheckCoverage(codec);
        m_findings.Close();
        return std::move(m_result);
    }

    void Error(const AVCodecContext* codec, const std::string& text) override {
        // The demuxer's complaints are about the structure, which the scan
        // has judged on its own. A codec logs on the thread that decodes
        // it, the only one that touches its words.
        if (codec == nullptr) return;
        for (Codec& each : m_codecs)
            if (each.context == codec && each.decoding) each.words.push_back(text);
    }

private:
    struct Codec {
        AVCodecContext* context = nullptr;
        std::size_t result = 0;  // place in m_result.streams
        bool video = false;
        // How its packets hold its frames; nullptr for a stream without packets.
        const StreamGroups* groups = nullptr;
        // Frames the demuxer hands over from one whole interleave block; 0
        // where that is not known.
        std::uint32_t framesPerBlock = 0;
        // The group the last frame handed over came from, and how many frames
        // it has given so far.
        std::uint32_t group = FrameGroups::None;
        std::uint32_t taken = 0;
        // Frames the demuxer handed over that no packet of the stream holds:
        // it lost its way, and they were not decoded.
        std::size_t strayed = 0;
        // The last packet handed over, for what the decoder says at the end.
        Turn last;

        // Touched only by the thread that decodes the codec, until its
        // decoder is done.
        AVFrame* frame = nullptr;
        bool decoding = false;           // a packet is with the decoder
        std::vector<std::string> words;  // what the decoder said of it
        std::size_t frames = 0;          // frames it gave back
        std::vector<Rejection> rejections;
        // Where the codec decodes on a thread of its own: its packets go
        // there through this, and what its thread raised comes back here.
        std::unique_ptr<HandOver> handOver;
        std::exception_ptr failure;
    };

    // With threads to spare and more than one stream to decode, each
    // decoder on a thread of its own (FFmpeg's codec contexts are
    // independent), the demuxer on this one; where a thread cannot be had,
    // that stream is decoded here.
    void StartDecoders() {
        const auto decoded =
            std::count_if(m_codecs.begin(), m_codecs.end(), [](const Codec& c) { return c.context != nullptr; });
        if (m_threads < 2 || decoded < 2) return;
        for (Codec& codec : m_codecs) {
            if (codec.context == nullptr) continue;
            codec.handOver = std::make_unique<HandOver>(m_av);
            if (!m_decoders.Start([this, &codec] { DecodeHandedOver(codec); })) codec.handOver.reset();
        }
    }

    void DecodeHandedOver(Codec& codec) {
        const FFmpegLogScope routed(*this);
        try {
            while (std::optional<HandOver::Item> item = codec.handOver->Take()) {
                if (item->lost) {
                    codec.rejections.push_back({item->turn, {GaveUpText(m_av, AVERROR(ENOMEM))}});
                    continue;
                }
                Decode(codec, item->packet, item->turn);
                m_av.av_packet_free(&item->packet);
            }
        } catch (...) {
            // Out of memory, most likely: raised on the demuxer's thread once
            // every decoder has stopped, as a decode on one thread raises it.
            codec.failure = std::current_exception();
            codec.handOver->Drop();
        }
    }

    // Waits for the decoders on threads of their own: once they have taken
    // every packet handed over, or at once, giving up the rest.
    void StopDecoders(bool finish) {
        for (Codec& codec : m_codecs)
            if (codec.handOver) finish ? codec.handOver->Close() : codec.handOver->Drop();
        m_decoders.Join();
        for (Codec& codec : m_codecs)
            if (codec.failure) std::rethrow_exception(std::exchange(codec.failure, nullptr));
    }

    // What the decoders rejected, reported in the order the packets were
    // handed over: as a decode on one thread reports it.
    void ReportRejections() {
        std::vector<std::pair<const Codec*, const Rejection*>> order;
        for (const Codec& codec : m_codecs) {
            m_result.streams[codec.result].frames += codec.frames;
            for (const Rejection& rejection : codec.rejections) order.emplace_back(&codec, &rejection);
        }
        std::sort(order.begin(), order.end(),
                  [](const auto& a, const auto& b) { return a.second->turn.sequence < b.second->turn.sequence; });
        for (const auto& [codec, rejection] : order) Report(*codec, rejection->turn, rejection->words);
    }

    void OpenCodecs() {
        // Logical streams carry no media; FFmpeg may not even make a stream
        // of them.
        for (const auto& media : m_checker.MediaProperties()) {
            if (!IsLogical(media->MimeType())) continue;
            m_findings.Add(FindingKind::NotDecoded, static_cast<std::uint64_t>(media->ChunkStart()), Severity::Note,
                           "Stream " + std::to_string(media->StreamNumber()) + " is a logical stream (" +
                               media->MimeType() + "): it carries no media to decode.");
            m_logical.push_back(static_cast<std::uint16_t>(media->StreamNumber()));
        }
        m_codecs.resize(m_format->nb_streams);
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            AVStream* stream = m_format->streams[i];
            const auto number = static_cast<std::uint16_t>(stream->id);
            if (std::find(m_logical.begin(), m_logical.end(), number) != m_logical.end()) {
                stream->discard = AVDISCARD_ALL;
                continue;
            }
            StreamDecode decode;
            decode.number = number;
            const AVCodecID id = stream->codecpar->codec_id;
            if (id != AV_CODEC_ID_NONE) decode.codec = m_av.avcodec_get_name(id);
            Codec& codec = m_codecs[i];
            codec.groups = m_groups.Stream(number);
            if (codec.groups != nullptr && codec.groups->layout == FrameLayout::InterleavedBlocks &&
                stream->codecpar->block_align > 0)
                codec.framesPerBlock =
                    static_cast<std::uint32_t>(std::uint64_t{codec.groups->blockPackets} * codec.groups->frameSize /
                                               static_cast<unsigned>(stream->codecpar->block_align));
            std::string why = Unreadable(number);
            if (why.empty()) why = OpenCodec(stream, codec);
            decode.decoded = why.empty();
            codec.result = m_result.streams.size();
            m_result.streams.push_back(decode);
            if (why.empty()) continue;
            stream->discard = AVDISCARD_ALL;
            m_findings.Add(FindingKind::NotDecoded, MdprOffset(number), Severity::Note,
                           "Stream " + std::to_string(number) + " was not decoded: " + why +
                               ". Only its packet structure was checked.");
        }
    }

    // FFmpeg's demuxer runs AC-3 through its parser, which gathers a stream
    // of noise without a sync word into one packet as large as the file; a
    // bounded parser (FrameParser) does that in its place. The demuxer's
    // parsing can only be turned off for every stream at once, so this is
    // done where no other stream decoded has a parser of its own that would
    // change what its decoder is handed (RealVideo 3 and 4's parser sets the
    // frames' times).
    void ParseAc3Here() {
        m_parsers.resize(m_codecs.size());
        bool ac3 = false;
        for (std::size_t i = 0; i < m_codecs.size(); ++i) {
            if (m_codecs[i].context == nullptr) continue;  // discarded: nothing of it is read
            const AVCodecID id = m_format->streams[i]->codecpar->codec_id;
            if (id == AV_CODEC_ID_AC3)
                ac3 = true;
            else if (FrameParser::HasParser(m_av, id))
                return;
        }
        if (!ac3) return;
        for (std::size_t i = 0; i < m_codecs.size(); ++i) {
            if (m_codecs[i].context == nullptr || m_format->streams[i]->codecpar->codec_id != AV_CODEC_ID_AC3) continue;
            auto parser = std::make_unique<FrameParser>(m_av, *m_format->streams[i],
                                                        [this, i](AVPacket& frame) { Hand(m_codecs[i], &frame); });
            // Where it cannot be had, the demuxer parses as it always does.
            if (!parser->Refused().empty()) {
                for (auto& made : m_parsers) made.reset();
                return;
            }
            m_parsers[i] = std::move(parser);
        }
        m_format->flags |= AVFMT_FLAG_NOPARSE;
    }

    // Why FFmpeg's demuxer cannot be trusted with a stream's packets, where
    // the scan reads them whole; empty where it can.
    std::string Unreadable(std::uint16_t number) const {
        for (const ScannedPacket& packet : m_scan.packets)
            if (packet.stream == number && packet.version1)
                return "its packets have headers of object version 1, which FFmpeg's demuxer does not read";
        return {};
    }

    // Why the stream's decoder could not be opened; empty when it was.
    std::string OpenCodec(AVStream* stream, Codec& codec) {
        // What a decoder says as it opens is no verdict on a packet.
        const AVCodecContext* opening = nullptr;
        std::string why = OpenDecoder(m_av, *stream, *this, opening, codec.context);
        codec.video = stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        return why;
    }

    // Hands one packet to its decoder (nullptr: the end of the stream) and
    // takes every frame it gives back. What the demuxer hands over from no
    // packet of the stream the scan found never reaches the decoder: its
    // bytes are not what the producer wrote there.
    void Hand(Codec& codec, const AVPacket* packet) {
        if (packet != nullptr) {
            const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
            if (!Locate(codec, packet->pos, pts)) {
                ++codec.strayed;
                return;
            }
            codec.last = Turn{0, codec.group, packet->pos, pts, packet->size};
            Span(codec, codec.last, [this](std::size_t i) { m_handed[i] = true; });
        }
        // The end of the stream is reported as of the last packet.
        codec.last.sequence = m_handedOver++;
        const Turn turn = codec.last;
        if (!codec.handOver) {
            Decode(codec, packet, turn);
            return;
        }
        HandOver::Item item{nullptr, false, turn};
        if (packet != nullptr) {
            // The demuxer reuses its packet; the decoder's thread takes a
            // reference of its own (a copy, where the data is not counted).
            item.packet = m_av.av_packet_alloc();
            if (item.packet == nullptr || m_av.av_packet_ref(item.packet, packet) < 0) {
                m_av.av_packet_free(&item.packet);
                item.lost = true;
            }
        }
        codec.handOver->Put(item);
    }

    // Hands one packet to the codec's decoder (nullptr: the end of the
    // stream) and takes every frame it gives back, on the thread that
    // decodes the codec.
    void Decode(Codec& codec, const AVPacket* packet, const Turn& turn) {
        codec.words.clear();
        codec.decoding = true;
        bool failed = false;
        const int sent = m_av.avcodec_send_packet(codec.context, packet);
        if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_EOF) {
            failed = true;
            if (codec.words.empty()) codec.words.push_back(GaveUpText(m_av, sent));
        }
        for (;;) {
            const int received = m_av.avcodec_receive_frame(codec.context, codec.frame);
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) break;
            if (received < 0) {
                failed = true;
                if (codec.words.empty()) codec.words.push_back(GaveUpText(m_av, received));
                break;
            }
            ++codec.frames;
        }
        codec.decoding = false;
        if (failed || !codec.words.empty()) codec.rejections.push_back({turn, std::move(codec.words)});
    }

    // Finds the group of the stream's packets what the demuxer handed over
    // came from, and makes it the codec's: by the file position, where the
    // demuxer gives one; otherwise the group it is still taking frames from
    // (an interleave block gives many, none with a position), or the next
    // whole one, the one with the frame's time where that is further on.
    // False where no packet of the stream holds what was handed over.
    bool Locate(Codec& codec, std::int64_t position, std::int64_t pts) {
        const StreamGroups* groups = codec.groups;
        if (groups == nullptr || groups->GroupCount() == 0) return false;
        if (position >= 0) {
            const auto i = PacketAt(static_cast<std::uint64_t>(position));
            if (!i || m_scan.packets[*i].stream != groups->number ||
                static_cast<std::uint64_t>(position) < m_scan.packets[*i].PayloadStart())
                return false;
            const std::uint32_t place = FrameGroups::PlaceOf(*groups, *i);
            const std::uint32_t group = FrameGroups::GroupOf(*groups, place, codec.group);
            if (group == FrameGroups::None) return false;
            codec.taken = group == codec.group ? codec.taken + 1 : 1;
            codec.group = group;
            return true;
        }
        const std::size_t count = groups->GroupCount();
        if (codec.group != FrameGroups::None && codec.taken < FramesOf(codec, groups->Group(codec.group))) {
            ++codec.taken;
            return true;
        }
        std::uint32_t next = codec.group == FrameGroups::None ? 0 : codec.group + 1;
        while (next < count && !groups->Group(next).whole) ++next;
        if (next >= count) return false;
        // Only a few groups ahead: a demuxer that skipped more lost its way,
        // and a frame whose time no group has (several frames to a packet
        // carry their own) must not cost a walk over the whole stream.
        if (pts != AV_NOPTS_VALUE && TimeOf(*groups, groups->Group(next)) != pts) {
            const std::size_t until = std::min<std::size_t>(count, std::size_t{next} + TimeSearchGroups);
            for (std::uint32_t g = next + 1; g < until; ++g)
                if (groups->Group(g).whole && TimeOf(*groups, groups->Group(g)) == pts) {
                    next = g;
                    break;
                }
        }
        codec.group = next;
        codec.taken = 1;
        return true;
    }

    std::uint32_t FramesOf(const Codec& codec, const PacketGroup& group) const {
        return codec.groups->layout == FrameLayout::InterleavedBlocks ? codec.framesPerBlock : group.frames;
    }

    std::int64_t TimeOf(const StreamGroups& groups, const PacketGroup& group) const {
        return m_scan.packets[groups.packets[group.begin]].timestamp;
    }

    // The packet of the scan that holds file offset `position`.
    std::optional<std::size_t> PacketAt(std::uint64_t position) {
        const auto i = m_byOffset.StartingAtOrBefore(position);
        if (!i || position >= m_scan.packets[*i].End()) return std::nullopt;
        return i;
    }

    // FFmpeg's demuxer gives up on damage sooner than the walk does, and
    // may pass over packets a damaged slice header hid from it: the frames
    // of packets it never handed over were not decoded, and nothing may say
    // they were. A packet or two of audio its parser held back at the end is
    // no sign of that.
    void CheckCoverage(const Codec& codec) {
        const std::uint16_t number = m_result.streams[codec.result].number;
        m_result.strayed += codec.strayed;
        if (codec.strayed > 0)
            m_findings.Add(FindingKind::NotDecoded, MdprOffset(number), Severity::Note,
                           "FFmpeg's demuxer lost its way in stream " + std::to_string(number) + ": " +
                               std::to_string(codec.strayed) +
                               (codec.strayed == 1 ? " frame it handed over came" : " frames it handed over came") +
                               " from no packet of the stream, and " + (codec.strayed == 1 ? "was" : "were") +
                               " not decoded.");
        std::size_t left = 0;
        std::optional<std::uint64_t> first;
        std::size_t trailing = 0;  // not handed over since the last that was
        // The other slices of a video frame already found broken go with it:
        // the demuxer drops the whole frame.
        std::vector<std::uint32_t> brokenFrames;
        if (codec.video)
            for (const ScannedPacket& packet : m_scan.packets)
                if (packet.stream == number && (packet.filled || packet.payloadBroken))
                    brokenFrames.push_back(packet.timestamp);
        std::sort(brokenFrames.begin(), brokenFrames.end());
        const std::size_t total = m_scan.packets.size();
        for (std::size_t k = 0; k < total; ++k) {
            const std::size_t i = m_byOffset.InFileOrder(k);
            const ScannedPacket packet = m_scan.packets[i];
            const std::uint64_t offset = packet.offset;
            if (packet.stream != number || !PacketScan::Keeps(packet)) continue;
            if (m_handed[i]) {
                trailing = 0;
                continue;
            }
            if (std::binary_search(brokenFrames.begin(), brokenFrames.end(), packet.timestamp)) continue;
            if (!first) first = offset;
            ++left;
            ++trailing;
        }
        const std::size_t heldBack = codec.video ? 0 : std::min<std::size_t>(trailing, 2);
        if (left <= heldBack) return;
        m_result.partial = true;
        m_result.notHanded += left;
        m_findings.Add(FindingKind::NotDecoded, *first, Severity::Note,
                       "FFmpeg's demuxer did not hand over " + std::to_string(left) + " packets of stream " +
                           std::to_string(number) + ", the first here: their frames were not decoded.");
    }

    void Report(const Codec& codec, const Turn& turn, const std::vector<std::string>& said) {
        StreamDecode& stream = m_result.streams[codec.result];
        ++stream.errors;
        std::string words;
        for (const std::string& word : said) words += (words.empty() ? "" : "; ") + word;
        std::string text = "Stream " + std::to_string(stream.number) + " (" + stream.codec + ")";
        if (turn.group == FrameGroups::None) {
            // Nothing was handed over: the decoder speaks of its stream.
            m_findings.Add(FindingKind::DecodeError, MdprOffset(stream.number), Severity::Error,
                           text + ": the decoder rejects the stream: \"" + words + "\".");
            m_result.failures.push_back({stream.number, 0, 0, 0, 0});
            return;
        }
        const StreamGroups& groups = *codec.groups;
        const PacketGroup group = groups.Group(turn.group);
        const ScannedPacket& found = m_scan.packets[groups.packets[group.begin]];
        // An interleave block's frames carry the block's time only as a
        // whole; a packet's own time is the truer one elsewhere.
        std::int64_t ms = turn.pts;
        if (ms == AV_NOPTS_VALUE || groups.layout != FrameLayout::OnePerPacket) ms = found.timestamp;
        std::size_t count = 0;
        std::uint64_t last = 0;
        Span(codec, turn, [&](std::size_t i) {
            m_scan.packets.Mark(i, PacketMark::PayloadBroken);
            ++count;
            last = m_scan.packets[i].offset;
        });
        std::string carried = "this packet";
        if (count > 1) {
            const std::string packets = "the " + std::to_string(count) + " packets ";
            const std::string to = " from here to offset " + std::to_string(last);
            switch (groups.layout) {
                case FrameLayout::InterleavedBlocks: carried = packets + "of its interleave block" + to; break;
                case FrameLayout::VideoFrames: carried = packets + "that hold the frame's parts" + to; break;
                case FrameLayout::OnePerPacket:
                case FrameLayout::SeveralPerPacket: carried = packets + "of its stream" + to; break;
            }
        }
        if (ms >= 0) text += " at " + DurationText(static_cast<std::int32_t>(std::min<std::int64_t>(ms, INT32_MAX)));
        text += ": the decoder rejects what " + carried + " carried: \"" + words + "\".";
        m_findings.Add(FindingKind::DecodeError, found.offset, Severity::Error, text);
        m_result.failures.push_back({stream.number,
                                     static_cast<std::uint32_t>(std::clamp<std::int64_t>(ms, 0, UINT32_MAX)),
                                     found.offset, last, count});
    }

    // Calls `each` with every packet of the scan that what the demuxer handed
    // over at `turn` was taken from: the turn's group, and for audio that
    // reaches the decoder packet by packet, the packets after it that a
    // frame FFmpeg's parser cut from the stream runs on into, as far as its
    // size.
    template <typename Each>
    void Span(const Codec& codec, const Turn& turn, Each each) const {
        const StreamGroups& groups = *codec.groups;
        const PacketGroup group = groups.Group(turn.group);
        for (std::uint32_t k = group.begin; k < group.end; ++k) each(groups.packets[k]);
        if (groups.layout != FrameLayout::OnePerPacket || codec.video) return;
        const ScannedPacket& start = m_scan.packets[groups.packets[group.begin]];
        const std::uint64_t from = turn.position >= 0 ? static_cast<std::uint64_t>(turn.position) : 0;
        std::uint64_t covered = start.End() - std::clamp<std::uint64_t>(from, start.offset, start.End());
        for (std::uint32_t k = group.end; k < groups.packets.size(); ++k) {
            if (covered >= static_cast<std::uint64_t>(turn.size)) break;
            const ScannedPacket& packet = m_scan.packets[groups.packets[k]];
            covered += packet.End() - std::min(packet.End(), packet.PayloadStart());
            each(groups.packets[k]);
        }
    }

    std::uint64_t MdprOffset(std::uint16_t number) const {
        for (const auto& media : m_checker.MediaProperties())
            if (media->StreamNumber() == number) return static_cast<std::uint64_t>(media->ChunkStart());
        return 0;
    }

    const LibAv& m_av;
    const unsigned m_threads;
    const DecodeProgress& m_progress;
    const RMFile& m_checker;
    InputStream m_stream;
    AvInput m_input;
    PacketScan& m_scan;
    FindingList m_findings;
    FrameGroups m_groups;
    // Which packets of the scan the demuxer handed over, in part or whole.
    std::vector<bool> m_handed;
    PacketsInFileOrder m_byOffset;
    std::vector<std::uint16_t> m_logical;
    AVFormatContext* m_format = nullptr;  // m_input's
    AVPacket* m_packet = nullptr;
    std::vector<Codec> m_codecs;
    // By stream, where AC-3 is parsed here rather than by the demuxer.
    std::vector<std::unique_ptr<FrameParser>> m_parsers;
    DecodeResult m_result;
    std::uint64_t m_handedOver = 0;  // packets handed to decoders so far
    // The decoders on threads of their own; joined before the codecs go.
    Workers m_decoders;
};

}  // namespace

DecodeResult DecodePackets(const RMFile& checker, const InputStream& stream, PacketScan& scan,
                           const DecodeProgress& progress, unsigned threads) {
    const LibAv* av = LoadLibAv();
    if (av == nullptr) {
        DecodeResult result;
        result.notDecoded = "FFmpeg's libraries cannot be loaded (" + LibAvError() + ")";
        return result;
    }
    Session session(*av, checker, stream, scan, progress, threads);
    return session.Run();
}
