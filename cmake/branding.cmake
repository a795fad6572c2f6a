# Branding of the Windows executable: the names, the version and the icon that Explorer shows for
# dervo.exe. Packagers set them as cache variables; the defaults are the launcher's own, and with them
# the build gives the same bytes as before these settings existed.
#
# Writes into ${DERVO_RESOURCE_DIR}, which resources/dervo.rc finds on windres's include path:
#   dervo_branding.h  the strings and the version for the version information, escaped for windres
#   dervo.manifest    the application manifest, with the same version in its assemblyIdentity
#   dervo.ico         the packager's icon, or ours drawn by resources/make_icon.py
#   dervo-branding.json (in the build directory) what was built in, for the PE check and the release
#                     bundle, so that neither keeps its own copy of these values.
# Sets DERVO_RESOURCE_DIR and DERVO_RESOURCE_FILES (what the resource object depends on).

set(DERVO_PRODUCT_NAME "Dervo" CACHE STRING "Product name in the version information of dervo.exe")
set(DERVO_COMPANY_NAME "Morvel" CACHE STRING "Company name in the version information of dervo.exe")
set(DERVO_FILE_DESCRIPTION "Dervo editor launcher" CACHE STRING
    "File description of dervo.exe (version information and manifest)")
set(DERVO_COPYRIGHT "Copyright (C) 2026 Morvel" CACHE STRING "Copyright notice in the version information")
set(DERVO_VERSION "1.0.0.0" CACHE STRING "Version of dervo.exe: four numbers from 0 to 65535, such as 2.1.0.7")
set(DERVO_ICON "" CACHE STRING "A packager's .ico file (absolute, or relative to the source tree); empty: our own")

set(DERVO_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)

