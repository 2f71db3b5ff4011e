# Keeps the value rows of the preprocessed phone_values.cpp and drops the headers' declarations.
#   cmake -DINPUT=<preprocessed> -DOUTPUT=<header> -P KeepValues.cmake
file(STRINGS ${INPUT} rows REGEX "^constexpr long long phone_")
if(NOT rows)
  message(FATAL_ERROR "KeepValues: ${INPUT} holds no values")
endif()
list(JOIN rows "\n" text)
file(CONFIGURE OUTPUT ${OUTPUT} CONTENT "// The stand-in's values, generated from phone_values.cpp; do not edit.\n#pragma once\n${text}\n" @ONLY)
