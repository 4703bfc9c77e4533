# What both modes share about naming a printer: the device URI and the Mac OS
# Roman text that CUPS hands the backend its program name in.
vqip_add_library(vqip_uri SOURCES
  comm/src/DeviceURI.cpp
  comm/src/MacRomanText.cpp
  LIBS vqip_foundation)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(uri_tests SOURCES
    tests/uri/DeviceURITest.cpp
    tests/uri/MacRomanTextTest.cpp
    LIBS vqip_uri)
endif()
