# Helpers that turn the source tree into targets. A library target takes
# every .cpp of its folders, so adding a unit means adding its two files.

# The include folders of source folders (paths relative to the project):
# in <public_var> the folders themselves, which hold the public headers, in
# <internal_var> those of their Internal subfolders that exist, which hold
# the headers only the library's own code and its tests see
# (docs/architecture.md, Public headers). A folder's first Internal
# subfolder makes the build configure again.
function(ferrin_include_dirs public_var internal_var)
  set(public)
  set(internal)
  foreach(dir IN LISTS ARGN)
    list(APPEND public ${PROJECT_SOURCE_DIR}/${dir})
    file(GLOB found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/Internal)
    list(APPEND internal ${found})
  endforeach()
  set(${public_var} ${public} PARENT_SCOPE)
  set(${internal_var} ${internal} PARENT_SCOPE)
endfunction()

# The layers of cmake/layers.txt: FERRIN_LAYERS lists the folders lowest
# first, FERRIN_LAYER_USES_<folder as an identifier> every folder one builds
# on, directly or not.
function(ferrin_read_layers)
  file(STRINGS ${PROJECT_SOURCE_DIR}/cmake/layers.txt lines)
  set(order)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "#.*" "" line "${line}")
    string(STRIP "${line}" line)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([^ :]+) *:(.*)$")
      message(FATAL_ERROR "cmake/layers.txt: \"${line}\" names no folders it builds on (a folder, \":\", then the folders)")
    endif()
    set(folder ${CMAKE_MATCH_1})
    separate_arguments(direct UNIX_COMMAND "${CMAKE_MATCH_2}")
    set(uses)
    foreach(below IN LISTS direct)
      if(NOT below IN_LIST order)
        message(FATAL_ERROR "cmake/layers.txt: ${folder} builds on ${below}, which is not listed above it")
      endif()
      string(MAKE_C_IDENTIFIER ${below} below_id)
      list(APPEND uses ${below} ${FERRIN_LAYER_USES_${below_id}})
    endforeach()
    list(REMOVE_DUPLICATES uses)
    string(MAKE_C_IDENTIFIER ${folder} id)
    set(FERRIN_LAYER_USES_${id} ${uses})
    set(FERRIN_LAYER_USES_${id} ${uses} PARENT_SCOPE)
    list(APPEND order ${folder})
  endforeach()
  set(FERRIN_LAYERS ${order} PARENT_SCOPE)
endfunction()

# A library made of layers: each folder is an object library of its own
# (ferrin_layer_<folder as an identifier>) whose include path holds only its
# folder and the folders it builds on, each with its Internal subfolder, so
# an include of a higher folder fails to build. The library archives their
# objects in one file and gives its users the public folders only.
#
# LIBS: external libraries the layers' sources compile against and the
# library's users link; LINK: libraries only the library's users link (a
# library of lower layers: its folders reach the layers through the layer
# list, so its own include path, which holds all of them, must not).
function(ferrin_add_layered_library name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;LIBS;LINK" ${ARGN})
  set(objects)
  foreach(folder IN LISTS ARG_FOLDERS)
    if(NOT folder IN_LIST FERRIN_LAYERS)
      message(FATAL_ERROR "${folder} is in no layer of cmake/layers.txt")
    endif()
    string(MAKE_C_IDENTIFIER ${folder} id)
    set(layer ferrin_layer_${id})
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
    add_library(${layer} OBJECT ${sources})
    ferrin_include_dirs(layer_public layer_internal ${folder} ${FERRIN_LAYER_USES_${id}})
    target_include_directories(${layer} PRIVATE ${layer_public} ${layer_internal})
    target_link_libraries(${layer} PRIVATE ${ARG_LIBS})
    if(FERRIN_UNITY)
      set_target_properties(${layer} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
    endif()
    list(APPEND objects $<TARGET_OBJECTS:${layer}>)
  endforeach()
  ferrin_include_dirs(public internal ${ARG_FOLDERS})
  add_library(${name} STATIC ${objects})
  target_include_directories(${name} PUBLIC ${public})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} ${ARG_LINK})
