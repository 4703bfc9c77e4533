# SNMP access on Net-SNMP: SnmpSupport, SnmpPlusPlus, getSnmpImpl.
vqip_add_library(vqip_snmp SOURCES
  comm/src/NetSnmpLibrary.cpp
  comm/src/NetSnmpPdu.cpp
  comm/src/NetSnmpAsyncSession.cpp
  comm/src/NetSnmpSession.cpp
  comm/src/NumericOid.cpp
  comm/src/SnmpPlusPlus.cpp
  comm/src/SnmpSecurity.cpp
  comm/src/SnmpSupport.cpp
  LIBS vqip_net vqip_foundation PkgConfig::NETSNMP)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(snmp_tests SOURCES
    tests/snmp/SnmpAgentTest.cpp
    tests/snmp/SnmpMessageTest.cpp
    tests/snmp/SnmpPlusPlusTest.cpp
    tests/snmp/SnmpQuietTest.cpp
    tests/snmp/SnmpSecurityTest.cpp
    tests/snmp/UdpRecorder.cpp
    LIBS vqip_snmp)
  # Does SNMP work with its output captured by SnmpQuietTest.
  add_executable(snmp_quiet_probe tests/snmp/SnmpQuietProbe.cpp)
  target_link_libraries(snmp_quiet_probe PRIVATE vqip_snmp)
  add_dependencies(snmp_tests snmp_quiet_probe)
  target_compile_definitions(snmp_tests PRIVATE
    VQIP_SNMP_QUIET_PROBE="$<TARGET_FILE:snmp_quiet_probe>")
  # Local address binding and an agent on a veth address, in a private network.
  vqip_add_gtest(snmp_netns_tests NETNS SOURCES
    tests/snmp/SnmpNetnsTest.cpp
    tests/snmp/SnmpAsyncNetnsTest.cpp
    tests/snmp/SnmpV3NetnsTest.cpp
    tests/snmp/UdpRecorder.cpp
    LIBS vqip_snmp)
endif()
