# Backend front end: the program's flow (arguments, job input, print job).
# The entry that puts it together with discovery, the printer and the model
# cache, and the executables, come in 70-backend-entry.cmake, after those.

# The entry's flow without the system's printer and browser, which it is handed.
vqip_add_library(vqip_backend_job SOURCES
  backend/BackendArguments.cpp
  backend/BackendEntry.cpp
  backend/CancelSignal.cpp
  backend/JobInput.cpp
  backend/PrintJob.cpp
  backend/PrinterConnector.cpp
  backend/PrinterFollower.cpp
  backend/PrintSettings.cpp
  backend/ProgressLines.cpp
  backend/StallDetector.cpp
  backend/WakePipe.cpp
  backend/WatchThread.cpp
  backend/RawTerminalMode.cpp
  LIBS vqip_uri vqip_cache vqip_snmp vqip_foundation)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(backend_tests SOURCES
    tests/backend/BackendArgumentsTest.cpp
    tests/backend/BackendEntryTest.cpp
    tests/backend/JobInputTest.cpp
    tests/backend/PrintJobTest.cpp
    tests/backend/PrinterConnectorTest.cpp
    tests/backend/PrinterFollowerTest.cpp
    tests/backend/PrintSettingsTest.cpp
    tests/backend/RawTerminalModeTest.cpp
    LIBS vqip_backend_job)
endif()
