// The printer's data path against a real TCP peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "printer/ABackendPrinter.h"
#include "printer/DeviceIdentity.h"
#include "printer/SnmpTcpPrinter.h"
#include "foundation/ThreadSafeException.h"
#include "tests/support/FailureText.h"
#include "tests/support/TcpSink.h"

using vqip_test::failureText;
using namespace VQ::SNMP_Printing;
using namespace std::chrono_literals;
using vqip_test::TcpSink;

namespace {

const IPAddress kLoopback{0x7F000001u, 1};

// Repeatable bytes that step through all 256 values, because 131 is odd. A shift by fewer than 256
// bytes therefore changes the content, and two seeds differ at the same offset: seed 1 starts with
// 7, seed 2 with 14.
std::string pattern(size_t size, unsigned seed = 1) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131 + seed * 7) & 0xff);
    return data;
}

// A printer whose print port is the sink's; its SNMP side is never used here.
std::unique_ptr<SnmpTcpPrinter> printerFor(uint16_t printPort) {
    // Building the printer opens no connection; the first sendData does that, so a test can still
    // set the mode or the sink's behaviour after this call.
    return std::make_unique<SnmpTcpPrinter>(kLoopback, "127.0.0.1", 161, printPort, 1, "unused",
                                            kDeviceIdOid);
}


TEST(PrinterDataPath, NullDataWithCountRaisesAndConnectsNothing) {
    TcpSink sink;
    auto printer = printerFor(sink.port());
    // The arguments are checked before connecting. The call is made twice because one assertion
    // looks at the exception's type and the other at its text.
    EXPECT_THROW(printer->sendData(nullptr, 5), BadArgumentsException);
    EXPECT_EQ(failureText([&] { printer->sendData(nullptr, 5); }),
              "SnmpTcpPrinter::sendData() Non-zero buffer size, with a NULL buffer!");
    printer.reset();
    // An absent connection cannot be waited for, so the sink gets a moment to notice one before
    // the count is read.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.connectionCount(), 0u);
}

TEST(PrinterDataPath, NullDataWithZeroCountConnectsAndSendsNothing) {
    TcpSink sink;
    auto printer = printerFor(sink.port());
    // A zero count makes the null pointer acceptable and still opens the connection; other tests
    // use this call to connect without sending.
    printer->sendData(nullptr, 0);
    ASSERT_TRUE(sink.waitForConnections(1));
    printer->flushConnection();
    printer.reset();
    // Waiting for the close first makes the byte count final.
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.totalBytes(), 0u);
}

TEST(PrinterDataPath, UnreachablePortRaisesKeepsNoConnectionAndRetries) {
    uint16_t port = 0;
    {
        // The probe takes a free port and gives it up at the end of the block, so the first send
        // is refused while the number stays usable for the second sink.
        TcpSink probe;
        port = probe.port();
    }  // nothing listens on the port any more
    auto printer = printerFor(port);
    const std::string data = pattern(100);
    try {
        printer->sendData(data.data(), data.size());
        FAIL() << "sendData to a closed port succeeded";
    } catch (const HostNotAvailableException& e) {
        EXPECT_STREQ(e.what(), "127.0.0.1 is not available");
    }
    // No connection was kept: the async switch is still open and nothing is connected.
    EXPECT_NO_THROW(printer->flushConnection());
    // The call returns the previous mode, false here. With a connection in place it would raise
    // instead, so the plain return shows that the failed attempt left none behind.
    EXPECT_FALSE(printer->setAsyncMode(false));

    TcpSink::Options options;
    options.port = port;
    TcpSink sink(options);
    // The same printer object connects on the next send. The sink must receive the data once:
    // nothing from the failed send may be queued and delivered as well.
    printer->sendData(data.data(), data.size());
    printer->flushConnection();
    ASSERT_TRUE(sink.waitForBytes(data.size()));
    EXPECT_EQ(sink.received(0), data);
}

TEST(PrinterDataPath, LaterSendsReuseTheFirstConnectionInOrder) {
    TcpSink sink;
    auto printer = printerFor(sink.port());
    // Different seeds make swapped or mixed sends visible in the comparison with first + second.
    const std::string first = pattern(30000, 1), second = pattern(5000, 2);
    printer->sendData(first.data(), first.size());
    printer->sendData(second.data(), second.size());
    // The last bytes of a send may be held back until a flush, so the wait for the full 35000
    // bytes comes after it.
    printer->flushConnection();
    ASSERT_TRUE(sink.waitForBytes(first.size() + second.size()));
    EXPECT_EQ(sink.connectionCount(), 1u);
    EXPECT_EQ(sink.received(0), first + second);
}

