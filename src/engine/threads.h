// The engine's threads. A call that evaluates many times (a fit, a batch of
// starts) makes one Pool, whose threads start when first needed and then
// wait between two runs, so that neither an evaluation nor a task starts a
// thread of its own. Work is handed out by index, and every index writes
// to places of its own: which thread runs an index changes nothing in the
// result.
#ifndef TAVREX_ENGINE_THREADS_H
#define TAVREX_ENGINE_THREADS_H

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace engine {

constexpr int kMaxThreads = 64;

class Pool {
public:
    // task(arg, i, slot): index i on the thread of slot `slot` (0 is the
    // thread that called run()).
    typedef void (*Task)(void* arg, int i, int slot);
    // poll(arg) is called on the calling thread, about every `kPollMs`
    // milliseconds, while it waits for the other threads.
    typedef void (*Poll)(void* arg);
    static constexpr int kPollMs = 20;

    // Up to `threads` threads, the calling one included; none started yet.
    explicit Pool(int threads);
    // Stops and joins the threads that started.
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    // The threads the pool may use, the calling one included.
    int size() const { return size_; }

    // Runs task(arg, i, slot) once for every i in 0 .. count - 1 on up to
    // `width` threads and returns when all are done, with the number of
    // threads that took part. The threads not started yet are started
    // first; one that cannot start is left out for good (the others take
    // its share). A run asked for while the pool runs (from a task) runs
    // its indices on the thread that asked, in order. Tasks must not
    // throw.
    int run(int count, int width, Task task, void* arg, Poll poll = nullptr,
            void* pollArg = nullptr);

    // Whether the pool is running tasks now.
    bool busy() const { return busy_; }

    // The pool that runBlocks() uses on this thread (null for none);
    // returns the one it replaces.
    static Pool* makeCurrent(Pool* p);
    // makeCurrent(p) while the Scope lives.
    class Scope {
    public:
        explicit Scope(Pool* p);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Pool* previous_;
    };
    static Pool* current();
    // True on the pool's own threads (not the calling thread).
    static bool onWorker();

private:
    void start(int width);
    void work(int slot, long seen);
    void drain(int slot);

    int size_;        // threads asked for, shrunk when one cannot start
    int started_ = 0; // threads started besides the calling one
    bool busy_ = false;
    std::thread thread_[kMaxThreads];

    std::mutex lock_;
    std::condition_variable wake_;  // a new run, or the end
    std::condition_variable done_;  // the last thread of a run finished
    long generation_ = 0;
    bool quit_ = false;
    int active_ = 0;                // threads of the run still at work

    // the current run
    Task task_ = nullptr;
    void* arg_ = nullptr;
    int count_ = 0;
    int width_ = 0;
    std::atomic<int> next_{0};
};

// Runs f(b) for every block b in 0 .. blocks - 1 on up to `threads`
// threads and returns the number that ran (1 when no other thread could
// be started: the calling thread then does every block itself). With a
// Pool in scope the blocks run on its threads; on a pool's own thread, or
// while the pool runs tasks, they run in order on the calling thread;
// without a pool, threads are started for this call and joined.
template <class BlockFn>
int runBlocks(int blocks, int threads, BlockFn f)
{
    if (threads > blocks)
        threads = blocks;
    if (threads > kMaxThreads)
        threads = kMaxThreads;
    Pool* pool = Pool::current();
    if (threads <= 1 || Pool::onWorker() || (pool && pool->busy())) {
        for (int b = 0; b < blocks; b++)
            f(b);
        return 1;
    }
    if (pool)
        return pool->run(
            blocks, threads,
            [](void* a, int b, int) { (*static_cast<BlockFn*>(a))(b); }, &f);
    // Thread t takes the blocks t, t + T, t + 2T, ...
    auto share = [&](int t, int stride) {
        for (int b = t; b < blocks; b += stride)
            f(b);
    };
    std::thread pool_[kMaxThreads];
    int started = 0;
    // thread 0 is the calling thread
    for (int t = 1; t < threads; t++) {
        try {
            pool_[t] = std::thread(share, t, threads);
            started++;
        } catch (const std::exception&) {
            break;
        }
    }
    share(0, threads);
    // not every thread could start: the caller takes the shares of those
    // that did not
    for (int t = started + 1; t < threads; t++)
        share(t, threads);
    for (int t = 1; t <= started; t++)
        pool_[t].join();
    return started + 1;
}

}  // namespace engine

#endif
