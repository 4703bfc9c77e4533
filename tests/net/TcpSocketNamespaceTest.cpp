// The TCP socket against an address on the test's private link where no host
// answers: the kernel gives up on the address resolution after about 3 s.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "net/linux/TcpSocket.h"
#include "tests/support/NetNamespace.h"

using VQ::SNMP_Printing::TcpSocket;
using namespace std::chrono_literals;

namespace {

void ignoreSignal(int) {}

}  // namespace

// A signal in the middle of a blocking connect must not end the attempt nor
// start it again (a second connect fails with EALREADY): the outcome is the
// attempt's own, here that no host answered.
TEST(TcpSocketNamespace, AnInterruptedConnectEndsWithTheAttemptsOwnOutcome) {
    VQIP_REQUIRE_PRIVATE_NETWORK();
    struct sigaction interrupt {};
    interrupt.sa_handler = ignoreSignal;  // no SA_RESTART: connect returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &interrupt, &previous), 0);

    const pthread_t connecting = pthread_self();
    std::thread interrupter([connecting] {
        std::this_thread::sleep_for(300ms);
        pthread_kill(connecting, SIGUSR1);
    });
    TcpSocket socket;
    const int error = socket.connect(inet_addr("10.99.0.77"), 9100);
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_EQ(error, EHOSTUNREACH) << std::strerror(error);
    EXPECT_FALSE(socket.isOpen());
}