TEST(PrinterDataPath, AsyncModeSwitchesOnlyBeforeTheConnectionExists) {
    TcpSink sink;
    auto printer = printerFor(sink.port());
    EXPECT_FALSE(printer->getAsyncMode());
    // The return value is the mode before the call: false when switching on here, true when
    // switching off two lines below.
    EXPECT_FALSE(printer->setAsyncMode(true));
    EXPECT_TRUE(printer->getAsyncMode());
    EXPECT_TRUE(printer->setAsyncMode(false));
    EXPECT_FALSE(printer->getAsyncMode());

    printer->sendData("x", 1);
    // The mode is fixed once a connection exists. The refused switch must also leave the old value
    // in place.
    EXPECT_EQ(failureText([&] { printer->setAsyncMode(true); }), "Connection is already in place");
    EXPECT_FALSE(printer->getAsyncMode());
}

// Opens the way to the connection operations that only subclasses see.
class ExposedPrinter : public SnmpTcpPrinter {
public:
    // The using-declarations below make the inherited members public here; the behaviour under
    // test stays that of SnmpTcpPrinter.
    explicit ExposedPrinter(uint16_t port)
        : SnmpTcpPrinter(kLoopback, "127.0.0.1", 161, port, 1, "unused", kDeviceIdOid) {}
    using SnmpTcpPrinter::connectToPrinter;
    using SnmpTcpPrinter::currentConnection;
};

TEST(PrinterDataPath, ASecondConnectIsRefusedAndKeepsTheFirstConnection) {
    TcpSink sink;
    ExposedPrinter printer(sink.port());
    EXPECT_EQ(printer.currentConnection(), nullptr);
    printer.connectToPrinter();
    TCPConnection* first = printer.currentConnection();
    ASSERT_NE(first, nullptr);
    // The refusal must not replace or drop the existing connection: the pointer stays the same,
    // and the later sendData goes through it, giving the sink one connection in total.
    EXPECT_EQ(failureText([&] { printer.connectToPrinter(); }),
              "SnmpTcpPrinter::connectToPrinter() Connection previously built!");
    EXPECT_EQ(printer.currentConnection(), first);
    printer.sendData("abc", 3);
    printer.flushConnection();
    ASSERT_TRUE(sink.waitForBytes(3));
    EXPECT_EQ(sink.connectionCount(), 1u);
    EXPECT_EQ(sink.received(0), "abc");
}

TEST(PrinterDataPath, CloseFlushShutdownWithoutConnectionDoNothing) {
    TcpSink sink;
    {
        auto printer = printerFor(sink.port());
        EXPECT_NO_THROW(printer->closeConnection(false));
        EXPECT_NO_THROW(printer->closeConnection(true));
        EXPECT_NO_THROW(printer->flushConnection());
        // 0, 1 and 2 are the values of SHUT_RD, SHUT_WR and SHUT_RDWR on Linux. The printer is
        // destroyed at the end of the block, so the count below also covers its destructor.
        for (int how : {0, 1, 2}) EXPECT_NO_THROW(printer->shutdownConnection(how));
    }
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(sink.connectionCount(), 0u);
}

TEST(PrinterDataPath, DestroyingThePrinterDeliversHeldBackBytes) {
    TcpSink sink;
    const std::string data = pattern(100);
    auto printer = printerFor(sink.port());
    printer->sendData(data.data(), data.size());
    ASSERT_TRUE(sink.waitForConnections(1));
    // No flush comes before this, so delivering the 100 bytes is left to the destructor. The sink
    // sees the close after them, which makes its received data complete.
    printer.reset();
    ASSERT_TRUE(sink.waitForClose(0));
    EXPECT_EQ(sink.received(0), data);
}

