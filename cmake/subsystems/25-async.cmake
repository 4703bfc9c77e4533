# The asynchronous socket connection and its helper thread.
vqip_add_library(vqip_async SOURCES
  comm/src/NamedSemaphore.cpp
  comm/src/SocketConnectionAsync.cpp
  LIBS vqip_net vqip_foundation)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(async_tests SOURCES
    tests/async/SocketConnectionAsyncTest.cpp
    LIBS vqip_async)
endif()
