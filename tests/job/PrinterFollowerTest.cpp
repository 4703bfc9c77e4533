// Following a printer whose address changed: which addresses are tried in
// which order, when the search runs, what is remembered and what the job's
// messages say. The network is a table of addresses; the state file is real.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "tests/support/MessageFile.h"
#include "backend/SchedulerListeners.h"
#include "job/PrinterFollower.h"
#include "tests/support/TempDirectory.h"

namespace vqip_test {
namespace {

// Ties a test together as the printer's identity: the key of the remembered address, what the
// search is asked for and the last part of the URI in kMovedLines.
const char kParams[] = "2:72.35.b7.b6.3b.43";
const char kUriAddress[] = "10.77.0.10";
const char kNewAddress[] = "10.77.0.31";

// Who answers where: the queue's printer (connected, or busy), another
// printer, or nobody (an address not in the table).
// A silentPortPrinter's agent answers as the queue's printer while its print
// port does not answer at all.
enum class Host { queuePrinter, busyQueuePrinter, otherPrinter, silentPortPrinter };

// Each test fills network and calls follower()(): the first parentheses build a follower, the
// second run one try through it. The outcome is then compared with the addresses tried, the
// searches made or the lines written. A new follower stands for the next job or the next try, and
// what it knows of earlier ones comes from moved.
class PrinterFollowerTest : public ::testing::Test {
protected:
    PrinterFollowerTest() : moved(dir.path() + "/vqip.moved.plist"), messages(std::tmpfile()) {}
    ~PrinterFollowerTest() override { std::fclose(messages); }

    PrinterFollower follower(const std::string& params = kParams) {
        auto tryAt = [this](const std::string& address, IdentityCheck check, bool& otherPrinter) {
            // Recorded before the table is consulted, so tries at silent addresses count too. Each
            // try adds one entry to both lists, so they match by index as long as a test clears
            // them together.
            tried.push_back(address);
            checks.push_back(check);
            otherPrinter = false;
            const auto host = network.find(address);
            if (host == network.end()) return ReachOutcome::notResponding(110);
            switch (host->second) {
                case Host::queuePrinter:
                    return ReachOutcome::connected(ConnectedPrinter{});
                case Host::busyQueuePrinter:
                    return ReachOutcome::busy(111);
                case Host::silentPortPrinter: {
                    ReachOutcome silent = ReachOutcome::notResponding(110);
                    // The agent was recognised although the port stayed silent. This mark is what
                    // separates the case from an empty address, where the follower goes on to
                    // search.
                    silent.identified = true;
                    return silent;
                }
                case Host::otherPrinter:
                    break;
            }
            // Goes with the final outcome below and tells the follower that some other device
            // holds the address, so it can look elsewhere instead of ending the job.
            otherPrinter = true;
            return ReachOutcome::final("The printer at this address is not the queue's printer");
        };
        auto locate = [this](const std::string& wanted,
                             const std::string& model) -> std::optional<PrinterFollower::Located> {
            searches.push_back(wanted);
            EXPECT_EQ(model, "Writer 9000 (ABC)") << "the search looks for the URI's model too";
            for (const auto& [address, host] : network) {
                // Busy and silent-port hosts are found as well, since their agents answer as the
                // queue's printer. The map is sorted by address text, so the first match in that
                // order wins.
                if (host != Host::otherPrinter && address != kUriAddress)
                    return PrinterFollower::Located{address, "Writer 9000 (ABC)"};
            }
            return std::nullopt;
        };
        // Told as the backend writes it, into the current message file.
        told.emplace(messages);
        return PrinterFollower(kUriAddress, "Writer 9000 (ABC)", params, tryAt, locate, moved, *told);
    }

    // The messages written so far, and forgets them.
    std::string lines() {
        const std::string text = vqip_test::fileText(messages);
        // told still points at the closed file until the next follower() call rebuilds it, so a
        // follower made before lines() must not be run after it.
        std::fclose(messages);
        messages = std::tmpfile();
        return text;
    }

