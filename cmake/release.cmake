# What make dist needs to write the winget manifest of the installer beside SHA256SUMS (installer/winget.py):
#   DERVO_PACKAGE_IDENTIFIER  winget's identifier of the package, Publisher.Package. Empty: the company and
#                             product names joined by a dot, without their blanks
#   DERVO_RELEASE_URL         the https:// folder where the release's files are published; the installer's
#                             file name is added to it. Empty: no manifest (make dist says so)
#   DERVO_LICENSE             the license as the manifest names it (MIT, Proprietary, ...). Empty: no manifest
# Each is checked here, with the message and the cmake -U hint of the other settings; written to
# ${CMAKE_BINARY_DIR}/release.json, which tools/dist reads.

set(DERVO_PACKAGE_IDENTIFIER "" CACHE STRING
    "winget's package identifier, Publisher.Package; empty: from the company and product names")
set(DERVO_RELEASE_URL "" CACHE STRING
    "The https:// folder where the release's files are published, for the winget manifest; empty: no manifest")
set(DERVO_LICENSE "" CACHE STRING "The license the winget manifest names; empty: no manifest")

set(_release_settings "")
foreach(_pair identifier:PACKAGE_IDENTIFIER:package_identifier url:RELEASE_URL:release_url license:LICENSE:license)
  string(REPLACE ":" ";" _pair "${_pair}")
  list(GET _pair 0 _kind)
  list(GET _pair 1 _name)
  list(GET _pair 2 _key)
  execute_process(COMMAND ${DERVO_PYTHON} ${PROJECT_SOURCE_DIR}/installer/winget.py check ${_kind} "${DERVO_${_name}}"
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _reason ERROR_VARIABLE _error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_status EQUAL 1)
    dervo_refuse(DERVO_${_name} "${_reason}")
  elseif(NOT _status EQUAL 0)
    message(FATAL_ERROR "installer/winget.py could not check DERVO_${_name} (${_status}):\n${_error}")
  endif()
  dervo_json_text(_json "${DERVO_${_name}}")
  string(APPEND _release_settings "  \"${_key}\": ${_json},\n")
endforeach()
string(REGEX REPLACE ",\n$" "\n" _release_settings "${_release_settings}")
dervo_write_if_changed(${CMAKE_BINARY_DIR}/release.json "{\n${_release_settings}}\n")
