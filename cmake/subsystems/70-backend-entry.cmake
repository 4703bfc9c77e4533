# The installed backend: the entry with the real printer, browser and model
# cache (the only place that knows both modes), and the vqip executable with
# its built-in settings. Every library it puts together is defined before.
vqip_add_library(vqip_backend SOURCES
  backend/Backend.cpp
  backend/PrinterReach.cpp
  LIBS vqip_backend_job vqip_discovery vqip_printer vqip_cache vqip_uri vqip_net vqip_foundation)

set(VQIP_CUPS_BACKEND_DIR "/usr/lib/cups/backend" CACHE PATH "Where cmake --install puts the vqip backend")
add_executable(vqip backend/main.cpp)
target_link_libraries(vqip PRIVATE vqip_backend vqip_build_settings)
# CUPS runs only a backend owned by root and writable by nobody else.
install(TARGETS vqip RUNTIME DESTINATION ${VQIP_CUPS_BACKEND_DIR}
        PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(VQIP_BUILD_TESTS)
  # The executable itself: its command line, and print mode from end to end
  # against a printer in the test's own network.
  vqip_add_gtest(backend_cli_tests NETNS SOURCES
    tests/backend/BackendCommandLineTest.cpp
    LIBS vqip_foundation)
  add_dependencies(backend_cli_tests vqip)
  target_compile_definitions(backend_cli_tests PRIVATE VQIP_BACKEND_BINARY="$<TARGET_FILE:vqip>")
  vqip_add_gtest(print_mode_tests NETNS SOURCES
    tests/printer/PrintModeTest.cpp
    tests/printer/BackendProcess.cpp
    tests/printer/LinkIdentity.cpp
    LIBS vqip_printer vqip_uri)
  add_dependencies(print_mode_tests vqip)
  target_compile_definitions(print_mode_tests PRIVATE VQIP_BACKEND_BINARY="$<TARGET_FILE:vqip>")
endif()
