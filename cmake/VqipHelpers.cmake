# vqip_folder_library(<name> [SUBFOLDERS ...] [EXCLUDE ...] LIBS ...)
# The product library of the calling folder: every .cpp in it (and in the
# named subfolders), less the EXCLUDE'd files. Every include names its folder
# from the one include root, the top of the tree.
function(vqip_folder_library name)
  cmake_parse_arguments(ARG "" "" "SUBFOLDERS;EXCLUDE;LIBS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_SUBFOLDERS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${sub}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} Threads::Threads)
endfunction()

# vqip_add_gtest(<name> SOURCES ... LIBS ... [NETNS])
# One GoogleTest executable registered with CTest, one CTest test per case,
# labelled with the folder of tests/ it lives in (ctest -L net).
# NETNS: the executable enters a private network namespace of its own before the
# tests run (tests/support/NetNamespace.h); without root those tests skip. Its
# label is then <folder>-root (ctest -L net still finds them; -LE -root leaves
# out what needs root).
function(vqip_add_gtest name)
  cmake_parse_arguments(ARG "NETNS" "" "SOURCES;LIBS" ${ARGN})
  if(NOT VQIP_BUILD_TESTS)
    return()
  endif()
  get_filename_component(label ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  if(ARG_NETNS)
    string(APPEND label -root)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_NETNS)
    target_link_libraries(${name} PRIVATE vqip_test_netns_main)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} vqip_test_support GTest::gtest GTest::gmock Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    VQIP_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VQIP_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 LABELS ${label})
endfunction()

# Build-time settings (PPD directories and whether their subfolders count, the
# two connection settings):
# vqip_build_settings(<name> PPD_DIRS ...) makes a library <name> that
# defines buildSettings() (cache/BuildSettings.h). Each executable links one
# and hands the settings to the model cache's constructor.
function(vqip_build_settings name)
  cmake_parse_arguments(ARG "" "" "PPD_DIRS" ${ARGN})
  set(VQIP_PPD_DIRS_INIT "")
  foreach(dir IN LISTS ARG_PPD_DIRS)
    string(APPEND VQIP_PPD_DIRS_INIT "        \"${dir}\",\n")
  endforeach()
  if(VQIP_PPD_RECURSIVE)
    set(VQIP_RECURSIVE_INIT true)
  else()
    set(VQIP_RECURSIVE_INIT false)
  endif()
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
