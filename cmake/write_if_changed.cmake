# Writes content into file only when it differs from what the file holds: a new configuration that
# changes nothing then leaves the file's time alone, and so rebuilds nothing that depends on it.
function(dervo_write_if_changed file content)
  set(_old "")
  if(EXISTS "${file}")
    file(READ "${file}" _old)
  endif()
  if(NOT _old STREQUAL content)
    file(WRITE "${file}" "${content}")
  endif()
endfunction()
