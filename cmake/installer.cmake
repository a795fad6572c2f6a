# The Windows installer of the packaged build (make installer): an MSI made by wixl from a WiX source
# that installer/make_installer.py writes. Packagers name what goes in as cache variables, each checked
# here with the message and the cmake -U hint of the other settings:
#   DERVO_APP_DIRECTORY  the editor's files, copied whole into the install folder; it holds the
#                        classpath file. Empty: the demonstration's, tests/packaging/example-editor
#   DERVO_RUNTIME_IMAGE  a runtime image that jlink made from a Windows JDK's jmods, laid out as the
#                        parent of DERVO_RUNTIME_DIRECTORY (runtime\ for runtime\bin). Empty: the tests'
#                        stand-in VM as the runtime's javaw.exe, for the demonstration
#   DERVO_FILE_TYPES     the extensions the editor opens: ext=description joined by semicolons, ":shared"
#                        at the end of one that other programs open too
#   DERVO_UPGRADE_CODE   the GUID that ties the product's versions together. Empty: derived from the
#                        product and company names
#   DERVO_HELP_URL, DERVO_ABOUT_URL, DERVO_CONTACT
#                        Add/Remove Programs' help and about links (http:// or https://) and contact
#                        (one line). Empty: none
# The product name and the version are checked when the MSI is made: the build takes them for the
# executables too, where other values are fine.
#
# With DERVO_RUNNING_EDITOR on, the installer carries the editor's library, dervo-instance.jar, at the
# install folder's root.
#
# Writes ${DERVO_INSTALLER_DIR}/settings.json, what make_installer.py builds from (make sign builds the
# MSI again from it with the signed packaged build), and defines the target dervo_installer, which
# writes <product>-<version>-windows-x64.msi into ${DERVO_INSTALLER_DIR} (-demonstration.msi at its end
# when it carries the tests' example editor or stand-in VM: installer/release.py); make installer copies it
# into build/dist. Needs the packaged build's target, dervo_packaged; the stand-in VM, vm_recorder,
# comes with the tests, and is made here when they are not built.

set(DERVO_APP_DIRECTORY "" CACHE PATH
    "The editor's files for the installer, with the classpath file; empty: the demonstration's example editor")
set(DERVO_RUNTIME_IMAGE "" CACHE PATH
    "A Windows runtime image made by jlink, for the installer; empty: the tests' stand-in VM (demonstration)")
set(DERVO_FILE_TYPES "dervo=Dervo document" CACHE STRING
    "Extensions the installer associates: ext=description;...; ':shared' at the end of one other programs open too")
set(DERVO_UPGRADE_CODE "" CACHE STRING
    "The installer's upgrade code, a GUID kept across versions; empty: derived from the product and company names")

set(DERVO_HELP_URL "" CACHE STRING "The installer's help link in Add/Remove Programs (http:// or https://); empty: none")
set(DERVO_ABOUT_URL "" CACHE STRING "The installer's about link in Add/Remove Programs (http:// or https://); empty: none")
set(DERVO_CONTACT "" CACHE STRING "The installer's contact in Add/Remove Programs, one line; empty: none")

set(DERVO_INSTALLER_DIR ${CMAKE_BINARY_DIR}/installer)
if(NOT TARGET vm_recorder)
  add_executable(vm_recorder WIN32 ${PROJECT_SOURCE_DIR}/tests/programs/windows/vm_recorder.cpp)
  target_compile_options(vm_recorder PRIVATE ${DERVO_WARNINGS})
  dervo_reproducible_link(vm_recorder)
  set_target_properties(vm_recorder PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-programs)
endif()
set(_make_installer ${PROJECT_SOURCE_DIR}/installer/make_installer.py)

