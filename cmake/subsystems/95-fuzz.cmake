# libFuzzer targets for every parser of outside input. Configure a separate
# build with clang and -DVQIP_SANITIZE=fuzzer (scripts/fuzz does this); the
# coverage instrumentation then covers the product libraries too.
if(VQIP_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VQIP_SANITIZE=fuzzer needs clang (CC=clang CXX=clang++)")
  endif()
  # target name, source, product libraries it drives
  set(VQIP_FUZZ_TARGETS
    "fuzz_device_uri|fuzz/DeviceURIFuzz.cpp|vqip_uri"
    "fuzz_slp_reply|fuzz/SlpReplyFuzz.cpp|vqip_discovery"
    "fuzz_snmp_response|fuzz/SnmpResponseFuzz.cpp|vqip_snmp"
    "fuzz_cache_file|fuzz/CacheFileFuzz.cpp|vqip_cache"
    "fuzz_ppd_examine|fuzz/PPDExamineFuzz.cpp|vqip_cache")
  add_custom_target(fuzz_all)
  foreach(entry IN LISTS VQIP_FUZZ_TARGETS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 fuzz_name)
    list(GET parts 1 fuzz_source)
    list(GET parts 2 fuzz_libs)
    if(EXISTS ${PROJECT_SOURCE_DIR}/${fuzz_source})
      add_executable(${fuzz_name} ${fuzz_source})
      target_include_directories(${fuzz_name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/comm/src)
      target_link_libraries(${fuzz_name} PRIVATE ${fuzz_libs})
      target_link_options(${fuzz_name} PRIVATE -fsanitize=fuzzer)
      add_dependencies(fuzz_all ${fuzz_name})
    endif()
  endforeach()
endif()
