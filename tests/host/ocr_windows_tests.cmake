# The OCR tests in the Windows build, run under wine: the same tests as on Linux, on the same pages,
# and the Windows engine's answers compared with the Linux program's.
# Pango and Cairo are not in the cross build, so the pages are rendered on the build machine by
# kovrel-render-test-pages (render-pages/) and read from PNG files. The Linux program's answers are
# made there too, with Debian's libraries (linux-reference/): kovrel-read-test-pages reads the pages
# with the engine's code on Debian's Tesseract.
include(ExternalProject)

# Builds the CMake project in `folder` for the build machine and sets `<tool>_command` and
# `<tool>_depends` for each of its programs named after the folder.
function(kovrel_build_machine_tools folder)
    set(dir "${CMAKE_CURRENT_BINARY_DIR}/${folder}")
    string(REPLACE "-" "_" target "kovrel_${folder}_tools")
    set(byproducts)
    foreach(tool IN LISTS ARGN)
        list(APPEND byproducts "${dir}/${tool}")
        set(${tool}_command "${dir}/${tool}" PARENT_SCOPE)
        set(${tool}_depends ${target} PARENT_SCOPE)
    endforeach()
    # A build for the build machine: its own compiler, and its own pkg-config search.
    ExternalProject_Add(${target}
        SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}/${folder}"
        BINARY_DIR "${dir}"
        CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env --unset=PKG_CONFIG_LIBDIR --unset=PKG_CONFIG_PATH
                          --unset=PKG_CONFIG_SYSROOT_DIR
                          ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> -DCMAKE_BUILD_TYPE=Release
        BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
        INSTALL_COMMAND ""
        BUILD_ALWAYS ON
        BUILD_BYPRODUCTS ${byproducts})
endfunction()

kovrel_build_machine_tools(render-pages kovrel-render-test-pages)
kovrel_build_machine_tools(linux-reference kovrel-read-test-pages)

set(pages_dir "${CMAKE_CURRENT_BINARY_DIR}/ocr-pages")
set(pages "${pages_dir}/class-list.png" "${pages_dir}/registration-numbers.png"
          "${pages_dir}/long-class-list.png" "${pages_dir}/twenty-five-rows.png"
          "${pages_dir}/second-look-numbers.png")
add_custom_command(
    OUTPUT ${pages}
    COMMAND ${kovrel-render-test-pages_command} "${pages_dir}"
    DEPENDS ${kovrel-render-test-pages_depends} ${kovrel-render-test-pages_command}
            ocr_test_pages.cpp page_render.cpp
    COMMENT "Rendering the OCR tests' pages on the build machine"
    VERBATIM)
# The benchmark's photographed class list of 25 students, straight and turned, beside them.
set(bench_pages "${pages_dir}/class-list-straight.png" "${pages_dir}/class-list-turned.png")
add_custom_command(
    OUTPUT ${bench_pages}
    COMMAND ${CMAKE_COMMAND} -E make_directory "${pages_dir}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different
            "${PROJECT_SOURCE_DIR}/bench/fixtures/class-list-straight.png"
            "${PROJECT_SOURCE_DIR}/bench/fixtures/class-list-turned.png" "${pages_dir}"
    DEPENDS "${PROJECT_SOURCE_DIR}/bench/fixtures/class-list-straight.png"
            "${PROJECT_SOURCE_DIR}/bench/fixtures/class-list-turned.png"
    VERBATIM)
# The Linux program's answer to each page, read again when a page or the reading tool changes.
set(linux_answers)
foreach(page IN LISTS pages bench_pages)
    get_filename_component(stem "${page}" NAME_WE)
    list(APPEND linux_answers "${pages_dir}/${stem}.linux.json")
endforeach()
add_custom_command(
    OUTPUT ${linux_answers}
    COMMAND ${kovrel-read-test-pages_command} "${pages_dir}" ${pages} ${bench_pages}
    DEPENDS ${kovrel-read-test-pages_depends} ${kovrel-read-test-pages_command} ${pages}
            ${bench_pages} read_test_pages.cpp ${KOVREL_OCR_ENGINE_SOURCES}
    COMMENT "Reading the OCR tests' pages with the Linux engine on the build machine"
    VERBATIM)
add_custom_target(kovrel_ocr_test_pages DEPENDS ${pages} ${bench_pages} ${linux_answers})

add_executable(kovrel_ocr_tests ocr_test.cpp ocr_page_cleaning_test.cpp ocr_test_page_files.cpp
               ocr_parity_test.cpp "${manifest_rc}")
add_dependencies(kovrel_ocr_tests kovrel_ocr_test_pages)
target_compile_definitions(kovrel_ocr_tests PRIVATE KOVREL_TEST_PAGES_DIR="${pages_dir}")
target_link_libraries(kovrel_ocr_tests PRIVATE kovrel_ocr GTest::gtest_main)
kovrel_warnings(kovrel_ocr_tests)
# The trained data beside the test program, where kovrel.exe has its own.
kovrel_stage_ocr_files(kovrel_ocr_tests "${CMAKE_CURRENT_BINARY_DIR}")
set_target_properties(kovrel_ocr_tests PROPERTIES CROSSCOMPILING_EMULATOR "${KOVREL_WINE_RUN}")
# The engine's reading threads: a wine process now and then stays after its test has passed, so
# these take `wine-retry` besides `windows` and `ocr`.
gtest_discover_tests(kovrel_ocr_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
                     TEST_LIST kovrel_windows_ocr_tests PROPERTIES TIMEOUT 600)
kovrel_label_discovered_tests(kovrel_windows_ocr_tests "." windows ocr wine-retry)
