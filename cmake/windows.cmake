# What the Windows build takes in place of the Debian libraries it cannot link.
#  - SQLite from its amalgamation (scripts/fetch-sqlite.sh puts it in third_party/sqlite, checked
#    against its pinned checksums), compiled into the framework library.
#  - CLI11, toml++ and xxHash: header-only, their headers copied from the Debian packages into the
#    build tree (the rest of /usr/include is for Linux and stays off the include path).
#  - GoogleTest compiled from Debian's source package (/usr/src/googletest).
# The mingw runtime DLLs (C++ library, unwinder, threads) are copied beside the executables, so
# that one C++ runtime serves every DLL and an exception thrown in a package is caught in the host.

set(VORN_SQLITE_DIR ${PROJECT_SOURCE_DIR}/third_party/sqlite CACHE PATH
    "Folder holding the SQLite amalgamation (sqlite3.c, sqlite3.h)")
if(NOT EXISTS ${VORN_SQLITE_DIR}/sqlite3.c OR NOT EXISTS ${VORN_SQLITE_DIR}/sqlite3.h)
  message(FATAL_ERROR "The SQLite amalgamation is not in ${VORN_SQLITE_DIR}: run "
                      "scripts/fetch-sqlite.sh first (scripts/install-deps.sh --windows does)")
endif()
# The pinned copy, and only that one: the same checksums scripts/fetch-sqlite.sh checks.
include(${CMAKE_CURRENT_LIST_DIR}/sqlite-pin.cmake)
foreach(f sqlite3.c sqlite3.h)
  file(SHA256 ${VORN_SQLITE_DIR}/${f} got)
  if(NOT got STREQUAL "${VORN_SQLITE_SHA256_${f}}")
    message(FATAL_ERROR "${VORN_SQLITE_DIR}/${f} is not the pinned SQLite ${VORN_SQLITE_VERSION} "
                        "(SHA-256 ${got}); run scripts/fetch-sqlite.sh again")
  endif()
endforeach()

enable_language(C)
add_library(vornsqlite OBJECT ${VORN_SQLITE_DIR}/sqlite3.c)
target_include_directories(vornsqlite SYSTEM PUBLIC ${VORN_SQLITE_DIR})
# SQLite's defaults, as the Linux build has them from Debian, but no extensions loaded from files
# and as many bound parameters as Debian's build allows.
target_compile_definitions(vornsqlite PRIVATE SQLITE_OMIT_LOAD_EXTENSION
                                              SQLITE_MAX_VARIABLE_NUMBER=250000)
# The amalgamation is not ours to warn about.
target_compile_options(vornsqlite PRIVATE -w)
add_library(SQLite::SQLite3 INTERFACE IMPORTED)
target_include_directories(SQLite::SQLite3 SYSTEM INTERFACE ${VORN_SQLITE_DIR})

set(VORN_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/third_party/include)
foreach(dir /usr/include/CLI /usr/include/toml++)
  if(EXISTS ${dir})
    file(COPY ${dir} DESTINATION ${VORN_HEADER_ONLY_DIR})
  endif()
endforeach()
foreach(header /usr/include/xxhash.h)
  if(EXISTS ${header})
    file(COPY ${header} DESTINATION ${VORN_HEADER_ONLY_DIR})
  endif()
endforeach()
if(EXISTS ${VORN_HEADER_ONLY_DIR}/CLI)
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${VORN_HEADER_ONLY_DIR})
endif()
if(EXISTS ${VORN_HEADER_ONLY_DIR}/toml++)
  add_library(tomlplusplus::tomlplusplus INTERFACE IMPORTED)
  target_include_directories(tomlplusplus::tomlplusplus SYSTEM INTERFACE ${VORN_HEADER_ONLY_DIR})
endif()
if(EXISTS ${VORN_HEADER_ONLY_DIR}/xxhash.h)
  # Compiled into whoever includes it: no library to link.
  add_library(vorn::xxhash INTERFACE IMPORTED)
  target_include_directories(vorn::xxhash SYSTEM INTERFACE ${VORN_HEADER_ONLY_DIR})
  target_compile_definitions(vorn::xxhash INTERFACE XXH_INLINE_ALL)
endif()

# The mingw runtime beside the executables, in the build tree as in the zip.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE stdcxx_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE gcc_dll OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(VORN_WINPTHREAD_DLL libwinpthread-1.dll
          PATHS /usr/${VORN_MINGW_TRIPLET}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
set(VORN_RUNTIME_DLLS ${stdcxx_dll} ${gcc_dll} ${VORN_WINPTHREAD_DLL})
foreach(dll ${VORN_RUNTIME_DLLS})
  if(NOT EXISTS ${dll})
    message(FATAL_ERROR "mingw runtime library ${dll} not found (apt-get install mingw-w64)")
  endif()
  file(COPY ${dll} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
endforeach()
install(FILES ${VORN_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})

if(VORN_TESTS)
  set(VORN_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's source (Debian: googletest)")
  if(NOT EXISTS ${VORN_GOOGLETEST_SOURCE}/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's source is not in ${VORN_GOOGLETEST_SOURCE} "
                        "(apt-get install googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  add_subdirectory(${VORN_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(t gtest gtest_main)
    target_compile_options(${t} PRIVATE -w)
  endforeach()
  # GoogleTest's own build names them GTest::gtest and GTest::gtest_main, as find_package does.
endif()

# Windows programs that vorn's DLLs never surprise: no import of the SDK's wider headers, and
# the APIs of Windows 10.
add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00 UNICODE
                        _UNICODE)