endfunction()

# A library of the .cpp files of its folders. Users see the folders'
# public headers; the Internal subfolders are on its own include path only.
function(ferrin_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;PUBLIC_LIBS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB dir_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${dir_sources})
  endforeach()
  ferrin_include_dirs(public internal ${ARG_DIRS})
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${public} PRIVATE ${internal})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS})
  if(FERRIN_UNITY)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  endif()
endfunction()

# One GoogleTest binary per test area (a folder under tests/). This is the
# one place that decides how tests become ctest entries and what they
# precompile.
#
# A sanitized process takes a noticeable moment to start, so a binary is not
# one ctest entry per test: it runs as a few GoogleTest shards (one per
# FERRIN_TEST_FILES_PER_SHARD test files, rounded up), named <binary>.<n>,
# which ctest runs in parallel. One test or group still runs alone through
# the binary (--gtest_filter) or through ctest with GTEST_FILTER set.
set(FERRIN_TEST_FILES_PER_SHARD 6 CACHE STRING "Test files per ctest shard of a test binary")

# The leak check's options of every test binary; tests/lsan.supp says why
# thread-local storage is not scanned. An area that needs suppressions of
# its own passes LSAN_OPTIONS in ENV with use_tls=0 and a file that holds
# these entries too (the checker reads one file).
set(FERRIN_LSAN_OPTIONS "LSAN_OPTIONS=use_tls=0:suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp")

#
# LIBS: libraries beyond the library and the test main; SOURCES: the test
# files, taken from several folders in place of those of <dir> (then
# unused); ENV: further environment of the ctest entries (NAME=VALUE
# items); NO_PCH: the binary does not reuse the shared precompiled header,
# for libraries that change the compile flags (Qt makes its users' code
# position-independent, which a header precompiled without it cannot
# serve); SHARDS: the number of shards in place of one per
# FERRIN_TEST_FILES_PER_SHARD files, for a binary of few long tests that
# should run side by side.
function(ferrin_add_test_area name dir)
  cmake_parse_arguments(ARG "NO_PCH" "SHARDS" "LIBS;ENV;AREAS;SOURCES" ${ARGN})
  # A test area either holds its tests itself or, with AREAS, in one
  # subfolder per area of the code it tests.
  if(ARG_SOURCES)
    set(sources ${ARG_SOURCES})
  elseif(ARG_AREAS)
    # A test at the area's top would be built by no binary.
    file(GLOB stray CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
    if(stray)
      list(JOIN ARG_AREAS ", " folders)
      message(FATAL_ERROR "Tests at the top of ${dir} belong in one of its folders (${folders}): ${stray}")
    endif()
    set(sources)
    foreach(area IN LISTS ARG_AREAS)
      file(GLOB area_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/${area}/*.cpp)
      list(APPEND sources ${area_sources})
    endforeach()
  else()
    file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  endif()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ferrin_test_main ${ARG_LIBS})
  # Test files are not unity-built: each keeps its fixtures in its own
  # anonymous namespace without worrying about its neighbours. They share
  # the test main's precompiled GoogleTest header.
  if(NOT ARG_NO_PCH)
    target_precompile_headers(${name} REUSE_FROM ferrin_test_main)
  endif()

  list(LENGTH sources files)
  math(EXPR shards "(${files} + ${FERRIN_TEST_FILES_PER_SHARD} - 1) / ${FERRIN_TEST_FILES_PER_SHARD}")
  if(ARG_SHARDS)
    set(shards ${ARG_SHARDS})
  endif()
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    add_test(NAME ${name}.${index} COMMAND ${name})
    set_tests_properties(${name}.${index} PROPERTIES
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index};ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1;${FERRIN_LSAN_OPTIONS};${ARG_ENV}")
  endforeach()
endfunction()
