// Threads that cannot start: the calling thread does their blocks, and the
// result keeps every bit. pthread_create is replaced in this program (the
// definition in the executable comes before the C library's), so a test can
// make the k-th and later thread creations fail with EAGAIN, as they do when
// the process is out of threads or memory; std::thread then throws.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <pthread.h>
#include <system_error>
#include <thread>
#include "engine_support.h"
#include "engine/threads.h"

namespace {

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

long failFrom = 0;  // 0: every creation succeeds
long creations = 0;

} // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                              void* (*start)(void*), void* arg)
{
    static const CreateFn next =
        reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    ++creations;
    if (failFrom > 0 && creations >= failFrom)
        return EAGAIN;
    return next(thread, attr, start, arg);
}

namespace {

class ThreadStartTest : public NativeTest {
protected:
    void failThreadsFrom(long k)
    {
        failFrom = k;
        creations = 0;
    }
    void TearDown() override
    {
        failFrom = 0;
        NativeTest::TearDown();
    }
};

} // namespace

TEST_F(ThreadStartTest, HookReachesStdThread)
{
    failThreadsFrom(1);
    EXPECT_THROW(std::thread([] {}).join(), std::system_error);
    EXPECT_EQ(creations, 1);
}

// 8 threads asked for, 10 blocks: the creations from the k-th on fail, so
// k - 1 threads start besides the caller, which takes the remaining shares.
TEST_F(ThreadStartTest, CallerTakesTheSharesOfThreadsThatDidNotStart)
{
    const int n = 600;
    ASSERT_EQ(engine::blockCount(n), 10);
    for (engine::Model model : {engine::kBox, engine::kSphere}) {
        const EngineProblem pb = EngineProblem::random(n, 2, model, 71, true, -1.0, 1.0);
        const EngineResult serial = evaluateEngine(pb, true, 1);
        for (long k : {1, 2, 5, 7}) {
            failThreadsFrom(k);
            const EngineResult got = evaluateEngine(pb, true, 8);
            failThreadsFrom(0);
            EXPECT_EQ(got.ran, k) << "model " << model << " failing from " << k;
            EXPECT_TRUE(sameResult(got, serial)) << "model " << model << " failing from " << k;
        }
    }
}

// Every block is run exactly once whichever threads start.
TEST_F(ThreadStartTest, EveryBlockRunsOnce)
{
    for (long k : {0, 1, 3}) {
        std::atomic<int> runs[10];
        for (auto& r : runs)
            r = 0;
        failThreadsFrom(k);
        const int ran = engine::runBlocks(10, 4, [&](int b) { runs[b]++; });
        failThreadsFrom(0);
        EXPECT_EQ(ran, k == 0 ? 4 : static_cast<int>(k));
        for (int b = 0; b < 10; b++)
            EXPECT_EQ(runs[b].load(), 1) << "block " << b << " failing from " << k;
    }
}

// --- the pool of a call ------------------------------------------------------

// Every index of every run once, on slots below the run's width, for runs
// of every size on one pool (its threads started once, by the first run
// that needs them), and the blocks of an evaluation in its scope the same
// bits as on one thread.
TEST_F(ThreadStartTest, PoolRunsEveryIndexOnceAndStartsItsThreadsOnce)
{
    engine::Pool pool(4);
    creations = 0;
    for (int count : {0, 1, 2, 3, 7, 50})
        for (int width : {1, 2, 4, 9}) {
            std::atomic<int> runs[50];
            std::atomic<int> badSlot{0};
            for (auto& r : runs)
                r = 0;
            struct Arg {
                std::atomic<int>* runs;
                std::atomic<int>* badSlot;
                int width;
            } a{runs, &badSlot, width};
            const int ran = pool.run(
                count, width,
                [](void* p, int i, int slot) {
                    Arg* a = static_cast<Arg*>(p);
                    a->runs[i]++;
                    if (slot < 0 || slot >= a->width || slot >= 4)
                        (*a->badSlot)++;
                },
                &a);
            EXPECT_EQ(ran, count <= 1 || width <= 1
                               ? 1
                               : std::min(std::min(count, width), 4));
            for (int i = 0; i < count; i++)
                EXPECT_EQ(runs[i].load(), 1) << count << " " << width;
            EXPECT_EQ(badSlot.load(), 0);
        }
    EXPECT_EQ(creations, 3);  // threads 1 .. 3, once

    const EngineProblem pb = EngineProblem::random(600, 2, engine::kBox, 73, true, -1.0, 1.0);
    const EngineResult serial = evaluateEngine(pb, true, 1);
    engine::Pool::Scope scope(&pool);
    creations = 0;
    for (int k = 0; k < 3; k++) {
        const EngineResult got = evaluateEngine(pb, true, 4);
        EXPECT_EQ(got.ran, 4);
        EXPECT_TRUE(sameResult(got, serial));
    }
    EXPECT_EQ(creations, 0);  // the evaluations start no thread
}

// A pool whose threads fail to start from the k-th on keeps the k - 1 that
// started: the evaluations in its scope run on them, with the same bits,
// and a run from inside a task runs on the thread that asked.
TEST_F(ThreadStartTest, PoolKeepsTheThreadsThatStarted)
{
    const EngineProblem pb = EngineProblem::random(600, 2, engine::kSphere, 79, false);
    const EngineResult serial = evaluateEngine(pb, false, 1);
    for (long k : {1, 2, 3}) {
        engine::Pool pool(8);
        failThreadsFrom(k);
        engine::Pool::Scope scope(&pool);
        const EngineResult got = evaluateEngine(pb, false, 8);
        failThreadsFrom(0);
        EXPECT_EQ(got.ran, k) << "failing from " << k;
        EXPECT_EQ(pool.size(), k);
        EXPECT_TRUE(sameResult(got, serial)) << "failing from " << k;
        // no further attempt to start a thread
        creations = 0;
        EXPECT_TRUE(sameResult(evaluateEngine(pb, false, 8), serial));
        EXPECT_EQ(creations, 0);
    }
    engine::Pool pool(3);
    engine::Pool::Scope scope(&pool);
    std::atomic<int> inner{0};
    pool.run(3, 3, [](void* p, int, int) {
        std::atomic<int>* inner = static_cast<std::atomic<int>*>(p);
        const EngineProblem q = EngineProblem::random(300, 2, engine::kBox, 5, false);
        (*inner) += evaluateEngine(q, false, 3).ran;
    }, &inner);
    EXPECT_EQ(inner.load(), 3);  // each evaluation on its own thread alone
}
