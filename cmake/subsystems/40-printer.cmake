# Printer objects: identity rules, the SNMP/TCP printer and the backend's printer.
vqip_add_library(vqip_printer SOURCES
  comm/src/DeviceIdentity.cpp
  comm/src/SnmpTcpPrinter.cpp
  comm/src/ABackendPrinter.cpp
  comm/src/PrinterMibStatus.cpp
  comm/src/PrinterStatusMonitor.cpp
  LIBS vqip_snmp vqip_async vqip_net vqip_foundation)

if(VQIP_BUILD_TESTS)
  # Identity rules and the data path against a loopback sink.
  vqip_add_gtest(printer_tests SOURCES
    tests/printer/DeviceIdentityTest.cpp
    tests/printer/PrinterDataPathTest.cpp
    LIBS vqip_printer)
  # Identity questions against a real snmpd in the test's own network.
  vqip_add_gtest(printer_snmp_tests NETNS SOURCES
    tests/printer/PrinterIdentityTest.cpp
    tests/printer/LinkIdentity.cpp
    LIBS vqip_printer)
  # The Printer MIB's state and supplies, mapped and reported, against a real snmpd.
  vqip_add_gtest(printer_status_tests SOURCES
    tests/printer/PrinterMibStatusTest.cpp
    tests/printer/PrinterStatusMonitorTest.cpp
    tests/printer/SupplyShapesTest.cpp
    tests/snmp/UdpRecorder.cpp
    LIBS vqip_printer Cups::Cups)
endif()
