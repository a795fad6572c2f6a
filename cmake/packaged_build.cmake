# The packaged build's settings, which packagers choose as cache variables:
#   DERVO_RUNTIME_DIRECTORY  the folder of the bundled Java runtime's VM launcher, relative to the
#                            install folder (default runtime\bin); empty: no bundled runtime, the VM
#                            launcher is looked for in the install folder and along PATH
#   DERVO_PRODUCT_NAME       the title of the message that says why nothing was started (the branding's
#                            product name), and the name of the user's folder that holds the report
#   DERVO_RUNNING_EDITOR     ON: a document opened while an editor of the same install runs goes to that
#                            editor instead of a second VM (docs/running-editor.md); OFF (the default):
#                            every launch starts its VM as before
#   DERVO_MESSAGES           a file of the messages in the form of resources/messages.txt (a translation,
#                            or texts with the packager's support address); empty: our own English texts
#   DERVO_CLASS_DATA_SHARING ON (the default) or OFF: whether the launcher keeps an archive of the editor's
#                            classes in the user's folder, which the bundled runtime maps at its start;
#                            OFF leaves the VM's command line as it was
# Writes ${DERVO_GENERATED_DIR}/launcher/entry/packaged_build.h for the process entries, and
# ${DERVO_GENERATED_DIR}/launcher/failure/message_texts.h for the messages.

include(${CMAKE_CURRENT_LIST_DIR}/setting_checks.cmake)

set(DERVO_RUNTIME_DIRECTORY "runtime\\bin" CACHE STRING
    "Folder of the bundled Java runtime's javaw, relative to the install folder; empty: none (install folder and PATH)")
set(DERVO_PRODUCT_NAME "Dervo" CACHE STRING
    "Product name: in the version information of dervo.exe, the title of the packaged build's failure message and the name of the user's folder for its report")
set(DERVO_RUNNING_EDITOR OFF CACHE BOOL
    "The packaged build hands a document to an editor of the same install that is running already (the editor uses dervo-instance.jar)")
set(DERVO_MESSAGES "" CACHE STRING
    "The packaged build's messages, a file in the form of resources/messages.txt (absolute, or relative to the source tree); empty: our own English texts")

set(DERVO_CLASS_DATA_SHARING ON CACHE STRING
    "ON or OFF: the packaged build keeps an archive of the editor's classes in the user's folder, which the bundled runtime maps at its start (JDK 13 and later, with a base archive)")

set(DERVO_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)

# The folder is searched as the launcher finds it, in the user's code page, relative to the install
# folder; anything that could make it mean another folder, or a different one on another system, is
# refused here rather than found missing on a user's machine.
function(dervo_check_runtime_directory)
  set(_value "${DERVO_RUNTIME_DIRECTORY}")
  string(LENGTH "${_value}" _length)
  set(_problem "")
  if(_length GREATER 200)
    set(_problem "it is ${_length} bytes long; at most 200 are allowed")
  elseif(_value MATCHES "^[\\\\/]")
    set(_problem "it begins with a separator, so it would not be relative to the install folder")
  elseif(_value MATCHES "^[A-Za-z]:")
    set(_problem "it names a drive, so it would not be relative to the install folder")
  elseif(_value MATCHES "(^|[\\\\/])\\.\\.([\\\\/]|$)")
    set(_problem "it has a .. component, which would leave the install folder")
  elseif(_value MATCHES "[\";]")
    set(_problem "it holds a quote or a semicolon")
  elseif(_value MATCHES "[<>:|?*]")
    # No folder of such a name can exist on Windows: a typing mistake, found here rather than as a
    # missing runtime on a user's machine.
    set(_problem "it holds a character that Windows does not allow in a name (< > : | ? *)")
  elseif(NOT _value MATCHES "^[ -~]*$")
    # Control characters and everything outside ASCII: the launcher reads the name in the user's code
    # page, where bytes above 127 mean other letters on other systems.
    set(_problem "it holds a control character or a character outside ASCII (printable ASCII only)")
  endif()
  if(NOT _problem STREQUAL "")
    dervo_refuse(DERVO_RUNTIME_DIRECTORY "DERVO_RUNTIME_DIRECTORY is '${_value}': ${_problem}. Give a folder relative "
                                         "to the install folder, such as runtime\\bin, or the empty text for none.")
  endif()
endfunction()
dervo_check_runtime_directory()

# A switch, written ON or OFF: any other text (a typing mistake such as "yes please") would be taken by
# CMake as false, and the packager would ship without the hand-over unawares.
string(TOUPPER "${DERVO_RUNNING_EDITOR}" _running_editor)
if(_running_editor MATCHES "^(ON|1|TRUE|YES)$")
  set(DERVO_RUNNING_EDITOR_VALUE 1)
elseif(_running_editor MATCHES "^(OFF|0|FALSE|NO)$")
  set(DERVO_RUNNING_EDITOR_VALUE 0)
else()
  dervo_refuse(DERVO_RUNNING_EDITOR "DERVO_RUNNING_EDITOR is '${DERVO_RUNNING_EDITOR}': give ON to hand documents to "
                                    "the running editor, or OFF (the default) to start a VM for every document.")
