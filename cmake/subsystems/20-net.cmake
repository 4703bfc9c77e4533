# Network environment (interface addresses, reachability) and the synchronous
# TCP connections that print jobs travel over.
vqip_add_library(vqip_net SOURCES
  comm/src/linux/TcpSocket.cpp
  comm/src/linux/SocketSupport.cpp
  comm/src/linux/TcpLiveness.cpp
  comm/src/SocketConnection.cpp
  comm/src/SocketConnectionDataBuffer.cpp
  comm/src/TaverinConnection.cpp
  LIBS vqip_foundation)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(net_tests SOURCES
    tests/net/SocketSupportTest.cpp
    tests/net/SocketConnectionTest.cpp
    tests/net/TaverinConnectionTest.cpp
    tests/net/TcpLivenessTest.cpp
    tests/net/TcpSinkTest.cpp
    tests/net/TcpSocketTest.cpp
    LIBS vqip_net)
  vqip_add_gtest(net_namespace_tests SOURCES
    tests/net/SocketSupportNamespaceTest.cpp
    tests/net/TcpSocketNamespaceTest.cpp
    LIBS vqip_net NETNS)
endif()

# Throughput of the hold-back connection against a plain send loop (not a test).
add_executable(bench_taverin_throughput bench/TaverinThroughput.cpp)
target_link_libraries(bench_taverin_throughput PRIVATE vqip_net)
