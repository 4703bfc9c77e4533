# The simulated printer network (tests/sim): the backend built for it and the
# tests that run on it, with a real snmpd per printer and a private cupsd.

# vqip-sim is the backend with the simulated network's PPD folder compiled in,
# as a Linux package would build it with its own folder. The harness writes
# the vendor PPD files there.
# CUPS runs the backend as lp, so the folder must be reachable by lp: a build
# under a closed folder (/root, say) gets one in /var/lib, named after the build.
set(vqip_sim_ppd_default ${PROJECT_BINARY_DIR}/sim/ppd)
find_program(VQIP_SETPRIV setpriv)
if(VQIP_SETPRIV)
  execute_process(COMMAND ${VQIP_SETPRIV} --reuid=lp --regid=lp --clear-groups test -x ${PROJECT_BINARY_DIR}
                  RESULT_VARIABLE vqip_lp_enters_build OUTPUT_QUIET ERROR_QUIET)
  if(NOT vqip_lp_enters_build EQUAL 0)
    string(MD5 vqip_build_hash ${PROJECT_BINARY_DIR})
    string(SUBSTRING ${vqip_build_hash} 0 12 vqip_build_hash)
    set(vqip_sim_ppd_default /var/lib/vqip-sim-${vqip_build_hash}/ppd)
  endif()
endif()
set(VQIP_SIM_PPD_DIR ${vqip_sim_ppd_default} CACHE PATH "The PPD folder compiled into vqip-sim")
vqip_build_settings(vqip_sim_build_settings PPD_DIRS ${VQIP_SIM_PPD_DIR}/ ${VQIP_SIM_PPD_DIR}/en.lproj/)

add_executable(vqip-sim backend/main.cpp)
target_link_libraries(vqip-sim PRIVATE vqip_backend vqip_sim_build_settings)

if(VQIP_BUILD_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  # Every tests/sim/test_<name>.py module is one CTest test sim_<name>. A
  # module may name its own timeout in a line "# ctest-timeout: SECONDS".
  file(GLOB sim_modules CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/sim/test_*.py)
  foreach(path IN LISTS sim_modules)
    get_filename_component(module ${path} NAME_WE)
    string(REGEX REPLACE "^test_" "sim_" name ${module})
    file(STRINGS ${path} timeout_line REGEX "^# ctest-timeout: [0-9]+$" LIMIT_COUNT 1)
    if(timeout_line)
      string(REGEX REPLACE "^# ctest-timeout: " "" timeout "${timeout_line}")
    else()
      set(timeout 600)
    endif()
    add_test(NAME ${name}
      COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tests/sim/run_tests.py ${module}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/sim)
    set_tests_properties(${name} PROPERTIES
      LABELS sim
      SKIP_RETURN_CODE 77
      TIMEOUT ${timeout}
      # Their time bounds hold on a quiet machine: one at a time, alone.
      RUN_SERIAL ON
      ENVIRONMENT "VQIP_SIM_BACKEND=$<TARGET_FILE:vqip-sim>;VQIP_SIM_BUILD_DIR=${PROJECT_BINARY_DIR};VQIP_SIM_PPD_DIR=${VQIP_SIM_PPD_DIR};VQIP_SIM_TIMEOUT=${timeout}")
  endforeach()
endif()
