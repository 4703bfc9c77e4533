# Backend front end: the device URI, the program entry and the vqip executable.
vqip_add_library(vqip_uri SOURCES
  backend/DeviceURI.cpp
  LIBS vqip_foundation)

# The entry's flow without the system's printer and browser, which it is handed.
vqip_add_library(vqip_backend_job SOURCES
  backend/BackendArguments.cpp
  backend/BackendEntry.cpp
  backend/CancelSignal.cpp
  backend/JobInput.cpp
  backend/MacRomanText.cpp
  backend/PrintJob.cpp
  backend/PrinterConnector.cpp
  backend/PrinterFollower.cpp
  backend/PrintSettings.cpp
  backend/ProgressLines.cpp
  backend/StallDetector.cpp
  backend/WatchThread.cpp
  backend/RawTerminalMode.cpp
  LIBS vqip_uri vqip_cache vqip_foundation)

set(VQIP_CUPS_BACKEND_DIR "/usr/lib/cups/backend" CACHE PATH "Where cmake --install puts the vqip backend")

# The entry with the real printer and browser, and the executable. They need
# the printer, network and discovery libraries, so they are made once every
# fragment has been read.
function(vqip_backend_entry)
  set(missing "")
  foreach(lib vqip_printer vqip_net vqip_discovery)
    if(NOT TARGET ${lib})
      list(APPEND missing ${lib})
    endif()
  endforeach()
  if(missing)
    message(WARNING "vqip: the backend executable is not built, missing ${missing}")
    return()
  endif()
  vqip_add_library(vqip_backend SOURCES
    backend/Backend.cpp
    backend/PrinterReach.cpp
    LIBS vqip_backend_job vqip_uri vqip_printer vqip_net vqip_discovery vqip_foundation)
  # The settings unit goes into the link as an object: as a static library it
  # would come before the cache library that needs it and stay unused.
  add_executable(vqip backend/main.cpp $<TARGET_OBJECTS:vqip_build_settings>)
  target_link_libraries(vqip PRIVATE vqip_backend)
  # CUPS runs only a backend owned by root and writable by nobody else.
  install(TARGETS vqip RUNTIME DESTINATION ${VQIP_CUPS_BACKEND_DIR}
          PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  if(VQIP_BUILD_TESTS)
    vqip_add_gtest(backend_cli_tests NETNS SOURCES
      tests/backend/BackendCommandLineTest.cpp
      LIBS vqip_foundation)
    add_dependencies(backend_cli_tests vqip)
    target_compile_definitions(backend_cli_tests PRIVATE VQIP_BACKEND_BINARY="$<TARGET_FILE:vqip>")
  endif()
endfunction()
cmake_language(DEFER CALL vqip_backend_entry)

if(VQIP_BUILD_TESTS)
  vqip_add_gtest(uri_tests SOURCES
    tests/uri/DeviceURITest.cpp
    LIBS vqip_uri)
  vqip_add_gtest(backend_tests SOURCES
    tests/backend/BackendArgumentsTest.cpp
    tests/backend/BackendEntryTest.cpp
    tests/backend/JobInputTest.cpp
    tests/backend/MacRomanTextTest.cpp
    tests/backend/PrintJobTest.cpp
    tests/backend/PrinterConnectorTest.cpp
    tests/backend/PrinterFollowerTest.cpp
    tests/backend/RawTerminalModeTest.cpp
    LIBS vqip_backend_job vqip_cache vqip_build_settings)
endif()