TEST(PrinterDataPath, FlushDeliversTheTailAndCloseKeepsTheClosedConnection) {
    TcpSink sink;
    const std::string data = pattern(20000);
    auto printer = printerFor(sink.port());
    printer->sendData(data.data(), data.size());
    printer->flushConnection();
    ASSERT_TRUE(sink.waitForBytes(data.size()));
    EXPECT_EQ(sink.received(0), data);

    // Closing does not return the printer to its unconnected state. A later send meets the closed
    // connection and raises NoConnectionException, where a printer that never connected would open
    // a new one.
    printer->closeConnection(false);
    ASSERT_TRUE(sink.waitForClose(0));
    // The closed connection stays in place: no reconnect, its own failure.
    EXPECT_THROW(printer->sendData(data.data(), 10), NoConnectionException);
    EXPECT_EQ(sink.connectionCount(), 1u);
}

// The job's end must not be reported as delivered when the printer has dropped
// the connection before the held-back tail could go out.
TEST(PrinterDataPath, FlushAfterPeerResetRaisesAndDestructionStaysQuiet) {
    TcpSink sink;
    const std::string data = pattern(20000);
    // The limit is 16 bytes short of the data, so the sink can drop the connection while the end
    // of the job is still waiting for the flush.
    sink.resetAfter(data.size() - 16);
    auto printer = printerFor(sink.port());
    printer->sendData(data.data(), data.size());
    ASSERT_TRUE(sink.waitForClose(0));
    std::this_thread::sleep_for(100ms);  // let the reset reach the sender
    EXPECT_THROW(printer->flushConnection(), ThreadSafeException);
    // A destructor must not throw, so here the bytes that can no longer be delivered are given up
    // silently, in contrast to the explicit flush above.
    EXPECT_NO_THROW(printer.reset());
}

TEST(PrinterDataPath, ReceiveDataReadsWhatThePrinterWrites) {
    TcpSink sink;
    auto printer = printerFor(sink.port());
    printer->sendData(nullptr, 0);
    ASSERT_TRUE(sink.waitForConnections(1));
    ASSERT_TRUE(sink.reply(0, "@PJL READY\r\n"));
    char buffer[64];
    // The count goes in as the buffer's size and comes back as the number of bytes read, 12 for
    // this reply. The text has no terminating zero, so the string is built from the count.
    int32_t count = sizeof buffer;
    printer->receiveData(buffer, &count);
    EXPECT_EQ(std::string(buffer, count), "@PJL READY\r\n");
}

TEST(PrinterDataPath, ProbeConnectionTellsWhetherThePortAccepts) {
    TcpSink sink;
    EXPECT_TRUE(SnmpTcpPrinter::probeConnection("127.0.0.1", sink.port()));
    // The probe makes a real connection, which the sink records. Waiting for it keeps the first
    // probe from overlapping with the refusal set up next.
    ASSERT_TRUE(sink.waitForConnections(1));
    sink.refuse();
    EXPECT_FALSE(SnmpTcpPrinter::probeConnection("127.0.0.1", sink.port()));
}

// --- asynchronous mode ------------------------------------------------------

TEST(PrinterAsyncMode, StatusOperationsNeedAnAsyncConnection) {
    TcpSink sink;
    auto printer = printerFor(sink.port());
    // The missing connection is reported ahead of the wrong mode: this printer is synchronous from
    // the start, yet the mode is named only after sendData has connected it.
    EXPECT_EQ(failureText([&] { printer->hasWriteCompleted(); }),
              "SnmpTcpPrinter::hasWriteCompleted() Not currently connected!");
    EXPECT_EQ(failureText([&] { printer->cancelWrite(); }),
              "SnmpTcpPrinter::cancelWrite() Not currently connected!");
    EXPECT_EQ(failureText([&] { printer->getLastWriteError(); }),
              "SnmpTcpPrinter::getLastWriteError() Not currently connected!");
    printer->sendData("abc", 3);
    EXPECT_EQ(failureText([&] { printer->hasWriteCompleted(); }),
              "SnmpTcpPrinter::hasWriteCompleted() Not in async mode!");
    EXPECT_EQ(failureText([&] { printer->cancelWrite(); }),
              "SnmpTcpPrinter::cancelWrite() Not in async mode!");
    EXPECT_EQ(failureText([&] { printer->getLastWriteError(); }),
              "SnmpTcpPrinter::getLastWriteError() Not in async mode!");
}

