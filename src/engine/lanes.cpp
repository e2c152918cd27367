// The path the passes of four pairs at a time take on this processor.
#include "engine/lanes.h"

namespace engine {
namespace lanes {

namespace {

LanePath detectWidest()
{
#if defined(TAVREX_LANES_AVX)
    __builtin_cpu_init();  // harmless if the library's start-up ran it
#if defined(TAVREX_LANES_AVX512)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl"))
        return kLaneAvx512;
#endif
    if (__builtin_cpu_supports("avx"))
        return kLaneAvx;
#endif
#if defined(TAVREX_LANES_SSE2)
    return kLaneSse2;
#else
    return kLanePortable;
#endif
}

}  // namespace

// decided once, on first use (thread-safe)
LanePath widestPath()
{
    static const LanePath widest = detectWidest();
    return widest;
}

}  // namespace lanes

bool lanePathAvailable(LanePath path)
{
    switch (path) {
    case kLanePortable: return true;
    case kLaneSse2: return lanes::widestPath() != kLanePortable;
    case kLaneAvx: return lanes::widestPath() >= kLaneAvx;
    case kLaneAvx512: return lanes::widestPath() == kLaneAvx512;
    }
    return false;
}

}  // namespace engine
