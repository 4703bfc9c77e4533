# Discovery: the multicast channel, the SLP codec and the request loop (which
# need only the network environment), and on top of them the network printer
# handler and the printer browser.
vqip_add_library(vqip_discovery_loop SOURCES
  comm/src/BSDMulticast.cpp
  discovery/ACommonDiscoveryHandler.cpp
  discovery/SlpV1Support.cpp
  discovery/TransactionIdCounter.cpp
  LIBS vqip_net vqip_foundation)

vqip_add_library(vqip_discovery SOURCES
  discovery/ANetworkPrinterHandler.cpp
  discovery/APrinterLocator.cpp
  discovery/ASLPPrinterBrowser.cpp
  discovery/DeviceLine.cpp
  discovery/HostLedger.cpp
  discovery/PrinterReport.cpp
  LIBS vqip_discovery_loop vqip_printer vqip_snmp vqip_uri vqip_net vqip_foundation)

if(VQIP_BUILD_TESTS)
  # Nothing here touches a network: codec, ids, device lines, the worker's
  # rules, printer reports against a scripted agent, and the browser without
  # interfaces.
  vqip_add_gtest(discovery_tests SOURCES
    tests/discovery/SlpV1SupportTest.cpp
    tests/discovery/TransactionIdCounterTest.cpp
    tests/discovery/DeviceLineTest.cpp
    tests/discovery/PrinterHandlerQueueTest.cpp
    tests/discovery/PrinterReportTest.cpp
    tests/discovery/BrowserStateTest.cpp
    LIBS vqip_discovery)
  # The channel, the request loop and the browser send real multicast, so
  # they run in a private network namespace of their own.
  vqip_add_gtest(discovery_netns_tests NETNS SOURCES
    tests/discovery/MulticastChannelTest.cpp
    tests/discovery/RequestLoopTest.cpp
    tests/discovery/BrowserNetworkTest.cpp
    tests/discovery/LocatorNetworkTest.cpp
    tests/discovery/GroupResponder.cpp
    tests/printer/LinkIdentity.cpp
    LIBS vqip_discovery)
endif()