# Four numbers, written without leading zeros so that the text form and the fixed numbers of the version
# information read the same in Explorer.
set(_number "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
if(NOT DERVO_VERSION MATCHES "^${_number}\\.${_number}\\.${_number}\\.${_number}$")
  message(FATAL_ERROR "DERVO_VERSION is '${DERVO_VERSION}': it must be four numbers from 0 to 65535 joined by "
                      "dots, without leading zeros, such as 1.0.0.0")
endif()
foreach(_part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  if(_part GREATER 65535)
    message(FATAL_ERROR "DERVO_VERSION is '${DERVO_VERSION}': ${_part} is above 65535, the largest number a "
                        "Windows version field holds")
  endif()
endforeach()
string(REPLACE "." "," DERVO_VERSION_NUMBERS "${DERVO_VERSION}")

# A text value may hold any UTF-8 text but no control character: each one is a single line of the
# version information, and a line break would end the string in the generated files.
function(dervo_check_text name)
  foreach(_code RANGE 1 31)
    string(ASCII ${_code} _control)
    string(FIND "${${name}}" "${_control}" _at)
    if(NOT _at EQUAL -1)
      message(FATAL_ERROR "${name} holds a control character (code ${_code}); give it as one line of text")
    endif()
  endforeach()
endfunction()

# windres string literals: a backslash starts an escape and a quote is written twice.
function(dervo_rc_text out name)
  dervo_check_text(${name})
  string(REPLACE "\\" "\\\\" _text "${${name}}")
  string(REPLACE "\"" "\"\"" _text "${_text}")
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

function(dervo_json_text out name)
  string(REPLACE "\\" "\\\\" _text "${${name}}")
  string(REPLACE "\"" "\\\"" _text "${_text}")
  set(${out} "\"${_text}\"" PARENT_SCOPE)
endfunction()

dervo_rc_text(DERVO_RC_PRODUCT_NAME DERVO_PRODUCT_NAME)
dervo_rc_text(DERVO_RC_COMPANY_NAME DERVO_COMPANY_NAME)
dervo_rc_text(DERVO_RC_FILE_DESCRIPTION DERVO_FILE_DESCRIPTION)
dervo_rc_text(DERVO_RC_COPYRIGHT DERVO_COPYRIGHT)
# The packaged build says in its version information that it is the packaged build, and how it differs.
set(DERVO_PACKAGED_FILE_DESCRIPTION "${DERVO_FILE_DESCRIPTION} (packaged build)")
if(DERVO_RUNTIME_DIRECTORY STREQUAL "")
  set(_runtime "Java on PATH")
else()
  set(_runtime "runtime in ${DERVO_RUNTIME_DIRECTORY}")
endif()
set(DERVO_PACKAGED_SPECIAL_BUILD "Packaged build: own folder, ${_runtime}, failure messages, code-page names")
dervo_rc_text(DERVO_RC_PACKAGED_FILE_DESCRIPTION DERVO_PACKAGED_FILE_DESCRIPTION)
dervo_rc_text(DERVO_RC_PACKAGED_SPECIAL_BUILD DERVO_PACKAGED_SPECIAL_BUILD)

# The manifest is XML: its description is character data.
string(REPLACE "&" "&amp;" DERVO_MANIFEST_DESCRIPTION "${DERVO_FILE_DESCRIPTION}")
string(REPLACE "<" "&lt;" DERVO_MANIFEST_DESCRIPTION "${DERVO_MANIFEST_DESCRIPTION}")
string(REPLACE ">" "&gt;" DERVO_MANIFEST_DESCRIPTION "${DERVO_MANIFEST_DESCRIPTION}")

configure_file(${PROJECT_SOURCE_DIR}/resources/dervo_branding.h.in ${DERVO_RESOURCE_DIR}/dervo_branding.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/dervo.manifest.in ${DERVO_RESOURCE_DIR}/dervo.manifest @ONLY)

set(_icon ${DERVO_RESOURCE_DIR}/dervo.ico)
if(DERVO_ICON STREQUAL "")
  add_custom_command(
    OUTPUT ${_icon}
    COMMAND ${DERVO_PYTHON} ${PROJECT_SOURCE_DIR}/resources/make_icon.py ${_icon}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/make_icon.py
    COMMENT "Drawing the application icon")
  set(_icon_source "")
else()
  get_filename_component(_icon_source "${DERVO_ICON}" ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  if(NOT EXISTS "${_icon_source}" OR IS_DIRECTORY "${_icon_source}")
    message(FATAL_ERROR "DERVO_ICON names '${_icon_source}', which is not a file")
  endif()
  # An .ico begins with a reserved zero word and the type 1; anything else would only fail in windres.
  file(READ "${_icon_source}" _icon_header LIMIT 4 HEX)
  if(NOT _icon_header STREQUAL "00000100")
    message(FATAL_ERROR "DERVO_ICON names '${_icon_source}', which is not an .ico file")
  endif()
  add_custom_command(
    OUTPUT ${_icon}
    COMMAND ${CMAKE_COMMAND} -E copy ${_icon_source} ${_icon}
    DEPENDS ${_icon_source}
    COMMENT "Taking the packager's icon")
endif()
set(DERVO_RESOURCE_FILES ${_icon} ${DERVO_RESOURCE_DIR}/dervo_branding.h ${DERVO_RESOURCE_DIR}/dervo.manifest)

foreach(_name PRODUCT_NAME COMPANY_NAME FILE_DESCRIPTION COPYRIGHT VERSION)
  dervo_json_text(_json_${_name} DERVO_${_name})
endforeach()
dervo_json_text(_json_packager_icon _icon_source)
dervo_json_text(_json_icon _icon)
# Written only when it changes; file(CONFIGURE) would expand ${...} and @...@ inside the values.
set(_json "{
  \"product_name\": ${_json_PRODUCT_NAME},
  \"company_name\": ${_json_COMPANY_NAME},
  \"file_description\": ${_json_FILE_DESCRIPTION},
  \"copyright\": ${_json_COPYRIGHT},
  \"version\": ${_json_VERSION},
  \"packager_icon\": ${_json_packager_icon},
  \"icon\": ${_json_icon}
}
")
set(_json_file ${CMAKE_BINARY_DIR}/dervo-branding.json)
set(_json_old "")
if(EXISTS ${_json_file})
  file(READ ${_json_file} _json_old)
endif()
if(NOT _json_old STREQUAL _json)
  file(WRITE ${_json_file} "${_json}")
endif()
