# Compresses INPUT into OUTPUT as Debian keeps its documentation (gzip -9n: no name or time in
# it), first through FILTER where one is given: a program from standard input to standard output.
#
#   cmake -DINPUT=FILE -DOUTPUT=FILE.gz [-DFILTER=PROGRAM] -P cmake/Compress.cmake
set(commands)
if(FILTER)
  list(APPEND commands COMMAND ${FILTER})
endif()
list(APPEND commands COMMAND gzip -9n)
get_filename_component(folder ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${folder})
execute_process(${commands} INPUT_FILE ${INPUT} OUTPUT_FILE ${OUTPUT}.part RESULTS_VARIABLE results)
foreach(result IN LISTS results)
  if(NOT result EQUAL 0)
    file(REMOVE ${OUTPUT}.part)
    message(FATAL_ERROR "cannot make ${OUTPUT} from ${INPUT}: ${results}")
  endif()
endforeach()
file(RENAME ${OUTPUT}.part ${OUTPUT})
