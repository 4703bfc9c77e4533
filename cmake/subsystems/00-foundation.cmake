# Exceptions, locks, case-insensitive strings, assertions, the UTF-8 check.
vqip_add_library(vqip_foundation SOURCES
  comm/src/Assert.cpp
  comm/src/Condition.cpp
  comm/src/Mutex.cpp
  comm/src/RWMutexRsrcMgr.cpp
  comm/src/SchedulerLines.cpp
  comm/src/ThreadSafeException.cpp
  comm/src/Utf8Text.cpp)

# Build-time settings (PPD directories, the two connection settings):
# vqip_build_settings(<name> PPD_DIRS ...) makes a library <name> that
# defines buildSettings() (cache/BuildSettings.h). Each executable links one
# and hands the settings to the model cache's constructor.
function(vqip_build_settings name)
  cmake_parse_arguments(ARG "" "" "PPD_DIRS" ${ARGN})
  set(VQIP_PPD_DIRS_INIT "")
  foreach(dir IN LISTS ARG_PPD_DIRS)
    string(APPEND VQIP_PPD_DIRS_INIT "        \"${dir}\",\n")
  endforeach()
  if(VQIP_VALIDATE_CONNECTION_SUPPORTED)
    set(VQIP_VALIDATE_INIT true)
  else()
    set(VQIP_VALIDATE_INIT false)
  endif()
  if(VQIP_CONNECTION_SUPPORTED_BY_DEFAULT)
    set(VQIP_BY_DEFAULT_INIT true)
  else()
    set(VQIP_BY_DEFAULT_INIT false)
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/BuildSettings.cpp.in ${PROJECT_BINARY_DIR}/${name}.cpp @ONLY)
  add_library(${name} STATIC ${PROJECT_BINARY_DIR}/${name}.cpp)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()
vqip_build_settings(vqip_build_settings PPD_DIRS ${VQIP_PPD_DIRS})

if(VQIP_BUILD_TESTS)
  # Shared test fixtures (tests/support): each subsystem adds its fixture sources here.
  file(GLOB VQIP_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/*.cpp)
  list(REMOVE_ITEM VQIP_TEST_SUPPORT_SOURCES ${PROJECT_SOURCE_DIR}/tests/support/netns_main.cpp)
  add_library(vqip_test_support STATIC ${VQIP_TEST_SUPPORT_SOURCES})
  target_include_directories(vqip_test_support PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/comm/src)
  target_link_libraries(vqip_test_support PUBLIC GTest::gtest Threads::Threads)
  add_library(vqip_test_netns_main STATIC tests/support/netns_main.cpp)
  target_link_libraries(vqip_test_netns_main PUBLIC vqip_test_support GTest::gtest)

  vqip_add_gtest(foundation_tests SOURCES
    tests/foundation/ExceptionTest.cpp
    tests/foundation/FileDescriptorTest.cpp
    tests/foundation/LockTest.cpp
    tests/foundation/SchedulerLinesTest.cpp
    tests/foundation/IgnoreCaseTest.cpp
    tests/foundation/Utf8TextTest.cpp
    LIBS vqip_foundation)
endif()
