# Branding of the Windows executable: the names, the version and the icon that Explorer shows for
# dervo.exe. Packagers set them as cache variables; the defaults are the launcher's own, and with them
# the build gives the same bytes as before these settings existed.
#
# Writes into ${DERVO_RESOURCE_DIR}, which resources/dervo.rc finds on windres's include path:
#   dervo_branding.h  the strings and the version for the version information, escaped for windres,
#                     and which icon file to take
#   dervo.manifest    the application manifest, with the same version in its assemblyIdentity
#   dervo.ico         our icon, drawn by resources/make_icon.py, or
#   packager.ico      a copy of the packager's icon (DERVO_ICON)
#   dervo-branding.json (in the build directory) what was built in, for the PE check and the release
#                     bundle, so that neither keeps its own copy of these values; under "executables",
#                     each of the two executables by its path in the build directory, with what its own
#                     version information says (its variant, file description and SpecialBuild).
# Sets DERVO_RESOURCE_DIR and DERVO_RESOURCE_FILES (what the resource object depends on).

# DERVO_PRODUCT_NAME comes with the packaged build's settings (cmake/packaged_build.cmake), which every
# platform reads: it is also the title of the packaged build's failure message.
set(DERVO_COMPANY_NAME "Morvel" CACHE STRING "Company name in the version information of dervo.exe")
set(DERVO_FILE_DESCRIPTION "Dervo editor launcher" CACHE STRING
    "File description of dervo.exe (version information and manifest)")
set(DERVO_COPYRIGHT "Copyright (C) 2026 Morvel" CACHE STRING "Copyright notice in the version information")
# The version is written once, in project() of the top CMakeLists.txt.
set(DERVO_VERSION "${PROJECT_VERSION}" CACHE STRING
    "Version of dervo.exe: four numbers from 0 to 65535, such as 2.1.0.7")
set(DERVO_ICON "" CACHE STRING "A packager's .ico file (absolute, or relative to the source tree); empty: our own")
set(DERVO_MANIFEST_NAME "Morvel.Dervo.Launcher" CACHE STRING
    "Name in the application manifest's assemblyIdentity, such as Company.Product.Launcher")

set(DERVO_RESOURCE_DIR ${CMAKE_BINARY_DIR}/resources)


include(${CMAKE_CURRENT_LIST_DIR}/setting_checks.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/write_if_changed.cmake)

# Four numbers, written without leading zeros so that the text form and the fixed numbers of the version
# information read the same in Explorer.
set(_number "(0|[1-9][0-9]?[0-9]?[0-9]?[0-9]?)")
if(NOT DERVO_VERSION MATCHES "^${_number}\\.${_number}\\.${_number}\\.${_number}$")
  dervo_refuse(DERVO_VERSION "DERVO_VERSION is '${DERVO_VERSION}': it must be four numbers from 0 to 65535 joined "
                             "by dots, without leading zeros, such as 1.0.0.0")
