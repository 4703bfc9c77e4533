// The worker's rules, with reports recorded in place of SNMP questions.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "discovery/DiscoveryTestSupport.h"

namespace {

using vqip_test::IdleBrowser;
using vqip_test::RecordingHandler;
using Strings = std::vector<std::string>;

const VQ::SNMP_Printing::IPAddress kInterface = vqip_test::ipAddress("10.99.0.1");

TEST(PrinterHandlerQueue, EachAddressIsReportedOncePerHandler) {
    IdleBrowser idle;
    RecordingHandler handler(kInterface, &idle.browser);
    handler.startHandling();
    EXPECT_TRUE(handler.answer("10.0.0.5"));
    ASSERT_TRUE(handler.waitForCalls(1));
    EXPECT_TRUE(handler.answer("10.0.0.5"));
    EXPECT_TRUE(handler.answer("10.0.0.6"));
    EXPECT_TRUE(handler.answer("10.0.0.5"));
    handler.stopHandling();
    EXPECT_EQ(handler.reports(), (Strings{"10.0.0.5", "10.0.0.6"}));
}

TEST(PrinterHandlerQueue, FailedHostIsRetriedWhileRunningButNotAfterStop) {
    IdleBrowser idle;
    RecordingHandler handler(kInterface, &idle.browser);
    handler.fail("10.0.0.7");
    handler.startHandling();
    handler.answer("10.0.0.7");
    ASSERT_TRUE(handler.waitForCalls(1));
    // The second try is held until both answers below are queued: a worker
    // that found its queue empty after the stop would end before the second.
    handler.hold("10.0.0.7");
    handler.answer("10.0.0.7");
    ASSERT_TRUE(handler.waitForCalls(2));

    idle.browser.stop();
    EXPECT_FALSE(handler.answer("10.0.0.7"));  // tried already: skipped
    EXPECT_FALSE(handler.answer("10.0.0.8"));  // new: still handled
    handler.release("10.0.0.7");
    handler.stopHandling();
    EXPECT_EQ(handler.reports(), (Strings{"10.0.0.7", "10.0.0.7", "10.0.0.8"}));
}

TEST(PrinterHandlerQueue, AnAddressWaitsInTheQueueOnlyOnce) {
    IdleBrowser idle;
    RecordingHandler handler(kInterface, &idle.browser);
    handler.fail("10.0.0.9");
    handler.hold("10.0.0.9");
    handler.startHandling();
    handler.answer("10.0.0.9");
    ASSERT_TRUE(handler.waitForCalls(1));
    // Five more answers while the first report is still running.
    for (int i = 0; i < 5; ++i) handler.answer("10.0.0.9");
    handler.release("10.0.0.9");
    ASSERT_TRUE(handler.waitForCalls(2));
    handler.stopHandling();
    EXPECT_EQ(handler.reports(), (Strings{"10.0.0.9", "10.0.0.9"}));
}

TEST(PrinterHandlerQueue, StopHandlesEveryQueuedAddressFirst) {
    IdleBrowser idle;
    RecordingHandler handler(kInterface, &idle.browser);
    handler.hold("10.0.0.1");
    handler.startHandling();
    handler.answer("10.0.0.1");
    ASSERT_TRUE(handler.waitForCalls(1));
    const Strings queued = {"10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5", "10.0.0.6"};
    for (const auto& address : queued) handler.answer(address);

    auto stopped = std::async(std::launch::async, [&handler] { handler.stopHandling(); });
    EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "stop returned while a report was still running";
    handler.release("10.0.0.1");
    ASSERT_EQ(stopped.wait_for(std::chrono::seconds(2)), std::future_status::ready);

    Strings expected = {"10.0.0.1"};
    expected.insert(expected.end(), queued.begin(), queued.end());
    EXPECT_EQ(handler.reports(), expected);
}

TEST(PrinterHandlerQueue, AfterStopTheRunEndsWithTheReportInHand) {
    // A host that never answers SNMP, answering discovery all the time: once
    // stop is asked for, its report in progress is the last one.
    IdleBrowser idle;
    RecordingHandler handler(kInterface, &idle.browser);
    handler.fail("10.0.0.10");
    handler.hold("10.0.0.10");
    handler.startHandling();
    handler.answer("10.0.0.10");
    ASSERT_TRUE(handler.waitForCalls(1));
    handler.answer("10.0.0.10");
    idle.browser.stop();
    handler.release("10.0.0.10");
    handler.stopHandling();
    EXPECT_EQ(handler.reports(), (Strings{"10.0.0.10"}));
}

TEST(PrinterHandlerQueue, KeepRunningFollowsTheBrowser) {
    IdleBrowser idle;
    RecordingHandler handler(kInterface, &idle.browser);
    EXPECT_TRUE(handler.keepRunning());
    idle.browser.stop();
    EXPECT_FALSE(handler.keepRunning());
    EXPECT_FALSE(handler.answer("10.0.0.11"));
}

TEST(PrinterHandlerQueue, ModelMembershipIsExact) {
    IdleBrowser idle;
    const auto models = std::make_shared<const std::set<std::string>>(
        std::set<std::string>{"Writer 9000", "Printer Y 20 "});
    RecordingHandler withSet(kInterface, &idle.browser, models);
    EXPECT_TRUE(withSet.isModelSupported("Writer 9000"));
    EXPECT_FALSE(withSet.isModelSupported("writer 9000"));
    EXPECT_FALSE(withSet.isModelSupported("Writer 9000 "));
    EXPECT_TRUE(withSet.isModelSupported("Printer Y 20 "));
    EXPECT_FALSE(withSet.isModelSupported("Printer Y 20"));
    EXPECT_FALSE(withSet.isModelSupported(""));
    RecordingHandler withoutSet(kInterface, &idle.browser, nullptr);
    EXPECT_FALSE(withoutSet.isModelSupported("Writer 9000"));
}

// A handler whose loop never ran stopHandling, as when a loop thread dies.
class UnstoppedHandler : public ANetworkPrinterHandler {
public:
    using ANetworkPrinterHandler::ANetworkPrinterHandler;
    using ANetworkPrinterHandler::startHandling;
};

TEST(PrinterHandlerQueue, DestroyingAHandlerWithARunningWorkerJoinsIt) {
    IdleBrowser idle;
    auto handler = std::make_unique<UnstoppedHandler>(kInterface, &idle.browser, nullptr);
    handler->startHandling();
    auto destroyed = std::async(std::launch::async, [&handler] { handler.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(2)), std::future_status::ready);
}

}  // namespace
