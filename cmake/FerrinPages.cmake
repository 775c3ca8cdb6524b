# The files a folder of demonstration pages shows at run time. A page shows
# its unit source (<Unit>.cpp) and its form text (<Unit>.ui), which the
# application reads from <executable's folder>/<FOLDER>/, never from the
# source tree; so the build copies them into the run folder.
#
#   ferrin_add_page_folder(<target> FOLDER <name> DIR <source folder>
#                          [RUN_DIR <folder of the executable>]
#                          [UNITS <target compiling the units>])
#
# Every .cpp and .ui of DIR is copied to RUN_DIR/FOLDER. A variant's
# "<Variant>.variant.ui" (only its changes to its family's form, see
# Tour/Base/FormVariant.h) becomes the whole form "<Variant>.ui" there, and
# its header "variant_<Variant>.h" joins the target that compiles the
# units (UNITS, by default <target> itself), which includes it from the
# variant's unit. RUN_DIR defaults to the folder <target> is built in.
# <target> and the UNITS target depend on the copies, so building either
# puts them in place.
function(ferrin_add_page_folder target)
  cmake_parse_arguments(ARG "" "FOLDER;DIR;RUN_DIR;UNITS" "" ${ARGN})
  if(NOT ARG_UNITS)
    set(ARG_UNITS ${target})
  endif()
  if(NOT ARG_RUN_DIR)
    get_target_property(ARG_RUN_DIR ${target} RUNTIME_OUTPUT_DIRECTORY)
    if(NOT ARG_RUN_DIR)
      set(ARG_RUN_DIR ${CMAKE_CURRENT_BINARY_DIR})
    endif()
  endif()
  file(GLOB units CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  file(GLOB forms CONFIGURE_DEPENDS ${ARG_DIR}/*.ui)
  file(GLOB variants CONFIGURE_DEPENDS ${ARG_DIR}/*.variant.ui)
  if(variants)
    list(REMOVE_ITEM forms ${variants})
  endif()
  set(out_dir ${ARG_RUN_DIR}/${ARG_FOLDER})
  set(header_dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_variants)
  set(outputs)
  foreach(file IN LISTS units forms)
    get_filename_component(name ${file} NAME)
    add_custom_command(OUTPUT ${out_dir}/${name}
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${file} ${out_dir}/${name}
                       DEPENDS ${file}
                       COMMENT "Copying page file ${ARG_FOLDER}/${name}"
                       VERBATIM)
    list(APPEND outputs ${out_dir}/${name})
  endforeach()
  foreach(overlay IN LISTS variants)
    get_filename_component(name ${overlay} NAME)
    string(REGEX REPLACE "\\.variant\\.ui$" "" variant ${name})
    # The family's form is one of the folder's forms.
    add_custom_command(OUTPUT ${out_dir}/${variant}.ui ${header_dir}/variant_${variant}.h
                       COMMAND MakeVariantForm ${overlay} ${out_dir}/${variant}.ui ${header_dir}/variant_${variant}.h
                       DEPENDS MakeVariantForm ${overlay} ${forms}
                       COMMENT "Building the variant form ${ARG_FOLDER}/${variant}.ui"
                       VERBATIM)
    list(APPEND outputs ${out_dir}/${variant}.ui)
    target_sources(${ARG_UNITS} PRIVATE ${header_dir}/variant_${variant}.h)
  endforeach()
  target_include_directories(${ARG_UNITS} PRIVATE ${header_dir})
  # The copies are forms to show, never to compile: AUTOUIC would otherwise
  # take every .ui of this folder's sources for each of its targets and
  # name the header by the copy's path relative to the source folder, which
  # from a build folder outside the checkout (or a parent project's) climbs
  # out of each target's own autogen folder to one shared path, and two
  # targets then make the same header.
  set_source_files_properties(${outputs} PROPERTIES SKIP_AUTOGEN ON)
  string(MAKE_C_IDENTIFIER "${target}_${ARG_FOLDER}_pages" files_target)
  add_custom_target(${files_target} DEPENDS ${outputs})
  add_dependencies(${target} ${files_target})
  if(NOT ARG_UNITS STREQUAL target)
    add_dependencies(${ARG_UNITS} ${files_target})
  endif()
endfunction()
