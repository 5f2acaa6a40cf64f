#include "hls/TsRemuxer.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "hls/Libav.h"

namespace {

constexpr int kIoBuffer = 64 * 1024;
constexpr std::int64_t kTsClock = 90000;
// A segment whose start lands further than this from where the stream stands is a new
// timeline (the source started again, or jumped), not more of the same.
constexpr std::int64_t kBehindTolerance = kTsClock;      // 1 s
constexpr std::int64_t kAheadTolerance = 10 * kTsClock;  // 10 s

// Bytes in memory read as a file, seekable: the MP4 demuxer looks back and ahead.
struct MemoryFile {
    std::string_view bytes;
    std::size_t at = 0;

    static int read(void* opaque, std::uint8_t* into, int size) {
        auto* file = static_cast<MemoryFile*>(opaque);
        const std::size_t left = file->bytes.size() - file->at;
        if (left == 0) return AVERROR_EOF;
        const std::size_t taken = std::min<std::size_t>(left, static_cast<std::size_t>(size));
        std::memcpy(into, file->bytes.data() + file->at, taken);
        file->at += taken;
        return static_cast<int>(taken);
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto* file = static_cast<MemoryFile*>(opaque);
        const auto size = static_cast<std::int64_t>(file->bytes.size());
        std::int64_t to = 0;
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE:
                return size;
            case SEEK_SET:
                to = offset;
                break;
            case SEEK_CUR:
                to = static_cast<std::int64_t>(file->at) + offset;
                break;
            case SEEK_END:
                to = size + offset;
                break;
            default:
                return -1;
        }
        if (to < 0 || to > size) return -1;
        file->at = static_cast<std::size_t>(to);
        return to;
    }
};

struct InputCloser {
    void operator()(AVFormatContext* context) const { libav().avformat_close_input(&context); }
};
struct IoCloser {
    void operator()(AVIOContext* io) const {
        if (io == nullptr) return;
        libav().av_freep(&io->buffer);
        libav().avio_context_free(&io);
    }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { libav().av_packet_free(&packet); }
};
using Packet = std::unique_ptr<AVPacket, PacketFree>;

bool wanted(const AVStream* stream) {
    const AVMediaType type = stream->codecpar->codec_type;
    return type == AVMEDIA_TYPE_VIDEO || type == AVMEDIA_TYPE_AUDIO;
}

AVIOContext* memoryIo(MemoryFile& file) {
    auto* buffer = static_cast<unsigned char*>(libav().av_malloc(kIoBuffer));
    if (buffer == nullptr) return nullptr;
    AVIOContext* io = libav().avio_alloc_context(buffer, kIoBuffer, 0, &file, &MemoryFile::read,
                                                 nullptr, &MemoryFile::seek);
    if (io == nullptr) libav().av_free(buffer);
    return io;
}

}  // namespace

struct TsRemuxer::State {
    // The output, kept from the first segment on: its continuity counters and clock go on.
    AVFormatContext* output = nullptr;
    std::unique_ptr<AVIOContext, IoCloser> outputIo;
    std::string* sink = nullptr;  // where the muxer's bytes go during remux()
    std::vector<AVMediaType> streamTypes;
    std::vector<AVCodecID> streamCodecs;
    std::vector<std::int64_t> lastDts;  // per output stream, in 90 kHz; min() before any
    std::int64_t shift = 0;             // added to every timestamp, in 90 kHz
    std::int64_t end = std::numeric_limits<std::int64_t>::min();  // the stream's end so far
    bool headerWritten = false;  // a trailer only ever follows a header
    std::string init;            // the init section the output was opened for

    ~State() {
        if (output != nullptr) {
            if (headerWritten) libav().av_write_trailer(output);
            libav().avformat_free_context(output);
        }
    }

    static int write(void* opaque, std::uint8_t* data, int size) {
        auto* state = static_cast<State*>(opaque);
        if (state->sink != nullptr) state->sink->append(reinterpret_cast<const char*>(data), size);
        return size;
    }

    bool open(const AVFormatContext* input, std::vector<int>& map);
    bool fits(const AVFormatContext* input, std::vector<int>& map) const;
};

// Each input stream of a kind the output carries, in order, to the output stream of the same
// place; -1 for the rest.
bool TsRemuxer::State::fits(const AVFormatContext* input, std::vector<int>& map) const {
    map.assign(input->nb_streams, -1);
    std::size_t next = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        if (!wanted(input->streams[i])) continue;
        if (next >= streamTypes.size()) return false;
        if (input->streams[i]->codecpar->codec_type != streamTypes[next] ||
            input->streams[i]->codecpar->codec_id != streamCodecs[next])
            return false;
        map[i] = static_cast<int>(next++);
    }
    return next == streamTypes.size();
}

