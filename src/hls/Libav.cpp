/*
 * Loads libavutil, libavcodec and libavformat with dlopen on the first call to libav(), and binds
 * each needed function by name into one Libav table that every later call returns. The static
 * local makes the load run once, even when threads race to it. loaded is true only when all three
 * libraries opened and every symbol was found, so a caller checks it before calling through the
 * table.
 */
#include "hls/Libav.h"

#include <dlfcn.h>

namespace {

template <typename Function>
bool bind(void* library, const char* name, Function& into) {
    into = reinterpret_cast<Function>(::dlsym(library, name));
    return into != nullptr;
}

Libav load() {
    Libav av;
    // The sonames of the versions the headers are of, given by the build.
    void* util = ::dlopen(TROVELIN_LIBAVUTIL, RTLD_NOW | RTLD_LOCAL);
    void* codec = ::dlopen(TROVELIN_LIBAVCODEC, RTLD_NOW | RTLD_LOCAL);
    void* format = ::dlopen(TROVELIN_LIBAVFORMAT, RTLD_NOW | RTLD_LOCAL);
    // When any library is missing, the table is returned with every pointer null and loaded false.
    if (util == nullptr || codec == nullptr || format == nullptr) return av;
    bool all = true;
// bind runs before && all, so each name is still looked up after a failure, and only the missing
// ones stay null.
#define TROVELIN_BIND(library, name) all = bind(library, #name, av.name) && all
    TROVELIN_BIND(format, avformat_alloc_context);
    TROVELIN_BIND(format, avformat_open_input);
    TROVELIN_BIND(format, avformat_close_input);
    TROVELIN_BIND(format, av_find_input_format);
    TROVELIN_BIND(format, av_read_frame);
    TROVELIN_BIND(format, avformat_alloc_output_context2);
    TROVELIN_BIND(format, avformat_new_stream);
    TROVELIN_BIND(format, avformat_write_header);
    TROVELIN_BIND(format, av_write_frame);
    TROVELIN_BIND(format, av_write_trailer);
    TROVELIN_BIND(format, avformat_free_context);
    TROVELIN_BIND(format, avio_alloc_context);
    TROVELIN_BIND(format, avio_context_free);
    TROVELIN_BIND(format, avio_flush);
    TROVELIN_BIND(codec, avcodec_parameters_copy);
    TROVELIN_BIND(codec, av_packet_alloc);
    TROVELIN_BIND(codec, av_packet_free);
    TROVELIN_BIND(codec, av_packet_rescale_ts);
    TROVELIN_BIND(util, av_malloc);
    TROVELIN_BIND(util, av_free);
    TROVELIN_BIND(util, av_freep);
    TROVELIN_BIND(util, av_opt_set);
    TROVELIN_BIND(util, av_log_set_level);
#undef TROVELIN_BIND
    av.loaded = all;
    // What cannot be read is answered by the remuxer; libav's own words would only fill the
    // relay's error output.
    if (all) av.av_log_set_level(AV_LOG_FATAL);
    return av;
}

}  // namespace

const Libav& libav() {
    static const Libav loaded = load();
    return loaded;
}
