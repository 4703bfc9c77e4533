// The handler's rules for the hosts that answer: each asked once, many at
// once, failures retried only while running, and a run that ends within the
// grace time after stop. Scripted agents stand in for SNMP and a flag for
// whoever runs the handler.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "discovery/ANetworkPrinterHandler.h"
#include "tests/discovery/DiscoveryTestSupport.h"

namespace {

using namespace vqip_test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Strings = std::vector<std::string>;

// Passed to the base constructor only; the scripted agents answer by host address.
const VQ::SNMP_Printing::IPAddress kInterface = ipAddress("10.99.0.1");

// A handler driven by the test: the test plays the request loop.
class DrivenHandler : public ANetworkPrinterHandler {
public:
    // Keeps a reference to stop and writes the new agents' address through agents while the base
    // is being built, so both variables must exist before the handler and stop must outlive it.
    DrivenHandler(std::atomic<bool>& stop, ScriptedAgents*& agents, PrinterFoundCallback onFound)
        : ANetworkPrinterHandler(kInterface, [&stop] { return stop.load(); }, std::move(onFound),
                                 makeAgents(agents)) {}
    using ANetworkPrinterHandler::startHandling;
    using ANetworkPrinterHandler::stopHandling;

    // Plays one answer to a discovery request and returns what addResponder says: false tells the
    // request loop to end.
    bool answer(const std::string& address) {
        VQ::SNMP_Printing::ResponderInfo info;
        info.address = address;
        return addResponder(info);
    }

private:
    // Static because it runs before the base class is constructed. The raw pointer is taken before
    // ownership goes to the handler, so a test must not use it once the handler is gone.
    static std::unique_ptr<VQ::SNMP_Printing::SnmpAsyncSupport> makeAgents(ScriptedAgents*& out) {
        auto agents = std::make_unique<ScriptedAgents>();
        out = agents.get();
        return agents;
    }
};

struct Fixture {
    std::atomic<bool> stop{false};
    ScriptedAgents* agents = nullptr;
    FoundPrinters found;
    // Must stay the last member: agents = nullptr would otherwise run after makeAgents and wipe
    // the pointer it wrote. Being last it is also destroyed first, while the flag and the found
    // list that its worker may use still exist.
    DrivenHandler handler{stop, agents, found.callback()};

