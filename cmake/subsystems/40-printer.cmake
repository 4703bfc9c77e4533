# Printer objects: identity rules, the SNMP/TCP printer and the backend's printer.
if(NOT TARGET vqip_snmp)
  message(WARNING "vqip: printer objects are not built, the SNMP library vqip_snmp is missing")
  return()
endif()
vqip_add_library(vqip_printer SOURCES
  comm/src/DeviceIdentity.cpp
  comm/src/SnmpTcpPrinter.cpp
  comm/src/ABackendPrinter.cpp
  comm/src/PrinterMibStatus.cpp
  comm/src/PrinterStatusMonitor.cpp
  LIBS vqip_foundation vqip_snmp vqip_net vqip_async)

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
    tests/snmp/UdpRecorder.cpp
    LIBS vqip_printer)
endif()

# Print mode from end to end runs the vqip executable, which is made once every
# fragment has been read.
function(vqip_printer_print_mode_tests)
  if(NOT VQIP_BUILD_TESTS)
    return()
  endif()
  if(NOT TARGET vqip)
    message(WARNING "vqip: print mode tests are not built, the vqip executable is missing")
    return()
  endif()
  vqip_add_gtest(print_mode_tests NETNS SOURCES
    tests/printer/PrintModeTest.cpp
    tests/printer/SideChannelTest.cpp
    tests/printer/BackendProcess.cpp
    tests/printer/LinkIdentity.cpp
    LIBS vqip_printer vqip_uri Cups::Cups)
  add_dependencies(print_mode_tests vqip)
  target_compile_definitions(print_mode_tests PRIVATE VQIP_BACKEND_BINARY="$<TARGET_FILE:vqip>")
endfunction()
cmake_language(DEFER CALL vqip_printer_print_mode_tests)