TEST(PrinterAsyncMode, BackgroundWriteCompletesWithoutError) {
    TcpSink sink;
    auto printer = printerFor(sink.port());
    printer->setAsyncMode(true);
    const std::string data = pattern(50000);
    printer->sendData(data.data(), data.size());
    ASSERT_TRUE(sink.waitForBytes(data.size()));
    bool completed = false;
    // The sink may have all the bytes before the writer has marked its work as done, so the state
    // is polled, for about five seconds at most.
    for (int i = 0; i < 500 && !completed; ++i) {
        completed = printer->hasWriteCompleted();
        if (!completed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(completed);
    EXPECT_EQ(printer->getLastWriteError(), 0);
    // With nothing left to cancel the answer is false; a write still in progress gives true.
    EXPECT_FALSE(printer->cancelWrite());
    EXPECT_EQ(sink.received(0), data);
}

TEST(PrinterAsyncMode, FailedBackgroundWriteCompletesWithItsErrorNumber) {
    TcpSink sink;
    sink.resetAfter(1000);
    auto printer = printerFor(sink.port());
    printer->setAsyncMode(true);
    // Eight megabytes against a reset after 1000 bytes leave the writer with plenty to send when
    // the connection breaks. sendData itself does not raise; the failure is kept for
    // getLastWriteError.
    const std::string data = pattern(8 * 1024 * 1024);
    printer->sendData(data.data(), data.size());
    bool completed = false;
    for (int i = 0; i < 500 && !completed; ++i) {
        completed = printer->hasWriteCompleted();
        if (!completed) std::this_thread::sleep_for(10ms);
    }
    EXPECT_TRUE(completed);
    const int32_t error = printer->getLastWriteError();
    // Which number arrives depends on timing: ECONNRESET when the write meets the reset, EPIPE
    // when it comes after the socket has already reported it.
    EXPECT_TRUE(error == ECONNRESET || error == EPIPE) << error;
}

TEST(PrinterAsyncMode, PendingWriteIsNotCompleteAndCanBeCancelled) {
    TcpSink sink;
    // With no reader on the other side the receive window fills up and the write cannot finish.
    sink.stopReading();
    auto printer = printerFor(sink.port());
    printer->setAsyncMode(true);
    // Far more than the two socket buffers hold, so the writer stays busy.
    const std::string data = pattern(32 * 1024 * 1024);
    printer->sendData(data.data(), data.size());
    EXPECT_FALSE(printer->hasWriteCompleted());
    EXPECT_TRUE(printer->cancelWrite());
    printer->closeConnection(true);
}

// --- the backend's printer --------------------------------------------------

TEST(BackendPrinter, FixedValuesAndDescriptionWithoutCommunity) {
    const IPAddress home{0x0A000105u, 1};  // 10.0.1.5; nothing is sent
    // The empty fourth argument is the parameter string. Without it the constructor has no
    // identity to compare and asks the network nothing, so these addresses need not exist.
    ABackendPrinter printer(home, "192.168.1.20", "Writer 9000", "", SnmpSettings());
    EXPECT_EQ(printer.getAddress(), "192.168.1.20");
    EXPECT_EQ(printer.statusOID(), "1.3.6.1.4.1.32473.2.3.9.1.1.7.0");
    EXPECT_FALSE(printer.getAsyncMode());
    EXPECT_FALSE(printer.getLocalStatusOnly());
    printer.setLocalStatusOnly(true);
    EXPECT_TRUE(printer.getLocalStatusOnly());
    // With the status kept local no question goes out.
    EXPECT_EQ(printer.getStatus(), "");
    // Set back because the description printed below includes this flag and expects 0.
    printer.setLocalStatusOnly(false);

    std::ostringstream text;
    printer.print(text);
    EXPECT_EQ(text.str(),
              "ABackendPrinter: homeaddr=10.0.1.5, ipAddress=192.168.1.20, useAsyncMode=0, "
              "SNMP { port=161, ver=1, community=<hidden> }, printPort=9100, localStatusOnly=0");
    // The description must show a placeholder for the community. This search states that rule
    // apart from the exact wording above.
    EXPECT_EQ(text.str().find(std::string(kDefaultSnmpCommunity)), std::string::npos);
    EXPECT_TRUE(printer.networkFlag());
    EXPECT_EQ(printer.networkText(), "");
}

}  // namespace
