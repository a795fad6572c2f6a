# Cross-building the Windows launcher with Debian's mingw-w64 (posix thread model) and running its tests
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(DERVO_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DERVO_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DERVO_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${DERVO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${DERVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# ctest runs every Windows test executable through this wrapper, which uses the build's Wine prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)

# Every Windows program of the build, tests included, carries its own C++ runtime, so Wine needs no
# mingw DLLs.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