    void printerAt(const std::string& host) { agents->serve(host, printerAgent(host, "MDL:Q;")); }
    // Waits until `host` has been asked `count` questions.
    bool waitAsked(const std::string& host, std::size_t count) {
        const auto end = Clock::now() + milliseconds(2000);
        while (agents->asked(host).size() < count && Clock::now() < end)
            std::this_thread::sleep_for(milliseconds(2));
        // Counts once more, so questions that came in just as the deadline passed are not taken
        // for a timeout.
        return agents->asked(host).size() >= count;
    }
};

TEST(PrinterHandlerQueue, EachPrinterIsAskedOncePerHandler) {
    Fixture f;
    f.printerAt("10.0.0.5");
    f.printerAt("10.0.0.6");
    f.handler.startHandling();
    EXPECT_TRUE(f.handler.answer("10.0.0.5"));
    ASSERT_TRUE(f.found.waitFor(1, milliseconds(2000)));
    EXPECT_TRUE(f.handler.answer("10.0.0.5"));
    EXPECT_TRUE(f.handler.answer("10.0.0.6"));
    // Repeats the first host while the second may still be in hand, so a repeat is tried both on
    // an idle handler and on a busy one.
    EXPECT_TRUE(f.handler.answer("10.0.0.5"));
    ASSERT_TRUE(f.found.waitFor(2, milliseconds(2000)));
    f.handler.stopHandling();
    EXPECT_EQ(f.found.addresses(), (Strings{"10.0.0.5", "10.0.0.6"}));
    // One full report is four questions: device ID, interface index, MAC, then name with location.
    // A second report for the same host would make it eight.
    EXPECT_EQ(f.agents->asked("10.0.0.5").size(), 4u);
}

TEST(PrinterHandlerQueue, AFailedHostIsAskedAgainWhileRunningButNotAfterStop) {
    Fixture f;
    // Answers the device ID, then has no interface index: the report fails.
    f.agents->serve("10.0.0.7", {{kDeviceIdOid, "MDL:Q;"}});
    f.handler.startHandling();
    f.handler.answer("10.0.0.7");
    ASSERT_TRUE(f.waitAsked("10.0.0.7", 2));
    // waitAsked only proves that the second question went out. The pause lets the failure be
    // noted, since an answer that comes while the report is still open would not start a new one.
    std::this_thread::sleep_for(milliseconds(50));
    f.handler.answer("10.0.0.7");
    ASSERT_TRUE(f.waitAsked("10.0.0.7", 4)) << "asked again at its next answer";
    // A silent host keeps the run draining through the grace time.
    f.handler.answer("10.0.1.1");
    ASSERT_TRUE(f.waitAsked("10.0.1.1", 1));

    f.stop = true;
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_FALSE(f.handler.answer("10.0.0.7"));
    f.printerAt("10.0.0.8");
    EXPECT_FALSE(f.handler.answer("10.0.0.8"));  // never asked: still handled
    f.handler.stopHandling();
    // Two reports of two questions each were made before the stop; a third would show here as five
    // or six.
    EXPECT_EQ(f.agents->asked("10.0.0.7").size(), 4u) << "retried after stop";
    EXPECT_EQ(f.found.addresses(), Strings{"10.0.0.8"});
}

TEST(PrinterHandlerQueue, ManyHostsAreAskedAtOnceUpToTheBound) {
    // A hundred hosts that answer discovery and never SNMP, then a printer:
    // 64 are asked together, and the printer behind them waits for a free
    // place, not for a hundred timeouts.
    Fixture f;
    f.handler.startHandling();
    for (int i = 0; i < 100; ++i) f.handler.answer("10.0.1." + std::to_string(i));
    f.printerAt("10.0.2.1");
    f.handler.answer("10.0.2.1");
    const auto end = Clock::now() + milliseconds(2000);
    while (f.agents->hostsAsked() < 64 && Clock::now() < end) std::this_thread::sleep_for(milliseconds(2));
    // Gives a handler that ignores the bound time to ask a 65th host; checking as soon as 64 is
    // reached would pass on the way up.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(f.agents->hostsAsked(), 64u);
    EXPECT_EQ(f.agents->mostPending(), ANetworkPrinterHandler::kMaxHostsInFlight);
    f.handler.stopHandling();
    EXPECT_TRUE(f.found.addresses().empty()) << "the printer came after 64 silent hosts";
}

TEST(PrinterHandlerQueue, APrinterIsNotHeldUpByASilentHostBeforeIt) {
    Fixture f;
    f.handler.startHandling();
    f.handler.answer("10.0.1.1");  // never answers SNMP
    f.printerAt("10.0.0.9");
    f.handler.answer("10.0.0.9");
    // The silent host is still in hand here, so a handler that worked through its hosts one by one
    // would have to sit out that host first.
    EXPECT_TRUE(f.found.waitFor(1, milliseconds(500)));
    f.handler.stopHandling();
}

TEST(PrinterHandlerQueue, AfterStopWhatIsInHandGetsOneSecond) {
    Fixture f;
    f.handler.startHandling();
    for (int i = 0; i < 10; ++i) f.handler.answer("10.0.1." + std::to_string(i));
    // Waits for the last of the ten hosts, so that they are in hand, not just queued, when the
    // stop comes.
    ASSERT_TRUE(f.waitAsked("10.0.1.9", 1));
    const auto asked = Clock::now();
    f.stop = true;
    EXPECT_FALSE(f.handler.keepRunning());
    f.handler.stopHandling();
    const auto took = Clock::now() - asked;
    // The lower limit shows that silent hosts are not dropped at the stop. The upper one shows
    // that the ten share a single second; one second each would take ten.
    EXPECT_GE(took, milliseconds(900));
    EXPECT_LT(took, milliseconds(1300));
}

TEST(PrinterHandlerQueue, QueuedPrintersAreStillReportedWithinTheGrace) {
    Fixture f;
    for (int i = 0; i < 5; ++i) f.printerAt("10.0.0." + std::to_string(i));
    for (int i = 0; i < 5; ++i) f.handler.answer("10.0.0." + std::to_string(i));
    // Set before the worker starts, so the five queued hosts are handled entirely within the grace
    // time.
    f.stop = true;
    const auto asked = Clock::now();
    f.handler.startHandling();
    f.handler.stopHandling();
    EXPECT_EQ(f.found.addresses().size(), 5u);
    EXPECT_LT(Clock::now() - asked, milliseconds(500)) << "nothing left: no need to wait";
}

TEST(PrinterHandlerQueue, ACallbackThatHasWhatItWantedEndsTheRun) {
    std::atomic<bool> stop{false};
    ScriptedAgents* agents = nullptr;
    FoundPrinters found;
    // The stop flag stays false throughout this test, so only the callback's answer can end the
    // run.
    DrivenHandler handler(stop, agents, found.callback(false));
    agents->serve("10.0.0.5", printerAgent("10.0.0.5", "MDL:Q;"));
    handler.startHandling();
    handler.answer("10.0.1.1");  // silent, in hand when the printer is found
    EXPECT_TRUE(handler.answer("10.0.0.5"));
    ASSERT_TRUE(found.waitFor(1, milliseconds(2000)));
    // Polls because waitFor tells that the printer reached the callback, not that the handler has
    // already acted on the callback's answer.
    const auto end = Clock::now() + milliseconds(500);
    while (handler.keepRunning() && Clock::now() < end) std::this_thread::sleep_for(milliseconds(2));
    EXPECT_FALSE(handler.keepRunning());
    EXPECT_FALSE(handler.answer("10.0.0.6"));
    const auto asked = Clock::now();
    handler.stopHandling();
    // Unlike a stop from outside, this end gives the silent host no second of grace: 200 ms is far
    // below it.
    EXPECT_LT(Clock::now() - asked, milliseconds(200));
}

// The worker is never started here: both answers come from the stop query alone.
TEST(PrinterHandlerQueue, KeepRunningFollowsTheStopQuery) {
    Fixture f;
    EXPECT_TRUE(f.handler.keepRunning());
    f.stop = true;
    EXPECT_FALSE(f.handler.keepRunning());
    EXPECT_FALSE(f.handler.answer("10.0.0.11"));
}

TEST(PrinterHandlerQueue, DestroyingAHandlerWithARunningWorkerJoinsIt) {
    auto f = std::make_unique<Fixture>();
    f->handler.startHandling();
    f->handler.answer("10.0.1.1");
    // Runs the destructor in another thread so that a hang shows up as a timed-out wait. The
    // future is destroyed before f and waits for that thread, so the captured reference stays
    // valid.
    auto destroyed = std::async(std::launch::async, [&f] { f.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(1)), std::future_status::ready);
}

}  // namespace
