# The manual page vqip(8): installed with the backend, linted as a test.
include(GNUInstallDirs)
install(FILES doc/vqip.8 DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)

if(VQIP_BUILD_TESTS)
  add_test(NAME manual_page_lint
           COMMAND ${PROJECT_SOURCE_DIR}/tests/doc/lint-manual-page ${PROJECT_SOURCE_DIR}/doc/vqip.8)
  set_tests_properties(manual_page_lint PROPERTIES LABELS doc SKIP_RETURN_CODE 77)
endif()
