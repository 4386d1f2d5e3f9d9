# The window application: GTK 3 + WebKitGTK 4.1 with the front end compiled in.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(GLIB2 REQUIRED IMPORTED_TARGET glib-2.0)

set(TW_SHELL_DIR ${CMAKE_SOURCE_DIR}/src/shell)
set(TW_GENERATED_DIR ${CMAKE_BINARY_DIR}/generated)
set(TW_FRONTEND_OUT ${CMAKE_BINARY_DIR}/qa/frontend)

# Build-time tool that compresses the front-end files into a C++ source.
add_executable(tw_embed_assets ${CMAKE_SOURCE_DIR}/tools/embed_assets.cpp)
target_link_libraries(tw_embed_assets PRIVATE PkgConfig::BROTLI)

if(TW_BUILD_FRONTEND)
  find_program(TW_NPM npm REQUIRED)
  file(GLOB_RECURSE _tw_frontend_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/frontend/src/*)
  set(_tw_frontend_stamp ${CMAKE_BINARY_DIR}/qa/frontend.stamp)
  add_custom_command(
    OUTPUT ${_tw_frontend_stamp}
    COMMAND ${TW_NPM} run build -- --outDir ${TW_FRONTEND_OUT} --emptyOutDir --logLevel warn
    COMMAND ${CMAKE_COMMAND} -E touch ${_tw_frontend_stamp}
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}/frontend
    DEPENDS ${_tw_frontend_sources}
            ${CMAKE_SOURCE_DIR}/frontend/index.html
            ${CMAKE_SOURCE_DIR}/frontend/package.json
            ${CMAKE_SOURCE_DIR}/frontend/package-lock.json
            ${CMAKE_SOURCE_DIR}/frontend/vite.config.ts
            ${CMAKE_SOURCE_DIR}/frontend/tsconfig.json
    COMMENT "Building the front end with npm"
    VERBATIM)
  set(_tw_asset_dir ${TW_FRONTEND_OUT})
  set(_tw_asset_deps ${_tw_frontend_stamp})
else()
  # Without npm: a small placeholder page, so the C++ build stands alone.
  set(_tw_asset_dir ${CMAKE_SOURCE_DIR}/frontend/placeholder)
  file(GLOB_RECURSE _tw_asset_deps CONFIGURE_DEPENDS ${_tw_asset_dir}/*)
endif()

set(_tw_generated ${TW_GENERATED_DIR}/tw_embedded_data.cpp)
add_custom_command(
  OUTPUT ${_tw_generated}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TW_GENERATED_DIR}
  COMMAND tw_embed_assets ${_tw_generated}
          --assets ${_tw_asset_dir}
          --text configuration_document=${CMAKE_SOURCE_DIR}/config/tellwick.conf.json
          --text capability_document=${CMAKE_SOURCE_DIR}/config/capability-main.json
          --bytes window_icon_png=${CMAKE_SOURCE_DIR}/config/window-icon.png
  DEPENDS tw_embed_assets ${_tw_asset_deps}
          ${CMAKE_SOURCE_DIR}/config/tellwick.conf.json
          ${CMAKE_SOURCE_DIR}/config/capability-main.json
          ${CMAKE_SOURCE_DIR}/config/window-icon.png
  COMMENT "Embedding the front-end files"
  VERBATIM)

# Configuration, embedded table, IPC messages, dialog options, the answer channel and the
# hand-over of page calls to the command thread:
# no GTK and no display, so the tests run headless.
file(GLOB _tw_shell_core_sources CONFIGURE_DEPENDS ${TW_SHELL_DIR}/*.cpp)
add_library(tw_shell_core STATIC ${_tw_shell_core_sources} ${_tw_generated})
target_include_directories(tw_shell_core PUBLIC ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(tw_shell_core PUBLIC tw_json tw_lib PkgConfig::BROTLI PkgConfig::GLIB2 Threads::Threads)

# The window itself.
file(GLOB _tw_shell_gtk_sources CONFIGURE_DEPENDS ${TW_SHELL_DIR}/gtk/*.cpp)
add_library(tw_shell_gtk STATIC ${_tw_shell_gtk_sources})
target_link_libraries(tw_shell_gtk PUBLIC tw_shell_core tw_lib PkgConfig::GTK3 PkgConfig::WEBKITGTK)

add_executable(tellwick ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(tellwick PRIVATE tw_shell_gtk tw_shell_core tw_lib)
set_target_properties(tellwick PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

if(TW_BUILD_TESTS)
  file(GLOB _tw_shell_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/shell/*.cpp)
  if(_tw_shell_tests)
    add_executable(test_shell ${_tw_shell_tests})
    target_include_directories(test_shell PRIVATE ${CMAKE_SOURCE_DIR}/tests)
    target_link_libraries(test_shell PRIVATE tw_shell_core GTest::gtest_main GTest::gmock)
    gtest_discover_tests(test_shell DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${TW_TEST_ENVIRONMENT})
  endif()
endif()
