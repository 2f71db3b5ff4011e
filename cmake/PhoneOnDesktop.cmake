# What the builds against the desktop's headers share (cross/ and desktop/, each configured with
# a toolchain of cmake/toolchains/): the warnings and the system's language subset exactly as the
# stand-in's build sets them; the phone's header names, each only a pointer to the desktop's
# declarations of the phone's calls (cross/include/phone.h), so that the system's #include lines
# resolve without a header of ours beside phone.h; desktop_phone, which puts phone.h before
# anything else, where the phone's <windows.h> would have put it, with wide calls and TEXT() as on
# the phone; and the settings program's compiled resources as a desktop object.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH root)

set(TAMRISK_WERROR ON CACHE BOOL "Treat warnings as errors" FORCE)
include(${root}/cmake/Options.cmake)

set(phone_headers ${CMAKE_CURRENT_BINARY_DIR}/phone-headers)
foreach(name aygshell bthutil notify ril)
  file(CONFIGURE OUTPUT ${phone_headers}/${name}.h CONTENT "#include <phone.h>\n")
endforeach()

add_library(desktop_phone INTERFACE)
target_compile_definitions(desktop_phone INTERFACE UNICODE _UNICODE)
target_include_directories(desktop_phone INTERFACE ${root}/cross/include ${phone_headers})
target_compile_options(desktop_phone INTERFACE -include ${root}/cross/include/phone.h)

# desktop_settings_resources(VARIABLE): the object, in VARIABLE, of the settings program's own
# compiled template, the very bytes that the stand-in's build links into Settings.exe.
function(desktop_settings_resources variable)
  find_program(LLVM_RC NAMES llvm-rc llvm-rc-14 REQUIRED)
  set(res ${CMAKE_CURRENT_BINARY_DIR}/Settings.res)
  set(object ${CMAKE_CURRENT_BINARY_DIR}/Settings.res.o)
  add_custom_command(OUTPUT ${object}
    COMMAND ${LLVM_RC} /C 65001 /I ${root}/platform/include /I ${root}/Settings /FO ${res} -- ${root}/Settings/Settings.rc
    COMMAND ${CMAKE_RC_COMPILER} -J res -O coff -i ${res} -o ${object}
    DEPENDS ${root}/Settings/Settings.rc ${root}/Settings/resource.h ${root}/Settings/art/Tamrisk.ico
    WORKING_DIRECTORY ${root}/Settings
    COMMENT "Compiling the settings program's resources for the desktop"
    VERBATIM)
  set(${variable} ${object} PARENT_SCOPE)
endfunction()
