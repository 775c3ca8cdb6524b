# Helpers that turn the source tree into targets. A library target takes
# every .cpp of its folders, so adding a unit means adding its two files.

function(ferrin_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_LIBS" ${ARGN})
  set(sources)
  set(includes)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
    list(APPEND includes ${PROJECT_SOURCE_DIR}/${dir})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${includes})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
  if(FERRIN_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# One GoogleTest binary per test area (a folder under tests/).
function(ferrin_add_test_area name dir)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ferrin_test_main ${ARG_LIBS})
  # Test files are not unity-built: each keeps its fixtures in its own
  # anonymous namespace without worrying about its neighbours.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()
