# Debian's JUCE: module settings shared by every JUCE target of the project, and one
# static library holding the compiled modules for tools and tests (each executable that
# linked the INTERFACE modules directly would compile its own copy).

pkg_check_modules(BELVARINE_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
pkg_check_modules(BELVARINE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET freetype2 fontconfig alsa)
find_package(Threads REQUIRED)

set(BELVARINE_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

set(BELVARINE_JUCE_MODULES
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics
    juce::juce_audio_basics juce::juce_audio_formats juce::juce_audio_devices
    juce::juce_audio_processors)

add_library(belvarine_juce STATIC)
target_compile_definitions(belvarine_juce PUBLIC ${BELVARINE_JUCE_DEFINITIONS})
target_link_libraries(belvarine_juce
    PRIVATE ${BELVARINE_JUCE_MODULES} juce::juce_recommended_config_flags
    PUBLIC PkgConfig::BELVARINE_IMAGE_LIBS PkgConfig::BELVARINE_SYSTEM_LIBS Threads::Threads
        ${CMAKE_DL_LIBS} rt)
set_target_properties(belvarine_juce PROPERTIES VISIBILITY_INLINES_HIDDEN ON)

# What a consumer of belvarine_juce needs: the modules' include paths, definitions and
# system libraries, without their sources.
add_library(belvarine_juce_headers INTERFACE)
target_include_directories(belvarine_juce_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:belvarine_juce,INCLUDE_DIRECTORIES>)
target_compile_definitions(belvarine_juce_headers INTERFACE
    $<TARGET_PROPERTY:belvarine_juce,COMPILE_DEFINITIONS>)
target_link_libraries(belvarine_juce_headers INTERFACE belvarine_juce)
