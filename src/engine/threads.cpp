// The pool of threads of a call (threads.h).
#include "engine/threads.h"

#include <chrono>

namespace engine {

namespace {

// Each thread has its own copy, and it starts null, so a pool made current on one thread is not
// current on its workers.
thread_local Pool* tCurrent = nullptr;
thread_local bool tWorker = false;

}  // namespace

Pool::Pool(int threads)
    : size_(threads < 1 ? 1 : threads > kMaxThreads ? kMaxThreads : threads)
{
}

Pool::~Pool()
{
    {
        // Set under the lock so that a worker cannot find the flag unset, miss the notify and then
        // sleep for good, which would hang the joins below.
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
    }
    wake_.notify_all();
    for (int t = 1; t <= started_; t++)
        thread_[t].join();
}

Pool* Pool::makeCurrent(Pool* p)
{
    Pool* previous = tCurrent;
    tCurrent = p;
    return previous;
}

Pool::Scope::Scope(Pool* p) : previous_(makeCurrent(p)) {}
Pool::Scope::~Scope() { makeCurrent(previous_); }
Pool* Pool::current() { return tCurrent; }
bool Pool::onWorker() { return tWorker; }

// Threads 1 .. width - 1, those not started yet; the first that cannot
// start ends the pool's growth.
void Pool::start(int width)
{
    for (int t = started_ + 1; t < width; t++) {
        try {
            // generation_ is read here, before run() raises it, so the new thread finds the coming
            // run unseen even if it reaches its wait after the notify.
            thread_[t] = std::thread(&Pool::work, this, t, generation_);
        } catch (const std::exception&) {
            // Slots 0 .. t - 1 remain: a failure at t = 3 leaves three threads, and run() clamps
            // later widths to that.
            size_ = t;
            return;
        }
        started_ = t;
    }
}

void Pool::drain(int slot)
{
    // Each fetch_add hands out a distinct index, so a slot with short tasks takes more of them.
    for (int i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1))
        task_(arg_, i, slot);
}

// `seen` is the run before the thread's first.
void Pool::work(int slot, long seen)
{
    tWorker = true;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(lock_);
            wake_.wait(g, [&] { return quit_ || generation_ != seen; });
            if (quit_)
                return;
            seen = generation_;
            // active_ starts at width_ - 1, for slots 1 .. width_ - 1, so a slot left out must not
            // lower it.
            if (slot >= width_)
                continue;  // not in this run
        }
        drain(slot);
        std::lock_guard<std::mutex> g(lock_);
        if (--active_ == 0)
            done_.notify_one();
    }
}

int Pool::run(int count, int width, Task task, void* arg, Poll poll,
              void* pollArg)
{
    if (busy_ || tWorker || width <= 1 || count <= 1) {
        for (int i = 0; i < count; i++)
            task(arg, i, 0);
        return 1;
    }
    if (width > count)
        width = count;
    if (width > size_)
        width = size_;
    start(width);
    if (width > size_)
        width = size_;
    if (width <= 1) {
        for (int i = 0; i < count; i++)
            task(arg, i, 0);
        return 1;
    }
    busy_ = true;
    {
        std::lock_guard<std::mutex> g(lock_);
        task_ = task;
        arg_ = arg;
        count_ = count;
        width_ = width;
        next_.store(0);
        active_ = width - 1;
        generation_++;
    }
    wake_.notify_all();
    drain(0);
    {
        std::unique_lock<std::mutex> g(lock_);
        while (active_ > 0) {
            if (!poll) {
                done_.wait(g);
                continue;
            }
            if (done_.wait_for(g, std::chrono::milliseconds(kPollMs)) ==
                    std::cv_status::timeout &&
                active_ > 0) {
                // Released so that workers can lower active_ while poll runs; the loop then tests
                // it again, as the last notify may have come meanwhile.
                g.unlock();
                poll(pollArg);
                g.lock();
            }
        }
    }
    busy_ = false;
    return width;
}

}  // namespace engine
