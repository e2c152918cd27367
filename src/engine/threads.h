// Runs the blocks of a pass on a few threads. Thread t takes the blocks
// t, t + T, t + 2T, ...; the blocks write to places of their own, so the
// assignment of blocks to threads changes nothing in the result.
#ifndef TAVREX_ENGINE_THREADS_H
#define TAVREX_ENGINE_THREADS_H

#include <exception>
#include <thread>

namespace engine {

constexpr int kMaxThreads = 64;

// Returns the number of threads that ran (1 when no thread could be
// started: the calling thread then does all the blocks itself).
template <class BlockFn>
int runBlocks(int blocks, int threads, BlockFn f)
{
    if (threads > blocks)
        threads = blocks;
    if (threads > kMaxThreads)
        threads = kMaxThreads;
    if (threads <= 1) {
        for (int b = 0; b < blocks; b++)
            f(b);
        return 1;
    }
    auto share = [&](int t, int stride) {
        for (int b = t; b < blocks; b += stride)
            f(b);
    };
    std::thread pool[kMaxThreads];
    int started = 0;
    // thread 0 is the calling thread
    for (int t = 1; t < threads; t++) {
        try {
            pool[t] = std::thread(share, t, threads);
            started++;
        } catch (const std::exception&) {
            break;
        }
    }
    if (started == threads - 1) {
        share(0, threads);
    } else {
        // not every thread could start: the caller takes the shares of
        // those that did not
        share(0, threads);
        for (int t = started + 1; t < threads; t++)
            share(t, threads);
    }
    for (int t = 1; t <= started; t++)
        pool[t].join();
    return started + 1;
}

}  // namespace engine

#endif