    // Has to be declared before moved: the state file's path is taken from it, and it is destroyed
    // after moved.
    TempDirectory dir;
    AMovedPrinters moved;
    std::FILE* messages;
    std::optional<JobLines> told;
    std::map<std::string, Host> network;
    std::vector<std::string> tried;
    std::vector<IdentityCheck> checks;
    std::vector<std::string> searches;
};

// Written when a job connects at an address other than the URI's. The model's spaces become %20
// while its parentheses stay, and the parameters are carried over unchanged, so only the address
// differs from the old URI.
const char kMovedLines[] =
    "INFO: The printer has moved to 10.77.0.31\n"
    "WARNING: The printer's device URI is now vqip://10.77.0.31/Writer%209000%20(ABC)/2:72.35.b7.b6.3b.43; "
    "update the queue with lpadmin -v\n";

TEST_F(PrinterFollowerTest, AMovedPrinterIsFoundRememberedAndTheNextJobGoesStraightThere) {
    network[kNewAddress] = Host::queuePrinter;

    EXPECT_EQ(follower()().kind, ReachOutcome::Kind::Connected);
    EXPECT_EQ(tried, (std::vector<std::string>{kUriAddress, kNewAddress}));
    EXPECT_EQ(searches, std::vector<std::string>{kParams});
    const std::string first = lines();
    EXPECT_EQ(first.find("INFO: Looking for the printer on the local networks...\n"), 0u) << first;
    // The time taken varies from run to run, so only the start of the line is compared.
    EXPECT_NE(first.find("DEBUG: The search for the printer took "), std::string::npos) << first;
    EXPECT_NE(first.find(kMovedLines), std::string::npos) << first;
    EXPECT_EQ(moved.addressOf(kParams), std::optional<std::string>(kNewAddress));

    // searches is left uncleared on purpose: its size staying at 1 shows that the second job went
    // by the remembered address.
    tried.clear();
    checks.clear();
    EXPECT_EQ(follower()().kind, ReachOutcome::Kind::Connected);
    EXPECT_EQ(tried, (std::vector<std::string>{kUriAddress, kNewAddress}))
        << "the URI's address first, then the remembered one";
    EXPECT_EQ(checks, (std::vector<IdentityCheck>{IdentityCheck::Short, IdentityCheck::Full}))
        << "a short look at the URI's address while another one is remembered";
    EXPECT_EQ(searches.size(), 1u) << "no second search";
    EXPECT_EQ(lines(), kMovedLines);
}

TEST_F(PrinterFollowerTest, AnotherPrinterAtTheOldAddressMakesItSearchNotFail) {
    network[kUriAddress] = Host::otherPrinter;
    network[kNewAddress] = Host::queuePrinter;
    EXPECT_EQ(follower()().kind, ReachOutcome::Kind::Connected);
    EXPECT_EQ(tried, (std::vector<std::string>{kUriAddress, kNewAddress}));

    // The remembered address taken over by yet another device: back to searching.
    network[kNewAddress] = Host::otherPrinter;
    network["10.77.0.44"] = Host::queuePrinter;
    tried.clear();
    EXPECT_EQ(follower()().kind, ReachOutcome::Kind::Connected);
    EXPECT_EQ(tried, (std::vector<std::string>{kUriAddress, kNewAddress, "10.77.0.44"}));
    EXPECT_EQ(moved.addressOf(kParams), std::optional<std::string>("10.77.0.44"));
}

TEST_F(PrinterFollowerTest, ARememberedAddressWhereAnotherDeviceAnswersIsForgottenAtOnce) {
    ASSERT_TRUE(moved.remember(kParams, kNewAddress));
    network[kNewAddress] = Host::otherPrinter;  // and the printer nowhere
    // A search has nobody to find here, and the outcome is still NotResponding rather than final,
    // so a later try may succeed.
    EXPECT_EQ(follower()().kind, ReachOutcome::Kind::NotResponding);
    EXPECT_EQ(tried, (std::vector<std::string>{kUriAddress, kNewAddress}));
    EXPECT_FALSE(moved.addressOf(kParams)) << "the other device would be asked at every later try";
}

TEST_F(PrinterFollowerTest, ARememberedAddressThatRefusesNeverKeepsTheURIsAddressFromBeingTried) {
    ASSERT_TRUE(moved.remember(kParams, kNewAddress));
    network[kNewAddress] = Host::busyQueuePrinter;  // answers SNMP as the printer, refuses TCP
    // Busy at the remembered address ends the try but leaves the entry in place. Each new follower
    // still begins at the URI's address, which is how the printer's return is noticed below.
    for (int attempt = 0; attempt < 3; ++attempt) {
        tried.clear();
        EXPECT_EQ(follower()().kind, ReachOutcome::Kind::Busy);
        EXPECT_EQ(tried, (std::vector<std::string>{kUriAddress, kNewAddress})) << "try " << attempt;
    }
    network[kUriAddress] = Host::queuePrinter;  // the printer is back
    tried.clear();
    EXPECT_EQ(follower()().kind, ReachOutcome::Kind::Connected);
    EXPECT_EQ(tried, std::vector<std::string>{kUriAddress});
    EXPECT_FALSE(moved.addressOf(kParams));
    // Covers all four tries: a busy answer at the remembered address announces no move, and
    // neither does a connection at the URI's own address.
    EXPECT_EQ(lines(), "");
}

TEST_F(PrinterFollowerTest, APrinterFoundNowhereIsNotRespondingAndSearchedForAtEachTry) {
    // Nobody at the URI's address (switched off), then another device there.
    for (const auto& [other, sentence] : {std::pair<bool, std::string>{false, "The printer is not responding"},
                                          std::pair<bool, std::string>{true, PrinterFollower::kNotFound}}) {
        if (other) network[kUriAddress] = Host::otherPrinter;
        for (int attempt = 0; attempt < 2; ++attempt) {
            const ReachOutcome outcome = follower()();
            // Another device at the URI's address gives a final outcome, on which the connector
            // would give up. The follower turns it into NotResponding, because the printer may
            // turn up at a later try, and only the sentence tells the two situations apart.
            EXPECT_EQ(outcome.kind, ReachOutcome::Kind::NotResponding) << "the connector tries again";
            EXPECT_EQ(outcome.sentence, sentence);
        }
    }
    // Two situations with two tries each make 2 × 2 = 4 searches: a failed search is not
    // remembered.
    EXPECT_EQ(searches.size(), 4u);
    EXPECT_EQ(lines().find("INFO: The printer has moved"), std::string::npos);
    EXPECT_FALSE(moved.addressOf(kParams));
}

TEST_F(PrinterFollowerTest, APrinterAtTheURIsAddressIsNeverSearchedFor) {
    // Its agent answering there while its port is silent: it has not moved,
    // and a search would only find it there again and pay a second connect.
    const struct {
        Host host;
        ReachOutcome::Kind kind;
    } cases[] = {{Host::queuePrinter, ReachOutcome::Kind::Connected},
                 {Host::busyQueuePrinter, ReachOutcome::Kind::Busy},
                 {Host::silentPortPrinter, ReachOutcome::Kind::NotResponding}};
    // Nothing is cleared between the rows, so the totals below cover all three: a second try or a
    // search in any row would show.
    for (const auto& c : cases) {
        network[kUriAddress] = c.host;
        EXPECT_EQ(follower()().kind, c.kind);
    }
    EXPECT_TRUE(searches.empty());
    EXPECT_EQ(tried.size(), 3u) << "one try each";
    EXPECT_EQ(lines(), "");
}

TEST_F(PrinterFollowerTest, APrinterBackAtTheURIsAddressIsForgotten) {
    ASSERT_TRUE(moved.remember(kParams, kNewAddress));
    network[kUriAddress] = Host::queuePrinter;
    // With the printer answering at both addresses, the result shows the order: the URI's address
    // wins, the other is not tried and its entry is dropped.
    network[kNewAddress] = Host::queuePrinter;  // it would answer there too
    EXPECT_EQ(follower()().kind, ReachOutcome::Kind::Connected);
    EXPECT_EQ(tried, std::vector<std::string>{kUriAddress});
    EXPECT_TRUE(searches.empty());
    EXPECT_FALSE(moved.addressOf(kParams));
    EXPECT_EQ(lines(), "");
}

TEST_F(PrinterFollowerTest, AURIWithoutParametersOnlyEverTriesItsOwnAddress) {
    ASSERT_TRUE(moved.remember("", kNewAddress) == false);
    // A search would find the printer here, so the single try below shows that none was made, not
    // that there was nothing to find.
    network[kNewAddress] = Host::queuePrinter;
    const ReachOutcome outcome = follower("")();
    EXPECT_EQ(outcome.kind, ReachOutcome::Kind::NotResponding);
    EXPECT_EQ(outcome.sentence, "The printer is not responding");
    EXPECT_EQ(tried, std::vector<std::string>{kUriAddress});
    EXPECT_TRUE(searches.empty());
}

}  // namespace
}  // namespace vqip_test
