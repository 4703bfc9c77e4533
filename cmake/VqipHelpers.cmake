# vqip_add_gtest(<name> SOURCES ... LIBS ... [NETNS])
# One GoogleTest executable registered with CTest, one CTest test per case.
# NETNS: the executable enters a private network namespace of its own before the
# tests run (tests/support/NetNamespace.h); without root those tests skip.
function(vqip_add_gtest name)
  cmake_parse_arguments(ARG "NETNS" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VQIP_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR})
  if(ARG_NETNS)
    target_link_libraries(${name} PRIVATE vqip_test_netns_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vqip_test_support GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VQIP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VQIP_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${name})
endfunction()

# vqip_add_library(<name> SOURCES ... LIBS ...): a product library of one subsystem.
function(vqip_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/comm/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()
