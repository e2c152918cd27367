// Threads that cannot start: the calling thread does their blocks, and the
// result keeps every bit. pthread_create is replaced in this program (the
// definition in the executable comes before the C library's), so a test can
// make the k-th and later thread creations fail with EAGAIN, as they do when
// the process is out of threads or memory; std::thread then throws.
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
