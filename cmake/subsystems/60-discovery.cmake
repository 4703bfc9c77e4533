# Discovery: the multicast channel, the SLP codec, the request loop, the
# network printer handler and the printer browser.
vqip_add_library(vqip_discovery SOURCES
  comm/src/BSDMulticast.cpp
  discovery/ACommonDiscoveryHandler.cpp
  discovery/ANetworkPrinterHandler.cpp
  discovery/ASLPPrinterBrowser.cpp
  discovery/DeviceLine.cpp
  discovery/SlpV1Support.cpp
  discovery/TransactionIdCounter.cpp
  LIBS vqip_printer vqip_snmp vqip_net vqip_cache vqip_uri vqip_backend_job vqip_foundation)

if(VQIP_BUILD_TESTS)
  # Nothing here touches a network: codec, ids, device lines, the worker's
  # rules and the browser without interfaces.
  vqip_add_gtest(discovery_tests SOURCES
    tests/discovery/SlpV1SupportTest.cpp
    tests/discovery/TransactionIdCounterTest.cpp
    tests/discovery/DeviceLineTest.cpp
    tests/discovery/PrinterHandlerQueueTest.cpp
    tests/discovery/BrowserStateTest.cpp
    LIBS vqip_discovery vqip_build_settings)
endif()
