# Lays out the build's default device, or refreshes its programs when it is there.
#   cmake -DDEVICE=<device command> -DIMAGE=<folder> -P DefaultDevice.cmake
if(NOT DEVICE OR NOT IMAGE)
  message(FATAL_ERROR "DefaultDevice: DEVICE and IMAGE are required")
endif()
if(EXISTS "${IMAGE}/.device/state")
  set(command "${DEVICE}" --device "${IMAGE}" install)
else()
  set(command "${DEVICE}" init "${IMAGE}")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "DefaultDevice: ${command} failed (${status})")
endif()
