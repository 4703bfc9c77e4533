# The Debian package, built from this source tree by scripts/build-deb (dpkg-buildpackage, in a folder of this build) and checked.
if(VQIP_BUILD_TESTS AND NOT VQIP_SANITIZE STREQUAL "fuzzer")
  add_test(NAME debian_package
           COMMAND ${PROJECT_SOURCE_DIR}/tests/package/check-deb ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR})
  set_tests_properties(debian_package PROPERTIES LABELS package SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
