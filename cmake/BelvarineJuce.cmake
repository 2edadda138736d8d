# Debian's JUCE: module settings shared by every JUCE target of the project.
#
# One compiled copy of the JUCE modules per executable: the plug-in's shared code
# (BelvarineDelay, made by juce_add_plugin in core/CMakeLists.txt) holds them together
# with the processor. Libraries, tests and tools link belvarine_juce_headers, which gives
# them the modules' include paths and definitions and links that shared code. Each
# executable that linked the INTERFACE modules directly would compile its own copy.

pkg_check_modules(BELVARINE_IMAGE_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)
pkg_check_modules(BELVARINE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET freetype2 fontconfig alsa)
find_package(Threads REQUIRED)

# Everything that ends up in a plug-in binary keeps its symbols to itself, so two plug-ins
# in one host never bind to each other's copies.
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)

set(BELVARINE_PLUGIN_TARGET BelvarineDelay)
set(BELVARINE_LV2_URI "urn:tamrel-audio:belvarine-delay")

# The update check fetches over HTTPS through JUCE's libcurl stream, so the plug-in's copy
# of the modules (which every test and tool links) is built with curl; the hosting copy
# below makes no requests and goes without it.
set(BELVARINE_JUCE_DEFINITIONS
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_WEB_BROWSER=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

# Module targets by their plain names (their juce:: aliases name the same targets).
set(BELVARINE_JUCE_MODULE_NAMES
    juce_core juce_events juce_data_structures
    juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_devices
    juce_audio_processors juce_audio_utils)

set(BELVARINE_JUCE_SYSTEM_LIBS
    PkgConfig::BELVARINE_IMAGE_LIBS PkgConfig::BELVARINE_SYSTEM_LIBS Threads::Threads ${CMAKE_DL_LIBS} rt)

# What a consumer of the compiled modules needs: their include paths and definitions,
# taken from the module targets themselves, and the shared code to link. The link is
# LINK_ONLY because the shared code itself links libraries that use this target: its own
# usage requirements must not loop back through here.
add_library(belvarine_juce_headers INTERFACE)
foreach(module IN LISTS BELVARINE_JUCE_MODULE_NAMES)
    target_include_directories(belvarine_juce_headers SYSTEM INTERFACE
        $<TARGET_PROPERTY:${module},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(belvarine_juce_headers INTERFACE
        $<TARGET_PROPERTY:${module},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_compile_definitions(belvarine_juce_headers INTERFACE ${BELVARINE_JUCE_DEFINITIONS} JUCE_USE_CURL=1)
target_link_libraries(belvarine_juce_headers INTERFACE $<LINK_ONLY:${BELVARINE_PLUGIN_TARGET}>)

# A second, separate copy of the modules for programs that host plug-ins (the tests that
# load the built VST3 and LV2). Hosting needs module flags the plug-in must not have.
add_library(belvarine_juce_host STATIC EXCLUDE_FROM_ALL)
target_compile_definitions(belvarine_juce_host PUBLIC
    ${BELVARINE_JUCE_DEFINITIONS}
    JUCE_USE_CURL=0
    JUCE_PLUGINHOST_VST3=1
    JUCE_PLUGINHOST_LV2=1
    JUCE_PLUGINHOST_LADSPA=0)
target_link_libraries(belvarine_juce_host
    PRIVATE juce::juce_core juce::juce_events juce::juce_data_structures juce::juce_graphics
        juce::juce_gui_basics juce::juce_gui_extra juce::juce_audio_basics juce::juce_audio_processors
        juce::juce_recommended_config_flags
    PUBLIC ${BELVARINE_JUCE_SYSTEM_LIBS})
target_include_directories(belvarine_juce_host SYSTEM INTERFACE
    $<TARGET_PROPERTY:belvarine_juce_host,INCLUDE_DIRECTORIES>)
target_compile_definitions(belvarine_juce_host INTERFACE
    $<TARGET_PROPERTY:belvarine_juce_host,COMPILE_DEFINITIONS>)
