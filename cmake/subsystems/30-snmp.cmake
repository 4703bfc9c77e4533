# SNMP access on Net-SNMP: SnmpSupport, SnmpPlusPlus, getSnmpImpl.
vqip_add_library(vqip_snmp SOURCES
  comm/src/NetSnmpLibrary.cpp
  comm/src/NetSnmpPdu.cpp
  comm/src/NetSnmpSession.cpp
  comm/src/NumericOid.cpp
  comm/src/SnmpPlusPlus.cpp
  comm/src/SnmpSupport.cpp
  LIBS vqip_foundation vqip_net PkgConfig::NETSNMP)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(snmp_tests SOURCES
    tests/snmp/SnmpMessageTest.cpp
    LIBS vqip_snmp)
endif()
