#include "platform/com/ConnectionPoint.h"

#include "Fixtures.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace comtest;

namespace {

// A connection point for kEvents, released at the end of the test.
struct Point {
    com::ConnectionPoint* operator->() const { return p.get(); }
    void Fire(DISPID id = 1) const {
        p->Fire([id](IDispatch& sink) { sink.Invoke(id, IID{}, 0, DISPATCH_METHOD, nullptr, nullptr); });
    }
    com::Ref<com::ConnectionPoint> p = com::ConnectionPoint::Create(kEvents);
};

// Waits until thread `tid` of this process sleeps in the kernel (on a lock or a condition) or
// `done` holds; false when neither happens within 10 s.
bool WaitAsleepOrDone(pid_t tid, const std::atomic<bool>& done) {
    const std::string stat = "/proc/self/task/" + std::to_string(tid) + "/stat";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(stat);
        std::string line;
        std::getline(in, line);
        // pid (comm) state ...
        const auto close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S')
            return true;
        std::this_thread::yield();
    }
    return done;
}

TEST(ConnectionPoint, AdvisesWithCookiesFromOneAndRefusesUnknownCookies) {
    // Taken before the inner scope, so any object that outlives the scope makes the last
    // comparison fail.
    const long live = com::LiveObjectCount();
    {
        Point point;
        IID iid{};
        EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
        EXPECT_EQ(iid, kEvents);

        Sink* a = Sink::Create();
        Sink* b = Sink::Create();
        DWORD first = 0, second = 0;
        ASSERT_EQ(point->Advise(a, &first), S_OK);
        ASSERT_EQ(point->Advise(b, &second), S_OK);
        EXPECT_EQ(first, 1u);
        EXPECT_EQ(second, 2u);

        point.Fire();
        EXPECT_EQ(a->calls, 1);
        EXPECT_EQ(b->calls, 1);

        EXPECT_EQ(point->Unadvise(first), S_OK);
        point.Fire();
        EXPECT_EQ(a->calls, 1) << "an unadvised sink is not called";
        EXPECT_EQ(b->calls, 2);

        struct Case {
            const char* name;
            DWORD cookie;
        };
        // The first cookie, 1, was valid until its Unadvise above, so this also shows that a
        // cookie works only once.
        for (const Case& c : {Case{"already unadvised", first}, Case{"never given", 99}, Case{"zero", 0}}) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(point->Unadvise(c.cookie), CONNECT_E_NOCONNECTION);
        }
        // Starts nonzero so that the 0 expected below proves a failed Advise writes the cookie.
        DWORD cookie = 7;
        EXPECT_EQ(point->Advise(nullptr, &cookie), E_POINTER);
        EXPECT_EQ(cookie, 0u);
        a->Release();
        b->Release();  // the point still holds b; it is released with the point
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

TEST(ConnectionPoint, RefusesASinkWithoutTheEventInterface) {
    Point point;
    const auto other = com::ConnectionPoint::Create(kClass);  // any object that is not a kEvents sink
    DWORD cookie = 7;
    EXPECT_EQ(point->Advise(other.get(), &cookie), E_NOINTERFACE);
    EXPECT_EQ(cookie, 0u);
}

TEST(ConnectionPoint, UnadviseWaitsForACallInProgress) {
    Point point;
    std::atomic<bool> inside{false}, release{false}, unadvised{false};
    Sink* sink = Sink::Create([&](DISPID) {
        inside = true;
        while (!release)
            std::this_thread::yield();
    });
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    std::thread firing([&] { point.Fire(); });
    while (!inside)
        std::this_thread::yield();
    std::atomic<pid_t> unadvisingTid{0};
    std::thread unadvising([&] {
        unadvisingTid = gettid();
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
        unadvised = true;
    });
    while (unadvisingTid == 0)
        std::this_thread::yield();
    // Nothing else in Unadvise sleeps: the firing thread holds no lock while it calls the sink.
    EXPECT_TRUE(WaitAsleepOrDone(unadvisingTid, unadvised));
    EXPECT_FALSE(unadvised) << "Unadvise returned while the sink was still being called";
    release = true;
    unadvising.join();
    firing.join();
    EXPECT_TRUE(unadvised);
    EXPECT_EQ(sink->Release(), 0u) << "the point let go of the sink";
}

TEST(ConnectionPoint, ASinkMayUnadviseItselfFromItsOwnCall) {
    const long live = com::LiveObjectCount();
    Point point;
    DWORD cookie = 0;
    Sink* sink = nullptr;
    // Captures by reference, so the call sees the cookie that Advise stores later.
    sink = Sink::Create([&](DISPID) {
        EXPECT_EQ(point->Unadvise(cookie), S_OK);
        // Still alive although the point held the only reference: the sanitizer build
        // reports a use after free here otherwise.
        EXPECT_EQ(sink->calls, 1);
    });
    ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
    sink->Release();
    point.Fire();
    // Finds no sink left; a second call would raise `calls` to 2 and fail the check in the lambda.
    point.Fire();
    EXPECT_EQ(com::LiveObjectCount(), live + 1) << "only the point itself is left";
}

// One thread fires without pause while another advises and unadvises; no sink may be called
// once its Unadvise has returned.
TEST(ConnectionPoint, FiringRacesAdviseAndUnadviseSafely) {
    const long live = com::LiveObjectCount();
    {
        Point point;
        std::atomic<bool> stop{false};
        std::atomic<int> lateCalls{0};
        std::thread firing([&] {
            while (!stop)
                point.Fire();
        });
        for (int i = 0; i < 3000; ++i) {
            // Each round has its own flag, shared with the sink's function, so a late call still
            // reads a live flag after the round is over.
            auto unadvised = std::make_shared<std::atomic<bool>>(false);
            // Checked again at the end of the call: a call still running when Unadvise
            // returns counts as late too.
            Sink* sink = Sink::Create([unadvised, &lateCalls](DISPID) {
                if (*unadvised)
                    ++lateCalls;
                // Widens the gap between the two checks, giving Unadvise a chance to return in the
                // middle of a call.
                std::this_thread::yield();
                if (*unadvised)
                    ++lateCalls;
            });
            DWORD cookie = 0;
            ASSERT_EQ(point->Advise(sink, &cookie), S_OK);
            sink->Release();
            // Rounds 0, 3, 6 and so on let the firing thread in first; the others unadvise at
            // once, which varies the interleaving.
            if (i % 3 == 0)
                std::this_thread::yield();
            ASSERT_EQ(point->Unadvise(cookie), S_OK);
            *unadvised = true;
        }
        // The firing thread must be joined before the count is read and the point is destroyed.
        stop = true;
        firing.join();
        EXPECT_EQ(lateCalls, 0);
    }
    EXPECT_EQ(com::LiveObjectCount(), live);
}

}  // namespace
