# Warning set shared by every target of the project.
add_library(ostrova_warnings INTERFACE)
target_compile_options(ostrova_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)

# ostrova_library(<name> DIR <dir> LIBS <deps...>)
# A Qt-free static library made of every .cpp in <dir>; headers are included as "<module>/<file>.h".
function(ostrova_library name)
  cmake_parse_arguments(ARG "" "DIR" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LIBS} PRIVATE ostrova_warnings)
endfunction()

# For the package: no build path in the programs, so that any clone anywhere builds the same bytes.
option(OSTROVA_REPRODUCIBLE "Map the source and build paths out of every object file" OFF)
if(OSTROVA_REPRODUCIBLE)
  add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/=src/ -ffile-prefix-map=${CMAKE_BINARY_DIR}/=build/)
endif()
