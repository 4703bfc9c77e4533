// The browser's states, with interface lists and model sets that start no
// handler, so nothing reaches a network.
#include <gtest/gtest.h>

#include <chrono>

#include "discovery/ASLPPrinterBrowser.h"
#include "tests/discovery/DiscoveryTestSupport.h"

namespace {

using VQ::SNMP_Printing::IPAddress;

// Feeds the browser an interface list and a model set from one Sources object and counts how often
// each is asked for, so the tests can see what start does. The callbacks keep a pointer to that
// object and read its fields when called, so it has to outlive the browser and be filled in before
// start. By default the list is empty and the models pointer is null, and either one keeps
// handlers from starting.
struct Sources {
    int listings = 0;
    int loads = 0;
    bool listOk = true;
    std::vector<IPAddress> addresses;
    std::shared_ptr<const std::set<std::string>> models;

    ASLPPrinterBrowser::InterfaceLister lister() {
        return [this](std::vector<IPAddress>& list) {
            ++listings;
            list = addresses;
            return listOk;
        };
    }
    ASLPPrinterBrowser::ModelSetSource loader() {
        return [this] {
            ++loads;
            return models;
        };
    }
};

TEST(BrowserState, StartsStoppedAndStartsOnlyOnce) {
    Sources sources;
    ASLPPrinterBrowser browser(VQ::SNMP_Printing::SnmpSettings(), sources.lister(), sources.loader());
    EXPECT_TRUE(browser.isStopped());
    browser.start();
    EXPECT_FALSE(browser.isStopped());
    browser.start();
    // The second start found the browser running and did not list the interfaces again.
    EXPECT_EQ(sources.listings, 1);
    browser.stop();
    EXPECT_TRUE(browser.isStopped());
    browser.stop();
    EXPECT_TRUE(browser.isStopped());
}

TEST(BrowserState, RunsWithoutHandlersWhenThereIsNothingToBrowse) {
    // The loads column shows the order inside start: models are asked for only after the listing
    // has succeeded and given an address. A missing model set leaves no scan failure, unlike the
    // two interface cases.
    const struct {
        const char* name;
        bool listOk;
        bool withAddress;
        bool withModels;
        int loads;
        std::string scanFailure;
    } cases[] = {
        {"no interface address", true, false, true, 0, "No network interface is up"},
        {"interface list fails", false, true, true, 0, "The network interfaces cannot be listed"},
        {"no supported-model set", true, true, false, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Sources sources;
        sources.listOk = c.listOk;
        if (c.withAddress) sources.addresses = {vqip_test::ipAddress("10.99.0.1")};
        // An empty set behind a valid pointer, which differs from the null pointer of the last
        // case.
        if (c.withModels) sources.models = std::make_shared<const std::set<std::string>>();
        ASLPPrinterBrowser browser(VQ::SNMP_Printing::SnmpSettings(), sources.lister(), sources.loader());
        browser.start();
        // Having no handlers is not the same as being stopped; the browser stays started until
        // stop.
        EXPECT_FALSE(browser.isStopped());
        EXPECT_EQ(browser.handlerCount(), 0u);
        EXPECT_EQ(sources.loads, c.loads);
        const auto before = std::chrono::steady_clock::now();
        browser.stop();
        // With no loop to wait for, stop has nothing to delay it.
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));
        EXPECT_EQ(browser.scanFailure(), c.scanFailure);
    }
}

TEST(BrowserState, EveryStartListsTheInterfacesAnew) {
    Sources sources;
    ASLPPrinterBrowser browser(VQ::SNMP_Printing::SnmpSettings(), sources.lister(), sources.loader());
    browser.start();
    browser.stop();
    browser.start();
    EXPECT_EQ(sources.listings, 2);
}

}  // namespace