# make_installer.py check KIND VALUE...: its line, when it refuses the value, is the reason.
function(dervo_check_installer name kind value)
  execute_process(COMMAND ${DERVO_PYTHON} ${_make_installer} check ${kind} -- "${value}" ${ARGN}
                  RESULT_VARIABLE _status OUTPUT_VARIABLE _reason ERROR_VARIABLE _error
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(_status EQUAL 1)
    dervo_refuse(${name} "${_reason}")
  elseif(NOT _status EQUAL 0)
    message(FATAL_ERROR "installer/make_installer.py could not check ${name} (${_status}):\n${_error}")
  endif()
endfunction()

# Paths relative to the source tree, as DERVO_ICON is.
foreach(_name APP_DIRECTORY RUNTIME_IMAGE)
  if(DERVO_${_name} STREQUAL "")
    set(_installer_${_name} "")
  else()
    get_filename_component(_installer_${_name} "${DERVO_${_name}}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
  endif()
endforeach()
dervo_check_installer(DERVO_APP_DIRECTORY app-directory "${_installer_APP_DIRECTORY}")
if(_installer_APP_DIRECTORY STREQUAL "")
  set(_installer_APP_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/packaging/example-editor)
endif()
dervo_check_installer(DERVO_RUNTIME_IMAGE runtime-image "${_installer_RUNTIME_IMAGE}")
if(_installer_RUNTIME_IMAGE STREQUAL "")
  set(_image_given 0)
else()
  set(_image_given 1)
endif()
dervo_check_installer(DERVO_RUNTIME_DIRECTORY runtime-folder "${DERVO_RUNTIME_DIRECTORY}" ${_image_given})
dervo_check_installer(DERVO_FILE_TYPES file-types "${DERVO_FILE_TYPES}")
dervo_check_installer(DERVO_UPGRADE_CODE upgrade-code "${DERVO_UPGRADE_CODE}")
dervo_check_installer(DERVO_HELP_URL help-url "${DERVO_HELP_URL}")
dervo_check_installer(DERVO_ABOUT_URL about-url "${DERVO_ABOUT_URL}")
dervo_check_installer(DERVO_CONTACT contact "${DERVO_CONTACT}")

# With the running editor built in, the editor's library goes into the install folder's root, where the
# editor's classpath file names it; empty: none.
if(DERVO_RUNNING_EDITOR_VALUE AND TARGET dervo_instance_jar)
  set(_installer_instance_jar ${DERVO_INSTANCE_JAR})
else()
  set(_installer_instance_jar "")
endif()

# The settings as make_installer.py reads them. The executables' paths are those their targets write.
set(_installer_settings "")
foreach(_pair "product_name;${DERVO_PRODUCT_NAME}" "company_name;${DERVO_COMPANY_NAME}"
              "file_description;${DERVO_FILE_DESCRIPTION}" "version;${DERVO_VERSION}"
              "icon;${DERVO_RESOURCE_DIR}/${DERVO_ICON_FILE}" "launcher;${CMAKE_BINARY_DIR}/packaged/dervo.exe"
              "stand_in_vm;${CMAKE_BINARY_DIR}/test-programs/vm_recorder.exe" "app_directory;${_installer_APP_DIRECTORY}"
              "runtime_image;${_installer_RUNTIME_IMAGE}" "runtime_directory;${DERVO_RUNTIME_DIRECTORY}"
              "upgrade_code;${DERVO_UPGRADE_CODE}" "help_url;${DERVO_HELP_URL}" "about_url;${DERVO_ABOUT_URL}"
              "contact;${DERVO_CONTACT}" "instance_jar;${_installer_instance_jar}")
  list(GET _pair 0 _key)
  list(SUBLIST _pair 1 -1 _value)
  # A value with semicolons came apart as a list; it goes back together as it was.
  string(JOIN ";" _value ${_value})
  dervo_json_text(_json "${_value}")
  string(APPEND _installer_settings "  \"${_key}\": ${_json},\n")
endforeach()
dervo_json_text(_json "${DERVO_FILE_TYPES}")
dervo_write_if_changed(${DERVO_INSTALLER_DIR}/settings.json "{\n${_installer_settings}  \"file_types\": ${_json}\n}\n")

# Always run: make_installer.py compares the inputs' digest with the MSI's and leaves an MSI that is up
# to date as it is, which a list of dependencies could not know for the folders' contents.
add_custom_target(dervo_installer
  COMMAND ${DERVO_PYTHON} ${_make_installer} build ${DERVO_INSTALLER_DIR}/settings.json --out-dir ${DERVO_INSTALLER_DIR}
  DEPENDS dervo_packaged vm_recorder
  COMMENT "Making the installer (MSI) with wixl"
  VERBATIM)
if(NOT _installer_instance_jar STREQUAL "")
  add_dependencies(dervo_installer dervo_instance_jar)
endif()
