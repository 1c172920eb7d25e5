# The OCR tests in the Windows build, run under wine: the same tests as on Linux, on the same pages.
# Pango and Cairo are not in the cross build, so the pages are rendered on the build machine by
# kovrel-render-test-pages (render-pages/, built for the build machine unless
# KOVREL_RENDER_TEST_PAGES names a copy) and read from PNG files.
set(KOVREL_RENDER_TEST_PAGES "" CACHE FILEPATH
    "kovrel-render-test-pages built for the build machine (empty: built with this build)")
if(KOVREL_RENDER_TEST_PAGES)
    set(render_command "${KOVREL_RENDER_TEST_PAGES}")
    set(render_depends "${KOVREL_RENDER_TEST_PAGES}")
else()
    include(ExternalProject)
    set(render_dir "${CMAKE_CURRENT_BINARY_DIR}/render-pages")
    # A build for the build machine: its own compiler, and its own pkg-config search.
    ExternalProject_Add(kovrel_render_test_pages_tool
        SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/render-pages"
        BINARY_DIR "${render_dir}"
        CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
                          --unset=PKG_CONFIG_SYSROOT_DIR
                          ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -DCMAKE_BUILD_TYPE=Release
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS "${render_dir}/kovrel-render-test-pages")
    set(render_command "${render_dir}/kovrel-render-test-pages")
    set(render_depends kovrel_render_test_pages_tool)
endif()

set(pages_dir "${CMAKE_CURRENT_BINARY_DIR}/ocr-pages")
set(pages "${pages_dir}/class-list.png" "${pages_dir}/registration-numbers.png"
          "${pages_dir}/long-class-list.png" "${pages_dir}/twenty-five-rows.png"
          "${pages_dir}/second-look-numbers.png")
add_custom_command(
    OUTPUT ${pages}
    COMMAND ${render_command} "${pages_dir}"
    DEPENDS ${render_depends} ocr_test_pages.cpp page_render.cpp
    COMMENT "Rendering the OCR tests' pages on the build machine"
    VERBATIM)
add_custom_target(kovrel_ocr_test_pages DEPENDS ${pages})

add_executable(kovrel_ocr_tests ocr_test.cpp ocr_test_page_files.cpp "${manifest_rc}")
add_dependencies(kovrel_ocr_tests kovrel_ocr_test_pages)
target_compile_definitions(kovrel_ocr_tests PRIVATE KOVREL_TEST_PAGES_DIR="${pages_dir}")
target_link_libraries(kovrel_ocr_tests PRIVATE kovrel_ocr GTest::gtest_main)
kovrel_warnings(kovrel_ocr_tests)
# The trained data beside the test program, where kovrel.exe finds its own.
kovrel_stage_tessdata(kovrel_ocr_tests "${CMAKE_CURRENT_BINARY_DIR}")
set_target_properties(kovrel_ocr_tests PROPERTIES CROSSCOMPILING_EMULATOR "${KOVREL_WINE_RUN}")
gtest_discover_tests(kovrel_ocr_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     PROPERTIES LABELS windows TIMEOUT 600)
