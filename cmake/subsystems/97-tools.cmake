# Checks of the project's own tooling, run as CTest tests.
if(NOT VQIP_BUILD_TESTS)
  return()
endif()

# scripts/setup leaves a service alone that ran before it installed anything.
add_test(NAME tools_setup_services
  COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/setup_services_test.sh ${PROJECT_SOURCE_DIR}/scripts/setup)
set_tests_properties(tools_setup_services PROPERTIES LABELS tools TIMEOUT 60)