bool TsRemuxer::State::open(const AVFormatContext* input, std::vector<int>& map) {
    if (libav().avformat_alloc_output_context2(&output, nullptr, "mpegts", nullptr) < 0)
        return false;
    map.assign(input->nb_streams, -1);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVStream* from = input->streams[i];
        if (!wanted(from)) continue;
        AVStream* to = libav().avformat_new_stream(output, nullptr);
        if (to == nullptr || libav().avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
            return false;
        to->codecpar->codec_tag = 0;
        to->time_base = AVRational{1, kTsClock};
        map[i] = to->index;
        streamTypes.push_back(from->codecpar->codec_type);
        streamCodecs.push_back(from->codecpar->codec_id);
    }
    if (streamTypes.empty()) return false;
    lastDts.assign(streamTypes.size(), std::numeric_limits<std::int64_t>::min());
    outputIo.reset(
        libav().avio_alloc_context(static_cast<unsigned char*>(libav().av_malloc(kIoBuffer)),
                                   kIoBuffer, 1, this, nullptr, &State::write, nullptr));
    if (!outputIo) return false;
    output->pb = outputIo.get();
    output->flags |= AVFMT_FLAG_CUSTOM_IO;
    headerWritten = libav().avformat_write_header(output, nullptr) >= 0;
    return headerWritten;
}

TsRemuxer::TsRemuxer() : state_(std::make_unique<State>()) {}
TsRemuxer::~TsRemuxer() = default;

bool TsRemuxer::isTransportStream(std::string_view segment) {
    if (segment.empty() || segment[0] != 0x47) return false;
    return segment.size() < 189 || segment[188] == 0x47;
}

bool TsRemuxer::remux(std::string_view init, std::string_view segment, std::string& out) {
    if (!libav().loaded) return false;  // FFmpeg's libraries are not installed
    std::string whole;
    whole.reserve(init.size() + segment.size());
    whole.append(init).append(segment);
    MemoryFile file{whole};
    std::unique_ptr<AVIOContext, IoCloser> inputIo(memoryIo(file));
    AVFormatContext* opened = libav().avformat_alloc_context();
    if (!inputIo || opened == nullptr) {
        libav().avformat_free_context(opened);
        return false;
    }
    opened->pb = inputIo.get();
    opened->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Bounded: a hostile file cannot keep the demuxer probing.
    opened->probesize = 1 << 20;
    if (libav().avformat_open_input(&opened, nullptr, libav().av_find_input_format("mp4"),
                                    nullptr) < 0)
        return false;  // frees `opened`
    const std::unique_ptr<AVFormatContext, InputCloser> input(opened);

    std::vector<int> map;
    if (state_->output != nullptr && (state_->init != init || !state_->fits(input.get(), map))) {
        // New tracks (a new init section, another codec): a muxer of their own, whose clock
        // follows on from where the stream stands; the reader sees a discontinuity.
        const std::int64_t end = state_->end;
        state_ = std::make_unique<State>();
        state_->end = end;
    }
    if (state_->output == nullptr && !state_->open(input.get(), map)) {
        // Half open is never kept: the next segment starts afresh.
        const std::int64_t end = state_->end;
        state_ = std::make_unique<State>();
        state_->end = end;
        return false;
    }
    if (state_->init.empty()) state_->init = std::string(init);
    State& state = *state_;

    // The whole segment first: where it starts decides how it joins the stream.
    std::vector<Packet> packets;
    std::int64_t start = std::numeric_limits<std::int64_t>::max();
    while (true) {
        Packet packet(libav().av_packet_alloc());
        if (!packet || libav().av_read_frame(input.get(), packet.get()) < 0) break;
        const int to = packet->stream_index < static_cast<int>(map.size())
                           ? map[static_cast<std::size_t>(packet->stream_index)]
                           : -1;
        if (to < 0) continue;
        const AVRational from = input->streams[packet->stream_index]->time_base;
        libav().av_packet_rescale_ts(packet.get(), from, AVRational{1, kTsClock});
        if (packet->dts == AV_NOPTS_VALUE) packet->dts = packet->pts;
        if (packet->dts == AV_NOPTS_VALUE) continue;
        packet->stream_index = to;
        start = std::min(start, packet->dts);
        packets.push_back(std::move(packet));
    }
    if (packets.empty()) return false;
    if (state.end != std::numeric_limits<std::int64_t>::min()) {
        const std::int64_t at = start + state.shift;
        if (at < state.end - kBehindTolerance || at > state.end + kAheadTolerance)
            state.shift = state.end - start;
    } else {
        state.shift = 0;
    }

    const std::size_t before = out.size();
    state.sink = &out;
    // Every segment opens with the program tables, for a reader who joins here.
    libav().av_opt_set(state.output->priv_data, "mpegts_flags", "+resend_headers", 0);
    bool written = false;
    for (Packet& packet : packets) {
        const auto stream = static_cast<std::size_t>(packet->stream_index);
        packet->dts += state.shift;
        if (packet->pts != AV_NOPTS_VALUE) packet->pts += state.shift;
        // Never backwards: the muxer refuses it, and players stumble on it.
        if (packet->dts <= state.lastDts[stream]) continue;
        state.lastDts[stream] = packet->dts;
        state.end = std::max(state.end, packet->dts + std::max<std::int64_t>(packet->duration, 0));
        packet->pos = -1;
        if (libav().av_write_frame(state.output, packet.get()) >= 0) written = true;
    }
    libav().av_write_frame(state.output, nullptr);  // flush what the muxer holds
    libav().avio_flush(state.output->pb);
    state.sink = nullptr;
    if (!written) out.resize(before);
    return written;
}
