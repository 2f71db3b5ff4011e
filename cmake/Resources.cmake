# A program's resources: its resource script compiled by llvm-rc into a .res file, and the
# file's bytes linked into the program, where coredll's resource calls find them.
#
#   tamrisk_add_resources(<target> <rc file> [DEPENDS <file>...])
#
# DEPENDS names the script's own inputs besides itself (its identifiers' header, its pictures),
# so that a change to any of them compiles the script again; the platform's headers that the
# script includes are inputs always. Relative paths are read from the calling directory. Call it
# in the directory that defines the target.
#
# The compiled file is <binary dir>/<script name>.res; its path is left in the target's
# property TAMRISK_RESOURCE_FILE, for tests that read the file itself:
#   $<TARGET_PROPERTY:<target>,TAMRISK_RESOURCE_FILE>

find_program(LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)

set(TAMRISK_PLATFORM_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/include)
cmake_path(NORMAL_PATH TAMRISK_PLATFORM_INCLUDE_DIR)
set(TAMRISK_EMBED_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)

function(tamrisk_add_resources target rc_file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tamrisk_add_resources: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
  endif()

  cmake_path(ABSOLUTE_PATH rc_file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE script)
  cmake_path(GET script PARENT_PATH script_dir)
  cmake_path(GET script STEM script_name)
  set(inputs ${script} ${TAMRISK_PLATFORM_INCLUDE_DIR}/windows.h ${TAMRISK_PLATFORM_INCLUDE_DIR}/aygshell.h)
  foreach(input IN LISTS arg_DEPENDS)
    cmake_path(ABSOLUTE_PATH input BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE)
    list(APPEND inputs ${input})
  endforeach()

  set(compiled ${CMAKE_CURRENT_BINARY_DIR}/${script_name}.res)
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${script_name}_resources.cpp)
  # The script's texts are UTF-8; the script's folder is searched for its header and pictures.
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${LLVM_RC} /C 65001 /I ${TAMRISK_PLATFORM_INCLUDE_DIR} /I ${script_dir} /FO ${compiled} ${script}
    DEPENDS ${inputs}
    WORKING_DIRECTORY ${script_dir}
    COMMENT "Compiling the resources ${script_name}.rc"
    VERBATIM)
  add_custom_command(OUTPUT ${embedded}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${compiled} -DOUTPUT=${embedded} -P ${TAMRISK_EMBED_RESOURCES_SCRIPT}
    DEPENDS ${compiled} ${TAMRISK_EMBED_RESOURCES_SCRIPT}
    COMMENT "Embedding the resources ${script_name}.res"
    VERBATIM)
  target_sources(${target} PRIVATE ${embedded})
  set_property(TARGET ${target} PROPERTY TAMRISK_RESOURCE_FILE ${compiled})
endfunction()
