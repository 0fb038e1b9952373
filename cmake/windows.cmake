# What the Windows build takes in place of the Debian libraries it cannot link.
#  - CLI11, toml++ and xxHash: header-only, their headers copied from the Debian packages into the
#    build tree (the rest of /usr/include is for Linux and stays off the include path).
#  - GoogleTest compiled from Debian's source package (/usr/src/googletest).
# The mingw runtime DLLs (C++ library, unwinder, threads) are copied beside the executables, so
# that one C++ runtime serves every DLL and an exception thrown in a package is caught in the host.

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
