// The side channel's state answer groups the reasons the backend sets,
// level-derived supply reasons included, from the one list of reasons.
#include <gtest/gtest.h>

#include <cups/sidechannel.h>

#include <set>
#include <string>

#include "backend/SideChannel.h"
#include "status/PrinterMibStatus.h"

namespace {

// The expected states are bit masks. A set without offline-report carries CUPS_SC_STATE_ONLINE,
// even the empty one; offline-report drops that bit but leaves the others standing, so
// toner-empty-warning with offline-report gives OFFLINE | MARKER_EMPTY. The last row holds reasons
// that belong to no group and must leave the state plainly online.
TEST(SideChannelState, EachReasonCountsInItsGroup) {
    const struct {
        std::set<std::string> reasons;
        unsigned state;
    } cases[] = {
        {{}, CUPS_SC_STATE_ONLINE},
        {{"offline-report"}, CUPS_SC_STATE_OFFLINE},
        {{"media-low-report"}, CUPS_SC_STATE_ONLINE | CUPS_SC_STATE_MEDIA_LOW},
        {{"media-empty-warning", "door-open-warning"},
         CUPS_SC_STATE_ONLINE | CUPS_SC_STATE_MEDIA_EMPTY | CUPS_SC_STATE_ERROR},
        {{"toner-low-report"}, CUPS_SC_STATE_ONLINE | CUPS_SC_STATE_MARKER_LOW},
        {{"marker-supply-low-report"}, CUPS_SC_STATE_ONLINE | CUPS_SC_STATE_MARKER_LOW},
        {{"marker-supply-empty-warning"}, CUPS_SC_STATE_ONLINE | CUPS_SC_STATE_MARKER_EMPTY},
        {{"toner-empty-warning", "offline-report"}, CUPS_SC_STATE_OFFLINE | CUPS_SC_STATE_MARKER_EMPTY},
        {{"media-jam-warning"}, CUPS_SC_STATE_ONLINE | CUPS_SC_STATE_ERROR},
        {{"connecting-to-device", "opc-near-eol-report"}, CUPS_SC_STATE_ONLINE},
    };
    // The rows have no names, so the reasons are joined to tell which row failed.
    for (const auto& c : cases) {
        std::string text;
        for (const std::string& r : c.reasons) text += r + " ";
        EXPECT_EQ(SideChannel::deviceState(c.reasons), c.state) << text;
    }
}

TEST(SideChannelState, EveryReasonTheMibGivesHasAGroupOrIsOnlyInformation) {
    // A reason added to the mapping lands in a group or deliberately in none.
    using VQ::SNMP_Printing::PrinterMibStatus::ReasonGroup;
    // Walking knownReasons() brings a newly added reason under this check without an edit here.
    for (const std::string& reason : VQ::SNMP_Printing::PrinterMibStatus::knownReasons()) {
        const ReasonGroup group = VQ::SNMP_Printing::PrinterMibStatus::reasonGroup(reason);
        // find(...) == 0 tests for a prefix. A reason with none of these prefixes, such as
        // door-open-warning, is deliberately not checked, since it may or may not have a group.
        if (reason.find("toner") == 0 || reason.find("marker-supply-") == 0 || reason.find("media-") == 0 ||
            reason == "offline-report") {
            EXPECT_NE(group, ReasonGroup::other) << reason;
        }
    }
}

}  // namespace
