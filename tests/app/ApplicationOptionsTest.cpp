/*
 * Checks how a map of option names and values becomes an ApplicationOptions: the defaults, which
 * listen addresses count as shared on the network, which field each value lands in, and which
 * values are refused. Nearly all of it goes through parse, which answers with a bool and fills the
 * options and the error text handed to it. Where the fields are looked at afterwards, a failed
 * parse ends the test at once. The tests create none of the paths they name; paths are compared as
 * text.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <thread>

#include "app/ApplicationOptions.h"

namespace {

using Values = std::map<std::string, std::string>;

}  // namespace

TEST(ApplicationOptions, DefaultsListenOnLocalhostAndKeepStateUnderVarLib) {
    ApplicationOptions options;
    std::string error;
    ASSERT_TRUE(ApplicationOptions::parse(Values{}, options, error)) << error;
    EXPECT_EQ(options.listenHostname, "localhost");
    EXPECT_EQ(options.port, 0);
    EXPECT_EQ(options.logFile, "syslog");
    EXPECT_EQ(options.stateDirectory, "/var/lib/vqip-printer-app");
    // Built from stateDirectory plus a fixed file name, so it moves along when state-directory is
    // set, as the test of the shared options shows with /tmp/state.
    EXPECT_EQ(options.stateFile(), "/var/lib/vqip-printer-app/vqip-printer-app.state");
    EXPECT_EQ(options.configFile, "/etc/vqip-printer-app/settings");
    EXPECT_FALSE(options.offersTls()) << "no TLS where nobody but this machine connects";
}

TEST(ApplicationOptions, SharedBeyondLoopbackOnlyAndThenWithTlsUnlessTurnedOff) {
    const struct {
        // Holds only what the row is about; the rest stays at its default, so the row with nothing
        // but tls=yes listens on localhost.
        Values values;
        bool shared;
        // Equals `shared` unless the row sets tls, which then wins either way: "*" with no gives
        // false, localhost with yes gives true.
        bool tls;
    } cases[] = {
        {{{"listen-hostname", "*"}}, true, true},
        {{{"listen-hostname", "*"}, {"tls", "no"}}, true, false},
        {{{"tls", "yes"}}, false, true},
        {{{"listen-hostname", "localhost"}}, false, false},
        {{{"listen-hostname", "127.0.0.1"}}, false, false},
        {{{"listen-hostname", "127.1.2.3"}}, false, false},
        {{{"listen-hostname", "::1"}}, false, false},
        {{{"listen-hostname", "[::1]"}}, false, false},
        {{{"listen-hostname", "192.168.1.20"}}, true, true},
        {{{"listen-hostname", "128.0.0.1"}}, true, true},
        {{{"listen-hostname", "printhost.example"}}, true, true},
    };
    for (const auto& row : cases) {
        ApplicationOptions options;
        std::string error;
        ASSERT_TRUE(ApplicationOptions::parse(row.values, options, error)) << error;
        EXPECT_EQ(options.sharesOnNetwork(), row.shared) << options.listenHostname;
        EXPECT_EQ(options.offersTls(), row.tls) << options.listenHostname;
    }
}

TEST(ApplicationOptions, TheSharedServerOptionsAreRead) {
    ApplicationOptions options;
    std::string error;
    // The last pair, printer-name, is not one of these options: parse has to pass over a name it
    // does not know and still succeed.
    ASSERT_TRUE(ApplicationOptions::parse(Values{{"server-port", "8631"},
                                                 {"log-file", "-"},
                                                 {"log-level", "debug"},
                                                 {"spool-directory", "/tmp/spool"},
                                                 {"listen-hostname", "*"},
                                                 {"state-directory", "/tmp/state"},
                                                 {"config-file", "/tmp/settings"},
                                                 {"admin-group", "lpadmin"},
                                                 {"auth-service", "login"},
                                                 {"tls", "no"},
                                                 {"render-time-limit", "4"},
                                                 {"read-time-limit", "9"},
                                                 {"render-processes", "3"},
                                                 {"printer-name", "not ours"}},
                                          options, error))
        << error;
    EXPECT_EQ(options.port, 8631);
    EXPECT_EQ(options.logFile, "-");
    EXPECT_EQ(options.logLevel, "debug");
    EXPECT_EQ(options.spoolDirectory, "/tmp/spool");
    EXPECT_EQ(options.listenHostname, "*");
    EXPECT_EQ(options.stateFile(), "/tmp/state/vqip-printer-app.state");
    EXPECT_EQ(options.configFile, "/tmp/settings");
    EXPECT_EQ(options.adminGroup, "lpadmin");
    EXPECT_EQ(options.authService, "login");
    // Listening on "*" would turn TLS on by itself, so false here can only come from tls=no.
    EXPECT_FALSE(options.offersTls());
    EXPECT_EQ(options.renderTimeLimit, 4);
    EXPECT_EQ(options.readTimeLimit, 9);
    // Needs a fresh object, since the parsed one now holds 9.
    EXPECT_EQ(ApplicationOptions().readTimeLimit, 60);
    EXPECT_EQ(options.renderProcessesToUse(), 3u);
    // Unset: the cores, at most 3.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when it cannot tell, hence the floor of 1. With 2 cores
    // both sides give 2, with 8 they give 3.
    EXPECT_EQ(ApplicationOptions().renderProcessesToUse(), std::min(cores, 3u));
}

TEST(ApplicationOptions, AValueThatDoesNotParseIsRefusedByName) {
    // Many rows sit just past an edge: 65536 is one more than the highest port. Others put text
    // after a good number ("80x", "5s", "1m"), so a parser that stops at the first non-digit would
    // fail here. The file and folder rows are relative paths.
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"server-port", "80x"},       {"server-port", "-1"},          {"server-port", "65536"},
        {"server-port", ""},          {"log-level", "verbose"},       {"log-file", "relative.log"},
        {"spool-directory", "spool"}, {"state-directory", "../state"}, {"config-file", "settings"},
        {"listen-hostname", ""},      {"tls", "maybe"},               {"render-time-limit", "0"},
        {"render-time-limit", "86401"}, {"render-time-limit", "5s"}, {"render-processes", "0"},
        {"render-processes", "17"},   {"render-processes", "two"},   {"read-time-limit", "0"},
        {"read-time-limit", "86401"}, {"read-time-limit", "1m"},
    };
    for (const auto& row : cases) {
        ApplicationOptions options;
        std::string error;
        // One option at a time, so the refusal and the name in the error can only be about that
        // one.
        EXPECT_FALSE(ApplicationOptions::parse(Values{{row.name, row.value}}, options, error))
            << row.name << "=" << row.value;
        EXPECT_NE(error.find(row.name), std::string::npos) << error;
    }
}
