// Runs one engine case for a fixed number of blocks after its warm-up, with callgrind's
// collection switched on only around those blocks. Run it through bench/count-instructions,
// which reports instructions per stereo frame: a figure the machine's load cannot move.

#include "bench/EngineCases.h"

#include <xmmintrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#if __has_include(<valgrind/callgrind.h>)
  #include <valgrind/callgrind.h>
#else
  #define CALLGRIND_START_INSTRUMENTATION
  #define CALLGRIND_STOP_INSTRUMENTATION
#endif

int main(int argc, char** argv)
{
    using namespace tsn::bench;
    const char* name = argc > 1 ? argv[1] : "default";
    const int blocks = argc > 2 ? std::atoi(argv[2]) : 40;
    constexpr int blockSize = 512;

    Settings settings;
    double rate = 48000.0;
    if (std::strcmp(name, "default") == 0) settings = defaultSettings();
    else if (std::strcmp(name, "everything") == 0) settings = everythingOn();
    else if (std::strcmp(name, "bucket") == 0) settings = machine(2);
    else if (std::strcmp(name, "ghost") == 0) settings = machine(3);
    else if (std::strcmp(name, "default192k") == 0) { settings = defaultSettings(); rate = 192000.0; }
    else
    {
        std::fprintf(stderr, "usage: engine_count default|everything|bucket|ghost|default192k [blocks]\n");
        return 2;
    }

    _mm_setcsr(_mm_getcsr() | 0x8040u); // as the processor's render thread
    EngineRun run(settings, rate, blockSize);
    run.warmUp();

    CALLGRIND_START_INSTRUMENTATION;
    for (int i = 0; i < blocks; ++i)
        run.runBlock();
    CALLGRIND_STOP_INSTRUMENTATION;

    std::printf("%s %d frames %g\n", name, blocks * blockSize, static_cast<double>(run.output()[0]));
    return 0;
}
