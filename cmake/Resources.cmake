# A program's resources: its resource script compiled by llvm-rc into a .res file, and the
# file's bytes linked into the program, where coredll's resource calls find them.
#
#   tamrisk_add_resources(<target> <rc file>)
#
# Call it in the directory that defines the target. The script is compiled again when it, the
# platform's headers or any file that the script names changes: a header it includes in quotes,
# a picture or data file its resources are read from (looked up in the script's folder).
#
# The compiled file is <binary dir>/<script name>.res; its path is left in the target's
# property TAMRISK_RESOURCE_FILE, for tests that read the file itself:
#   $<TARGET_PROPERTY:<target>,TAMRISK_RESOURCE_FILE>
# and the generated source that links it in, in TAMRISK_RESOURCE_SOURCE, for tests that link
# a program's resources as the program does (they depend on the program's target).

find_program(LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)

set(TAMRISK_PLATFORM_INCLUDE_DIR ${CMAKE_CURRENT_LIST_DIR}/../platform/include)
cmake_path(NORMAL_PATH TAMRISK_PLATFORM_INCLUDE_DIR)
set(TAMRISK_EMBED_RESOURCES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedResources.cmake)

# The files that a script names: the headers it includes in quotes and the files that its
# ICON, BITMAP, CURSOR and RCDATA statements read, those of them found in the script's folder.
function(_tamrisk_resource_inputs script script_dir out)
  file(STRINGS ${script} named REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"|[ \t](ICON|BITMAP|CURSOR|RCDATA)[ \t]+\"[^\"]+\"")
  set(inputs)
  foreach(line IN LISTS named)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" name "${line}")
    cmake_path(ABSOLUTE_PATH name BASE_DIRECTORY ${script_dir} NORMALIZE OUTPUT_VARIABLE input)
    if(EXISTS ${input})
      list(APPEND inputs ${input})
    endif()
  endforeach()
  set(${out} ${inputs} PARENT_SCOPE)
endfunction()

function(tamrisk_add_resources target rc_file)
  if(ARGN)
    message(FATAL_ERROR "tamrisk_add_resources: unknown arguments ${ARGN}")
  endif()
  cmake_path(ABSOLUTE_PATH rc_file BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE OUTPUT_VARIABLE script)
  cmake_path(GET script PARENT_PATH script_dir)
  cmake_path(GET script STEM script_name)
  _tamrisk_resource_inputs(${script} ${script_dir} named)
  set(inputs ${script} ${named} ${TAMRISK_PLATFORM_INCLUDE_DIR}/windows.h ${TAMRISK_PLATFORM_INCLUDE_DIR}/aygshell.h)
  # A script that comes to name another file is read again at the next build.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${script})

  set(compiled ${CMAKE_CURRENT_BINARY_DIR}/${script_name}.res)
  set(embedded ${CMAKE_CURRENT_BINARY_DIR}/${script_name}_resources.cpp)
  # The script's texts are UTF-8; the script's folder is searched for its header and pictures.
  # llvm-rc takes options with a slash as well as a dash, so an absolute path such as
  # /data/... would read as the option /D: "--" ends the options before the script's path.
  add_custom_command(OUTPUT ${compiled}
    COMMAND ${LLVM_RC} /C 65001 /I ${TAMRISK_PLATFORM_INCLUDE_DIR} /I ${script_dir} /FO ${compiled} -- ${script}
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
  set_property(TARGET ${target} PROPERTY TAMRISK_RESOURCE_SOURCE ${embedded})
endfunction()
