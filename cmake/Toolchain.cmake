# Compiler launcher, warnings and sanitizers shared by every target.

find_program(MORVELIN_CCACHE ccache)
if(MORVELIN_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${MORVELIN_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${MORVELIN_CCACHE}")
endif()

find_package(Threads REQUIRED)

add_library(morvelin_options INTERFACE)
target_compile_options(morvelin_options INTERFACE -Wall -Wextra)
if(MORVELIN_WERROR)
  target_compile_options(morvelin_options INTERFACE -Werror)
endif()
target_include_directories(morvelin_options INTERFACE ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(morvelin_options INTERFACE Threads::Threads)

if(MORVELIN_SANITIZE)
  string(REPLACE "," ";" _san_list "${MORVELIN_SANITIZE}")
  set(_san_flags "-fsanitize=${MORVELIN_SANITIZE}" -fno-omit-frame-pointer)
  if("undefined" IN_LIST _san_list)
    list(APPEND _san_flags -fno-sanitize-recover=undefined)
  endif()
  add_compile_options(${_san_flags})
  # GCC's instrumentation for the sanitizers produces false maybe-uninitialized warnings (inside
  # <regex> and <functional>); with -Werror they would stop the sanitizer build.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-maybe-uninitialized)
  endif()
  add_link_options("-fsanitize=${MORVELIN_SANITIZE}")
endif()

# morvelin_add_library(<name> <folder>): one static library of every .cpp below a folder.
function(morvelin_add_library name folder)
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  add_library(${name} STATIC ${_srcs})
  target_link_libraries(${name} PUBLIC morvelin_options)
endfunction()
