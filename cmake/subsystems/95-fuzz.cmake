# Fuzz targets for every parser of outside input, and their committed inputs
# in fuzz/corpus/<name without the fuzz_ prefix>.
#
# With clang and -DVQIP_SANITIZE=fuzzer (scripts/fuzz configures this) each is
# a libFuzzer executable: the top CMakeLists.txt then compiles every unit, the
# product libraries included, with coverage instrumentation, AddressSanitizer
# and UndefinedBehaviorSanitizer.
#
# In every other build with tests, each target's entry point is linked with
# fuzz/ReplayMain.cpp instead and its corpus becomes a CTest test
# (fuzz_replay_<name>, label fuzz_replay), so the regression cases run in the
# normal and the sanitizer suites alike.
if(VQIP_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VQIP_SANITIZE=fuzzer needs clang (CC=clang CXX=clang++)")
  endif()
  add_custom_target(fuzz_all)
elseif(NOT VQIP_BUILD_TESTS)
  return()
endif()

# vqip_add_fuzzer(<name> <source> <libraries>...)
function(vqip_add_fuzzer name source)
  string(REGEX REPLACE "^fuzz_" "" corpus_name ${name})
  set(corpus ${PROJECT_SOURCE_DIR}/fuzz/corpus/${corpus_name})

  if(VQIP_SANITIZE STREQUAL "fuzzer")
    add_executable(${name} ${source})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${name})
    set(target ${name})
  else()
    set(target replay_${name})
    add_executable(${target} ${source} fuzz/ReplayMain.cpp)
    add_test(NAME fuzz_replay_${corpus_name} COMMAND ${target} ${corpus})
    set_tests_properties(fuzz_replay_${corpus_name} PROPERTIES LABELS fuzz_replay TIMEOUT 300)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/comm/src)
  target_link_libraries(${target} PRIVATE ${ARGN})
endfunction()

vqip_add_fuzzer(fuzz_device_uri fuzz/DeviceURIFuzz.cpp vqip_uri)
vqip_add_fuzzer(fuzz_slp_reply fuzz/SlpReplyFuzz.cpp vqip_discovery_loop)
vqip_add_fuzzer(fuzz_snmp_response fuzz/SnmpResponseFuzz.cpp vqip_snmp)
vqip_add_fuzzer(fuzz_cache_file fuzz/CacheFileFuzz.cpp vqip_cache)
vqip_add_fuzzer(fuzz_ppd_examine fuzz/PPDExamineFuzz.cpp vqip_cache)
vqip_add_fuzzer(fuzz_side_channel fuzz/SideChannelFuzz.cpp vqip_backend)
