# One set of JUCE modules and configuration flags for every target, so that the
# core library, the plug-in and the tests see the same class layouts.

set(TALLOWMERE_JUCE_MODULES
    juce::juce_core
    juce::juce_events
    juce::juce_data_structures
    juce::juce_audio_basics
    juce::juce_audio_formats
    juce::juce_audio_devices
    juce::juce_audio_processors
    juce::juce_audio_utils
    juce::juce_dsp
    juce::juce_graphics
    juce::juce_gui_basics
    juce::juce_gui_extra)

set(TALLOWMERE_JUCE_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_DSP_USE_SHARED_FFTW=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    JucePlugin_Enable_ARA=0)

set(TALLOWMERE_WARNINGS -Wall -Wextra -Wno-unused-parameter)

# The JUCE module code compiled once for the tests and benchmarks (the plug-in
# compiles its own copy together with the format wrappers).
add_library(tallowmere_juce STATIC)
target_link_libraries(tallowmere_juce
    PRIVATE ${TALLOWMERE_JUCE_MODULES}
    PUBLIC juce::juce_recommended_config_flags
           PkgConfig::SYSTEM_CODECS)
target_compile_definitions(tallowmere_juce PUBLIC ${TALLOWMERE_JUCE_DEFINITIONS})
target_compile_definitions(tallowmere_juce INTERFACE
    $<TARGET_PROPERTY:tallowmere_juce,COMPILE_DEFINITIONS>)
target_include_directories(tallowmere_juce INTERFACE
    $<TARGET_PROPERTY:tallowmere_juce,INCLUDE_DIRECTORIES>)
set_target_properties(tallowmere_juce PROPERTIES POSITION_INDEPENDENT_CODE ON)

# Compile a target against the JUCE headers and flags without linking any module
# object code: whoever links the target supplies the modules exactly once.
function(tallowmere_use_juce_headers target)
    target_include_directories(${target} PUBLIC
        $<TARGET_PROPERTY:tallowmere_juce,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} PUBLIC
        $<TARGET_PROPERTY:tallowmere_juce,COMPILE_DEFINITIONS>)
    target_link_libraries(${target} PUBLIC
        juce::juce_recommended_config_flags PkgConfig::SYSTEM_CODECS)
endfunction()

# A cold build is dominated by the framework headers: every source that includes
# them parses them and instantiates their templates again (several seconds each).
# The sources of our own targets are compiled in batches, so that this is paid
# once per batch. (A precompiled header of the framework was measured too: it
# saved little for sources that include the framework and cost several seconds
# for those that do not, so there is none.)
option(TALLOWMERE_UNITY "Compile the sources of each target in batches" ON)
set(TALLOWMERE_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch (0: each target in one batch, which shows every name clash)")
include(${CMAKE_CURRENT_LIST_DIR}/UnitySolo.cmake)
function(tallowmere_batch target)
    if(TALLOWMERE_UNITY)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${TALLOWMERE_UNITY_BATCH_SIZE})
    endif()
endfunction()
