# One subsystem = src/<name> (logic, no widgets), src/<name>/ui (windows) and tests/<name>.
#
# dabrion_subsystem(<name>
#     [DEPS <logic libraries and Qt targets>]
#     [UI_DEPS <ui libraries and Qt targets>])
function(dabrion_subsystem name)
    cmake_parse_arguments(ARG "" "" "DEPS;UI_DEPS" ${ARGN})
    set(dir ${PROJECT_SOURCE_DIR}/src/${name})

    file(GLOB logic_sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
    if(logic_sources)
        add_library(${name} STATIC ${logic_sources})
        target_link_libraries(${name} PUBLIC Qt6::Core ${ARG_DEPS})
        target_precompile_headers(${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_core.h)
    else()
        add_library(${name} INTERFACE)
        target_link_libraries(${name} INTERFACE Qt6::Core ${ARG_DEPS})
    endif()
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    if(logic_sources)
        target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    endif()

    file(GLOB ui_sources CONFIGURE_DEPENDS ${dir}/ui/*.cpp ${dir}/ui/*.h ${dir}/ui/*.ui ${dir}/ui/*.qrc)
    if(ui_sources)
        add_library(${name}_ui STATIC ${ui_sources})
        target_link_libraries(${name}_ui PUBLIC ${name} Qt6::Widgets ${ARG_UI_DEPS})
        target_precompile_headers(${name}_ui PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_widgets.h)
    endif()

    set(test_dir ${PROJECT_SOURCE_DIR}/tests/${name})
    file(GLOB test_sources CONFIGURE_DEPENDS ${test_dir}/*.cpp ${test_dir}/*.h)
    if(test_sources)
        add_executable(test_${name} ${test_sources})
        target_link_libraries(test_${name} PRIVATE dabrion_testmain ${name})
        if(ui_sources)
            target_link_libraries(test_${name} PRIVATE ${name}_ui)
        endif()
        target_precompile_headers(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch_widgets.h)
        gtest_discover_tests(test_${name}
            DISCOVERY_MODE PRE_TEST
            PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    endif()
endfunction()
