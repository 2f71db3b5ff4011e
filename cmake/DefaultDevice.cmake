# Lays out the build's default device, or refreshes its programs when it is there.
#   cmake -DDEVICE=<device command> -DIMAGE=<folder> -P DefaultDevice.cmake
if(NOT DEVICE OR NOT IMAGE)
  message(FATAL_ERROR "DefaultDevice: DEVICE and IMAGE are required")
endif()
if(EXISTS "${IMAGE}/.device/state")
  set(command "${DEVICE}" --device "${IMAGE}" install)
else()
  # Ninja makes the folders of a rule's outputs before it runs the rule; init takes a folder
  # that holds nothing, so those go first when no file is in them.
  file(GLOB_RECURSE files LIST_DIRECTORIES false "${IMAGE}/*")
  if(NOT files)
    file(REMOVE_RECURSE "${IMAGE}")
  endif()
  set(command "${DEVICE}" init "${IMAGE}")
endif()
execute_process(COMMAND ${command} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "DefaultDevice: ${command} failed (${status})")
endif()
