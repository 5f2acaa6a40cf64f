#pragma once

#include <memory>
#include <string>
#include <string_view>

// Turns fragmented MP4 segments (an init section and the fragments after it) into one
// continuous MPEG-TS stream, copying the coded audio and video as they are (libavformat, no
// re-encoding). Timestamps run on across segments: a source that starts again from zero, or
// jumps, is shifted to follow on from what came before. Every segment's TS starts with the
// program tables, so a reader may join at any segment.
class TsRemuxer {
  public:
    TsRemuxer();
    ~TsRemuxer();
    TsRemuxer(const TsRemuxer&) = delete;
    TsRemuxer& operator=(const TsRemuxer&) = delete;

    // The TS of one segment appended to `out`. False when the segment could not be read; `out`
    // then holds nothing new. A new init section or track set starts a new output whose
    // clock follows on: the reader sees a discontinuity, not silence.
    bool remux(std::string_view init, std::string_view segment, std::string& out);

    // Whether a segment needs remuxing: MPEG-TS (a sync byte every 188 bytes) passes as it is.
    static bool isTransportStream(std::string_view segment);

  private:
    struct State;
    std::unique_ptr<State> state_;
};
