# The browser build (emcmake cmake, Debian's Emscripten): no outside library is linked; the
# header-only ones (JSON, stb) are staged from the system's include folder so that no other
# system header can reach the build.
set(DD_WEB_INCLUDE ${CMAKE_BINARY_DIR}/web-include)
file(MAKE_DIRECTORY ${DD_WEB_INCLUDE})
foreach(dir nlohmann stb)
  if(NOT EXISTS ${DD_WEB_INCLUDE}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${DD_WEB_INCLUDE}/${dir} SYMBOLIC)
  endif()
endforeach()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${DD_WEB_INCLUDE})
set(DD_STB_INCLUDE ${DD_WEB_INCLUDE}/stb)

# C++ exceptions stay on (the JSON reader reports bad data by throwing); no threads, so the
# page needs no cross-origin isolation.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
set(DD_BUNDLED_FONT_DIR /fonts)  # the fonts are packed into the page at /fonts
