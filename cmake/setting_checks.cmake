# Checks of the cache variables that packagers set, shared by the branding and the packaged build's
# settings. A refused value stops the configuration with a message that says how to clear it.

# A word for a POSIX shell: quoted unless it is plain.
function(dervo_shell_word out text)
  if(text MATCHES "^[A-Za-z0-9_@%+=:,./-]+$")
    set(${out} "${text}" PARENT_SCOPE)
  else()
    string(REPLACE "'" "'\\''" _quoted "${text}")
    set(${out} "'${_quoted}'" PARENT_SCOPE)
  endif()
endfunction()

# Stops the configuration on a setting it cannot use; the reason may come in several arguments, joined as
# they are. The refused value stays in the cache, and every later configuration of this build (make build,
# make sign and make dist run one) would stop on it the same way, so the message says how to clear it.
function(dervo_refuse name)
  set(_reason "")
  math(EXPR _last "${ARGC} - 1")
  foreach(_index RANGE 1 ${_last})
    string(APPEND _reason "${ARGV${_index}}")
  endforeach()
  dervo_shell_word(_build "${CMAKE_BINARY_DIR}")
  message(FATAL_ERROR "${_reason}\n"
                      "The cache of this build keeps the value, so every configuration of it (make build, make "
                      "sign and make dist run one) stops here until ${name} is given another value with "
                      "-D${name}=... or goes back to its default with:\n"
                      "  cmake -U ${name} ${_build}")
endfunction()

# resources/check_branding.py KIND NAME -- VALUE: its line, when it refuses the value, is the reason. The
# value follows --, so that one beginning with - is a value too.
function(dervo_check kind name value)
  execute_process(COMMAND ${DERVO_PYTHON} ${PROJECT_SOURCE_DIR}/resources/check_branding.py ${kind} ${name} -- "${value}"
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _reason ERROR_VARIABLE _error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_status EQUAL 1)
    dervo_refuse(${name} "${_reason}")
  elseif(NOT _status EQUAL 0)
    message(FATAL_ERROR "resources/check_branding.py could not check ${name} (${_status}):\n${_error}")
  endif()
endfunction()

