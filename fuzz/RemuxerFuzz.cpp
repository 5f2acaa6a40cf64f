// A tuner's fMP4 source is whoever the CDN is: any init section and fragments, in any order,
// give TS or nothing, and a remuxer that met them still ends cleanly.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzInput.h"
#include "hls/TsRemuxer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    const std::string init = input.next();
    TsRemuxer remuxer;
    for (int i = 0; i < 3; ++i) {
        const std::string fragment = input.next();
        std::string out;
        if (!remuxer.remux(i == 2 ? input.next() : init, fragment, out) && !out.empty())
            __builtin_trap();
        if (out.size() % 188 != 0) __builtin_trap();
    }
    return 0;
}