endif()

# A switch, spelled as CMake's own: anything else is most likely a typing mistake, refused here rather than
# read as off.
if(DERVO_CLASS_DATA_SHARING MATCHES "^(ON|on|On|TRUE|true|YES|yes|1)$")
  set(DERVO_CLASS_DATA_SHARING_VALUE true)
elseif(DERVO_CLASS_DATA_SHARING MATCHES "^(OFF|off|Off|FALSE|false|NO|no|0)$")
  set(DERVO_CLASS_DATA_SHARING_VALUE false)
else()
  dervo_refuse(DERVO_CLASS_DATA_SHARING "DERVO_CLASS_DATA_SHARING is '${DERVO_CLASS_DATA_SHARING}': give ON or OFF.")
endif()

# A jlink runtime image keeps its VM launcher in its bin folder, so a runtime folder whose last part is
# something else is most often a typing mistake: jre\bin typed in a POSIX shell arrives as jrebin.
function(dervo_warn_runtime_directory)
  if(DERVO_RUNTIME_DIRECTORY STREQUAL "")
    return()
  endif()
  string(REGEX REPLACE "[\\/]+$" "" _trimmed "${DERVO_RUNTIME_DIRECTORY}")
  string(REGEX REPLACE "^.*[\\/]" "" _last "${_trimmed}")
  string(TOLOWER "${_last}" _last)
  if(NOT _last STREQUAL "bin")
    message(WARNING "DERVO_RUNTIME_DIRECTORY is '${DERVO_RUNTIME_DIRECTORY}': its last part is not bin, the folder "
                    "where a jlink runtime image keeps its VM launcher (javaw.exe). Typed in a POSIX shell, jre\\bin "
                    "arrives as jrebin: write 'jre\\bin' (quoted) or jre/bin.")
  endif()
endfunction()
dervo_warn_runtime_directory()
# The product name is also a C++ string of the entries: UTF-8, one line, and within the limits of the
# version information that carries it on Windows. It names the user's folder that holds the packaged
# build's report, so it must be a folder's name on every system.
dervo_check(text DERVO_PRODUCT_NAME "${DERVO_PRODUCT_NAME}")
dervo_check(folder DERVO_PRODUCT_NAME "${DERVO_PRODUCT_NAME}")

# The messages: ours, or the packager's file, checked and turned into a header now. Configuring again
# when the file or the checker changes checks it again, and writes the header anew when it differs.
if(DERVO_MESSAGES STREQUAL "")
  set(_messages ${PROJECT_SOURCE_DIR}/resources/messages.txt)
else()
  get_filename_component(_messages "${DERVO_MESSAGES}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  dervo_check(path DERVO_MESSAGES "${_messages}")
  if(NOT EXISTS "${_messages}" OR IS_DIRECTORY "${_messages}")
    dervo_refuse(DERVO_MESSAGES "DERVO_MESSAGES names '${_messages}', which is not a file")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_messages}"
                                                                ${PROJECT_SOURCE_DIR}/resources/messages.txt
                                                                ${PROJECT_SOURCE_DIR}/resources/make_message_texts.py)
execute_process(COMMAND ${DERVO_PYTHON} ${PROJECT_SOURCE_DIR}/resources/make_message_texts.py "${_messages}"
                        ${PROJECT_SOURCE_DIR}/resources/messages.txt
                        ${DERVO_GENERATED_DIR}/launcher/failure/message_texts.h
                RESULT_VARIABLE _status OUTPUT_VARIABLE _reason ERROR_VARIABLE _error
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(_status EQUAL 1)
  dervo_refuse(DERVO_MESSAGES "DERVO_MESSAGES: ${_reason}")
elseif(NOT _status EQUAL 0)
  message(FATAL_ERROR "resources/make_message_texts.py could not read the messages (${_status}):\n${_error}")
endif()

# C++ string literals: a backslash starts an escape and a quote ends the literal.
function(dervo_cpp_text out text)
  string(REPLACE "\\" "\\\\" _text "${text}")
  string(REPLACE "\"" "\\\"" _text "${_text}")
  set(${out} "${_text}" PARENT_SCOPE)
endfunction()

# Either separator names the same folder on Windows; elsewhere only '/' separates.
set(_runtime_directory "${DERVO_RUNTIME_DIRECTORY}")
if(NOT DERVO_PLATFORM STREQUAL "windows")
  string(REPLACE "\\" "/" _runtime_directory "${_runtime_directory}")
endif()
dervo_cpp_text(DERVO_RUNTIME_DIRECTORY_TEXT "${_runtime_directory}")
dervo_cpp_text(DERVO_PRODUCT_NAME_TEXT "${DERVO_PRODUCT_NAME}")
# The launcher's own version, which the archive's key holds when the install has no identity file.
dervo_cpp_text(DERVO_LAUNCHER_VERSION_TEXT "${PROJECT_VERSION}")
configure_file(${PROJECT_SOURCE_DIR}/launcher/entry/packaged_build.h.in
               ${DERVO_GENERATED_DIR}/launcher/entry/packaged_build.h @ONLY)
