# Builds the launcher for file associations (DERVO_START_IN_OWN_DIRECTORY) in a build folder of its own,
# with the toolchain and build type of the build under test: the fixture of the tests that run it.
#   cmake -DSOURCE=... -DBUILD=... -DTOOLCHAIN=... -DBUILD_TYPE=... -P own_directory_build.cmake
foreach(_step configure build)
  if(_step STREQUAL "configure")
    set(_command ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN}
                 -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DDERVO_BUILD_TESTS=OFF -DDERVO_START_IN_OWN_DIRECTORY=ON)
  else()
    set(_command ${CMAKE_COMMAND} --build ${BUILD} --target dervo)
  endif()
  execute_process(COMMAND ${_command} RESULT_VARIABLE _result OUTPUT_VARIABLE _output ERROR_VARIABLE _output)
  if(NOT _result EQUAL 0)
    message(FATAL_ERROR "the own-folder launcher did not ${_step}:\n${_output}")
  endif()
endforeach()
