# Writes a compiled resource file as a C++ source that defines the program's resources under
# the names coredll looks for.
#   cmake -DINPUT=<file.res> -DOUTPUT=<file.cpp> -P EmbedResources.cmake

if(NOT INPUT OR NOT OUTPUT)
  message(FATAL_ERROR "EmbedResources: INPUT and OUTPUT are required")
endif()
file(SIZE ${INPUT} size)
if(size EQUAL 0)
  message(FATAL_ERROR "EmbedResources: ${INPUT} is empty")
endif()
file(READ ${INPUT} hex HEX)
# Sixteen bytes a line.
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REPEAT "0x..," 16 line)
string(REGEX REPLACE "(${line})" "\\1\n  " bytes "${bytes}")
string(STRIP "${bytes}" bytes)

file(CONFIGURE OUTPUT ${OUTPUT} CONTENT [=[
// Generated from @INPUT@ at build time; do not edit.
extern "C" {
extern const unsigned char tamrisk_program_resources[];
extern const unsigned int tamrisk_program_resources_size;
const unsigned char tamrisk_program_resources[] = {
  @bytes@
};
const unsigned int tamrisk_program_resources_size = @size@;
}
]=] @ONLY)
