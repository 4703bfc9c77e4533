# Checks of the project's own tooling, run as CTest tests.
if(NOT VQIP_BUILD_TESTS)
  return()
endif()

# scripts/setup leaves a service alone that ran before it installed anything.
add_test(NAME tools_setup_services
  COMMAND ${PROJECT_SOURCE_DIR}/tests/tools/setup_services_test.sh ${PROJECT_SOURCE_DIR}/scripts/setup)
set_tests_properties(tools_setup_services PROPERTIES LABELS tools TIMEOUT 60)

# The includes between the product folders (and the tests, benchmarks and
# fuzz targets that use them) run one way. comm/src/linux counts as part of
# comm/src: it is that folder's platform seam, which uses the foundation's
# descriptor owner and serves the connections beside it.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME tools_folder_includes_acyclic
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/folder_includes.py
          --root ${PROJECT_SOURCE_DIR} --search . comm/src tests
          -- backend cache comm/src discovery tests fuzz bench)
add_test(NAME tools_folder_includes_script
  COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/tools/test_folder_includes.py)
set_tests_properties(tools_folder_includes_acyclic tools_folder_includes_script PROPERTIES
  LABELS tools TIMEOUT 60)