endif()
foreach(_part ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  if(_part GREATER 65535)
    dervo_refuse(DERVO_VERSION "DERVO_VERSION is '${DERVO_VERSION}': ${_part} is above 65535, the largest number a "
                               "Windows version field holds")
  endif()
endforeach()
string(REPLACE "." "," DERVO_VERSION_NUMBERS "${DERVO_VERSION}")

# The texts: UTF-8 without control characters, what XML allows, short enough for the version
# information's 16-bit lengths (resources/check_branding.py says why each matters).
foreach(_name PRODUCT_NAME COMPANY_NAME FILE_DESCRIPTION COPYRIGHT)
  dervo_check(text DERVO_${_name} "${DERVO_${_name}}")
endforeach()

# The manifest's identity: a name of ASCII letters, digits and the separators Windows allows in an
# assembly's name, in parts joined by dots. Windows refuses to start a program whose manifest names its
# identity otherwise (Wine starts it anyway, so no run under Wine would show it).
if(NOT DERVO_MANIFEST_NAME MATCHES "^[A-Za-z0-9_-]+(\\.[A-Za-z0-9_-]+)*$")
  dervo_refuse(DERVO_MANIFEST_NAME "DERVO_MANIFEST_NAME is '${DERVO_MANIFEST_NAME}': it must be parts of ASCII letters, "
                                   "digits, '-' and '_' joined by single dots, such as Company.Product.Launcher")
endif()
string(LENGTH "${DERVO_MANIFEST_NAME}" _manifest_name_length)
if(_manifest_name_length GREATER 200)
  dervo_refuse(DERVO_MANIFEST_NAME "DERVO_MANIFEST_NAME is ${_manifest_name_length} characters long; at most 200 "
                                   "are allowed")
endif()

# The icon: ours, drawn at build time, or the packager's, checked and copied now. Copied at configure
# time, the packager's file is never named in the build files (no shell or Ninja quoting of an arbitrary
# file name), and configure_file makes a change to it configure again, which checks it again. The two
# have names of their own, so that going back to ours finds no copy that the drawing rule would take for
# its own up-to-date output.
if(DERVO_ICON STREQUAL "")
  set(DERVO_ICON_FILE dervo.ico)
  add_custom_command(
    OUTPUT ${DERVO_RESOURCE_DIR}/${DERVO_ICON_FILE}
    COMMAND ${DERVO_PYTHON} ${PROJECT_SOURCE_DIR}/resources/make_icon.py ${DERVO_RESOURCE_DIR}/${DERVO_ICON_FILE}
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/make_icon.py
    COMMENT "Drawing the application icon"
    VERBATIM)
  set(_icon_source "")
else()
  set(DERVO_ICON_FILE packager.ico)
  # Relative to the source tree; a backslash separates folders, as everywhere in CMake.
  get_filename_component(_icon_source "${DERVO_ICON}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  dervo_check(path DERVO_ICON "${_icon_source}")
  if(NOT EXISTS "${_icon_source}" OR IS_DIRECTORY "${_icon_source}")
    dervo_refuse(DERVO_ICON "DERVO_ICON names '${_icon_source}', which is not a file")
  endif()
  # Its directory, its images and the sizes Explorer needs: windres would take a truncated file, one
  # without images or without the sizes Explorer needs, or stop with a message that names no setting.
  dervo_check(icon DERVO_ICON "${_icon_source}")
  configure_file("${_icon_source}" ${DERVO_RESOURCE_DIR}/${DERVO_ICON_FILE} COPYONLY)
endif()
set(_icon ${DERVO_RESOURCE_DIR}/${DERVO_ICON_FILE})

# windres string literals: a backslash starts an escape and a quote is written twice.
function(dervo_rc_text out name)
  string(REPLACE "\\" "\\\\" _text "${${name}}")
  string(REPLACE "\"" "\"\"" _text "${_text}")
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# JSON strings: the texts hold no control character, but a file name may.
function(dervo_json_text out value)
  string(REPLACE "\\" "\\\\" _text "${value}")
  string(REPLACE "\"" "\\\"" _text "${_text}")
  foreach(_code RANGE 1 31)
    string(ASCII ${_code} _control)
    string(FIND "${_text}" "${_control}" _at)
    if(NOT _at EQUAL -1)
      math(EXPR _hex "${_code} + 256" OUTPUT_FORMAT HEXADECIMAL)
      string(SUBSTRING "${_hex}" 3 2 _hex)
      string(REPLACE "${_control}" "\\u00${_hex}" _text "${_text}")
    endif()
  endforeach()
  set(${out} "\"${_text}\"" PARENT_SCOPE)
endfunction()

dervo_rc_text(DERVO_RC_PRODUCT_NAME DERVO_PRODUCT_NAME)
dervo_rc_text(DERVO_RC_COMPANY_NAME DERVO_COMPANY_NAME)
dervo_rc_text(DERVO_RC_FILE_DESCRIPTION DERVO_FILE_DESCRIPTION)
dervo_rc_text(DERVO_RC_COPYRIGHT DERVO_COPYRIGHT)
# The packaged build shows users the product's own description (Task Manager shows it for the running
# program); its version information says in SpecialBuild and Comments that it is the packaged build, and
# how it differs.
if(DERVO_RUNTIME_DIRECTORY STREQUAL "")
  set(_runtime "Java on PATH")
else()
  set(_runtime "runtime in ${DERVO_RUNTIME_DIRECTORY}")
endif()
set(DERVO_PACKAGED_SPECIAL_BUILD "Packaged build: own folder, ${_runtime}, failure messages, code-page names")
set(DERVO_PACKAGED_COMMENTS "The packaged build of the launcher")
dervo_rc_text(DERVO_RC_PACKAGED_SPECIAL_BUILD DERVO_PACKAGED_SPECIAL_BUILD)
dervo_rc_text(DERVO_RC_PACKAGED_COMMENTS DERVO_PACKAGED_COMMENTS)

# The manifest is XML: its description is character data.
string(REPLACE "&" "&amp;" DERVO_MANIFEST_DESCRIPTION "${DERVO_FILE_DESCRIPTION}")
string(REPLACE "<" "&lt;" DERVO_MANIFEST_DESCRIPTION "${DERVO_MANIFEST_DESCRIPTION}")
string(REPLACE ">" "&gt;" DERVO_MANIFEST_DESCRIPTION "${DERVO_MANIFEST_DESCRIPTION}")

configure_file(${PROJECT_SOURCE_DIR}/resources/dervo_branding.h.in ${DERVO_RESOURCE_DIR}/dervo_branding.h @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/resources/dervo.manifest.in ${DERVO_RESOURCE_DIR}/dervo.manifest @ONLY)

set(DERVO_RESOURCE_FILES ${_icon} ${DERVO_RESOURCE_DIR}/dervo_branding.h ${DERVO_RESOURCE_DIR}/dervo.manifest)

foreach(_name PRODUCT_NAME COMPANY_NAME FILE_DESCRIPTION COPYRIGHT VERSION)
  dervo_json_text(_json_${_name} "${DERVO_${_name}}")
endforeach()
dervo_json_text(_json_packager_icon "${_icon_source}")
dervo_json_text(_json_icon "${_icon}")
dervo_json_text(_json_packaged_special_build "${DERVO_PACKAGED_SPECIAL_BUILD}")
dervo_json_text(_json_packaged_comments "${DERVO_PACKAGED_COMMENTS}")
dervo_json_text(_json_manifest_name "${DERVO_MANIFEST_NAME}")
dervo_json_text(_json_runtime_directory "${DERVO_RUNTIME_DIRECTORY}")
# Written only when it changes; file(CONFIGURE) would expand ${...} and @...@ inside the values.
set(_json "{
  \"product_name\": ${_json_PRODUCT_NAME},
  \"company_name\": ${_json_COMPANY_NAME},
  \"file_description\": ${_json_FILE_DESCRIPTION},
  \"copyright\": ${_json_COPYRIGHT},
  \"version\": ${_json_VERSION},
  \"packager_icon\": ${_json_packager_icon},
  \"icon\": ${_json_icon},
  \"runtime_directory\": ${_json_runtime_directory},
  \"manifest_name\": ${_json_manifest_name},
  \"executables\": {
    \"dervo.exe\": {\"variant\": \"exact\", \"file_description\": ${_json_FILE_DESCRIPTION}, \"special_build\": \"\",
                  \"comments\": \"\"},
    \"packaged/dervo.exe\": {\"variant\": \"packaged\", \"file_description\": ${_json_FILE_DESCRIPTION},
                           \"special_build\": ${_json_packaged_special_build},
                           \"comments\": ${_json_packaged_comments}}
  }
}
")
dervo_write_if_changed(${CMAKE_BINARY_DIR}/dervo-branding.json "${_json}")
