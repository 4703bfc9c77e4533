# libFuzzer targets for every parser of outside input. Configure a separate
# build with clang and -DVQIP_SANITIZE=fuzzer (scripts/fuzz does this): the
# top CMakeLists.txt then compiles every unit, the product libraries included,
# with coverage instrumentation, AddressSanitizer and UndefinedBehaviorSanitizer,
# and each target here adds libFuzzer's main. Their seed corpora live in
# fuzz/corpus/<name without the fuzz_ prefix>.
if(VQIP_SANITIZE STREQUAL "fuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "VQIP_SANITIZE=fuzzer needs clang (CC=clang CXX=clang++)")
  endif()
  add_custom_target(fuzz_all)

  # vqip_add_fuzzer(<name> <source> <libraries>...): a target whose source
  # has not landed yet is left out, so the other targets still build.
  function(vqip_add_fuzzer name source)
    if(NOT EXISTS ${PROJECT_SOURCE_DIR}/${source})
      message(STATUS "vqip: fuzz target ${name} left out, ${source} is missing")
      return()
    endif()
    foreach(lib IN LISTS ARGN)
      if(NOT TARGET ${lib})
        message(STATUS "vqip: fuzz target ${name} left out, library ${lib} is missing")
        return()
      endif()
    endforeach()
    add_executable(${name} ${source})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/comm/src)
    target_link_libraries(${name} PRIVATE ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(fuzz_all ${name})
  endfunction()

  # The backend library is made once every fragment has been read, so the
  # targets are too.
  function(vqip_fuzz_targets)
    vqip_add_fuzzer(fuzz_device_uri fuzz/DeviceURIFuzz.cpp vqip_uri)
    vqip_add_fuzzer(fuzz_slp_reply fuzz/SlpReplyFuzz.cpp vqip_discovery vqip_build_settings)
    vqip_add_fuzzer(fuzz_snmp_response fuzz/SnmpResponseFuzz.cpp vqip_snmp)
    vqip_add_fuzzer(fuzz_cache_file fuzz/CacheFileFuzz.cpp vqip_cache vqip_build_settings)
    vqip_add_fuzzer(fuzz_ppd_examine fuzz/PPDExamineFuzz.cpp vqip_cache vqip_build_settings)
  endfunction()
  cmake_language(DEFER CALL vqip_fuzz_targets)
endif()
